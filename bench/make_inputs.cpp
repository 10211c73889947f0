// Writes the benchmark's inputs, the same bytes on every run:
//   make_inputs table PATH BYTES     a report table: dense control words, a
//                                    brace group every ~35 bytes, a line feed
//                                    every ~70
//   make_inputs picture PATH BYTES   a document of hex picture data, a line
//                                    feed every 129 bytes
//   make_inputs small DIR COUNT      COUNT small report tables in DIR
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint64_t state = 0x9e3779b97f4a7c15ULL;
unsigned next_random(unsigned below) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<unsigned>(state % below);
}

void table_row(std::string &out) {
  char row[160];
  std::snprintf(row, sizeof row,
                "{\\pard\\intbl\\ql\\f0\\fs18 AE %04u\\cell}{\\intbl\\qc\\fs18 %u (%u.%u)\\cell}\\row\n",
                next_random(10000), next_random(200), next_random(100), next_random(10));
  out += row;
}

void picture_lines(std::string &out, unsigned lines) {
  static const char hex[] = "0123456789abcdef";
  for (unsigned i = 0; i < lines; ++i) {
    for (int j = 0; j < 128; ++j) out += hex[next_random(16)];
    out += '\n';
  }
}

// Whole rows or pictures until the file reaches about `bytes`, then the
// brace that closes the document.
bool write_file(const char *path, const std::string &head, std::uint64_t bytes, bool picture) {
  std::FILE *file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  std::string chunk = head;
  std::uint64_t written = 0;
  while (written + chunk.size() < bytes) {
    if (chunk.size() >= (1U << 20)) {
      std::fwrite(chunk.data(), 1, chunk.size(), file);
      written += chunk.size();
      chunk.clear();
    } else if (picture) {
      chunk += "{\\pict\\pngblip\\picw400\\pich300\\picwgoal6000\\pichgoal4500\n";
      picture_lines(chunk, 2000);
      chunk += "}\\par\n";
    } else {
      table_row(chunk);
    }
  }
  chunk += "}\n";
  std::fwrite(chunk.data(), 1, chunk.size(), file);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_inputs table|picture PATH BYTES | small DIR COUNT\n");
    return 2;
  }
  const std::uint64_t amount = std::strtoull(argv[3], nullptr, 10);
  if (std::strcmp(argv[1], "small") == 0) {
    for (std::uint64_t i = 0; i < amount; ++i) {
      const std::string path = std::string(argv[2]) + "/table-" + std::to_string(i) + ".rtf";
      std::string body = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\n";
      for (int row = 0; row < 40; ++row) table_row(body);
      body += "}\n";
      std::FILE *file = std::fopen(path.c_str(), "wb");
      if (file == nullptr) return 1;
      std::fwrite(body.data(), 1, body.size(), file);
      if (std::fclose(file) != 0) return 1;
    }
    return 0;
  }
  const bool picture = std::strcmp(argv[1], "picture") == 0;
  const std::string head = picture ? "{\\rtf1\\ansi\\deff0\n" : "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\n";
  return write_file(argv[2], head, amount, picture) ? 0 : 1;
}
