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

inline model::Outcome run_checker(const std::string &bytes, quillmark::stream_check check) {
  console_text.clear();
  int status = -1;
  // fmemopen refuses an empty buffer; an empty file reads the same.
  std::FILE *file = bytes.empty() ? std::fopen("/dev/null", "r")
                                  : fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
  if (file == nullptr) {
    std::perror("opening the input");
    std::abort();
  }
  check(file, &status);
  std::fclose(file);
  return {console_text, status};
}

struct Search {
  const char *name;
  quillmark::stream_check check;
};

// Every search this build and this processor offer, the portable loop first.
inline std::vector<Search> available_searches() {
  std::vector<Search> searches{{"portable", quillmark::check_portable}};
#if defined(QUILLMARK_SIMD_SSE2)
  searches.push_back({"sse2", quillmark::check_sse2});
#elif defined(QUILLMARK_SIMD_NEON)
  searches.push_back({"neon", quillmark::check_neon});
#endif
#if defined(QUILLMARK_SIMD_BMI2)
  if (quillmark::has_fast_deposit()) searches.push_back({"sse2+bmi2", quillmark::check_sse2_bmi2});
#endif
#if defined(QUILLMARK_SIMD_AVX2)
  if (quillmark::has_avx2()) searches.push_back({"avx2", quillmark::check_avx2});
#endif
  return searches;
}

#endif
