// Times the check with every search this processor can run, whichever the
// library would choose, on the files named on the command line: each file
// is checked as the library's routine checks it (a stream read in blocks),
// over interleaved rounds. Prints GB/s as median [min-max] per search.
//
//   searches ROUNDS FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brace_scan.h"
#include "processor.h"

// The checker prints through R's console; here its findings are dropped.
extern "C" void Rprintf(const char * /*format*/, ...) {}

namespace {

double seconds_for(const char *path, quillmark::stream_check check) {
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::perror(path);
    std::exit(1);
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  int status = -1;
  const auto start = std::chrono::steady_clock::now();
  check(file, &status, nullptr);
  const auto end = std::chrono::steady_clock::now();
  std::fclose(file);
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: searches ROUNDS FILE...\n");
    return 2;
  }
  using quillmark::SearchKind;
  const int rounds = std::atoi(argv[1]);
  const quillmark::Processor cpu = quillmark::this_processor();
  std::vector<SearchKind> kinds;
  for (const SearchKind kind : quillmark::every_search) {
    if (quillmark::is_runnable(kind, cpu, quillmark::this_build)) kinds.push_back(kind);
  }
  const SearchKind chosen = quillmark::choose_search(cpu, quillmark::this_build);
  for (int f = 2; f < argc; ++f) {
    std::FILE *file = std::fopen(argv[f], "rb");
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return 1;
    const double bytes = static_cast<double>(std::ftell(file));
    std::fclose(file);
    std::vector<std::vector<double>> rates(kinds.size());
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t k = 0; k < kinds.size(); ++k) {
        rates[k].push_back(bytes / seconds_for(argv[f], quillmark::check_with(kinds[k])) / 1e9);
      }
    }
    const char *slash = std::strrchr(argv[f], '/');
    std::printf("%s, every search forced:\n", slash != nullptr ? slash + 1 : argv[f]);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      std::vector<double> &r = rates[k];
      std::sort(r.begin(), r.end());
      std::printf("  %-10s %6.2f GB/s [%5.2f-%5.2f]%s\n", quillmark::search_name(kinds[k]), r[r.size() / 2], r.front(),
                  r.back(), kinds[k] == chosen ? "  (the library's choice)" : "");
    }
  }
  return 0;
}
