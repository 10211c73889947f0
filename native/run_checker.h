// Runs the library's checker on bytes held in memory, through a stream as the
// library's routine does.
#ifndef QUILLMARK_RUN_CHECKER_H
#define QUILLMARK_RUN_CHECKER_H

#include <cstdio>
#include <string>
#include <vector>

#include "brace_scan.h"
#include "console_capture.h"
#include "reference_model.h"

// `pause` runs between blocks, as R's look for an interrupt does in the library.
inline model::Outcome run_checker(const std::string &bytes, quillmark::stream_check check,
                                  quillmark::pause_hook pause = nullptr) {
  console_text.clear();
  int status = -1;
  // fmemopen refuses an empty buffer; an empty file reads the same.
  std::FILE *file = bytes.empty() ? std::fopen("/dev/null", "r")
                                  : fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
  if (file == nullptr) {
    std::perror("opening the input");
    std::abort();
  }
  check(file, &status, pause);
  std::fclose(file);
  return {console_text, status};
}

struct Search {
  const char *name;
  quillmark::stream_check check;
};

// Every search this build compiles and this processor can run, whichever the
// library would choose, the portable loop first.
inline std::vector<Search> available_searches() {
  const quillmark::Processor cpu = quillmark::this_processor();
  std::vector<Search> searches;
  for (const quillmark::SearchKind kind : quillmark::every_search) {
    if (quillmark::is_runnable(kind, cpu, quillmark::this_build)) {
      searches.push_back({quillmark::search_name(kind), quillmark::check_with(kind)});
    }
  }
  return searches;
}

// The searches this build compiles that this processor cannot run, by
// name, for the tests to say what they leave out.
inline std::string searches_not_run() {
  const quillmark::Processor cpu = quillmark::this_processor();
  std::string names;
  for (const quillmark::SearchKind kind : quillmark::every_search) {
    if (quillmark::is_built(kind, quillmark::this_build) && !quillmark::can_run(kind, cpu)) {
      names += std::string(names.empty() ? "" : ", ") + quillmark::search_name(kind);
    }
  }
  return names;
}

#endif
