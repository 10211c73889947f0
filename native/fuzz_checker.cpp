// Coverage-guided fuzzing of the checker that R calls: every search this
// processor offers runs on the input, and each must agree with the
// byte-at-a-time model, give a status from 0 to 6 and print nothing but the
// package's own messages. Any difference aborts.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brace_scan.h"

// Coverage should steer by the checker's code, not the harness's: the model,
// the console stand-in and the message matcher are left uninstrumented.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "console_capture.h"
#include "reference_model.h"

namespace {

// The messages a check of readable bytes can print; '#' stands for a number.
const char *const messages[] = {
    "First # characters of RTF file must begin with '{\\rtf1'. Ending early.\n",
    "Sorry. The maximum depth of # curly brackets reached.\n",
    "Line #, column #: '}' without prior '{'.\nStopping processing.\n",
    "RTF file is complete with closing '}' at line #, column #.\n",
    "Opening '{' of RTF file at line #, column # was never closed.\n",
    "RTF file has # lines in total.\n",
};

// Matches one message at `at`; returns the length matched, or 0.
std::size_t match_message(const std::string &text, std::size_t at, const char *message) {
  std::size_t i = at;
  for (const char *m = message; *m != '\0'; ++m) {
    if (*m == '#') {
      const std::size_t digits_start = i;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
      if (i == digits_start) return 0;
    } else if (i >= text.size() || text[i++] != *m) {
      return 0;
    }
  }
  return i - at;
}

bool only_messages(const std::string &text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t matched = 0;
    for (const char *message : messages) {
      matched = match_message(text, at, message);
      if (matched != 0) break;
    }
    if (matched == 0) return false;
    at += matched;
  }
  return true;
}

[[noreturn]] void fail(const char *what, const char *search, const model::Outcome &expected,
                       const model::Outcome &found) {
  std::fprintf(stderr, "%s (%s)\nmodel (%d):\n%s\nchecker (%d):\n%s\n", what, search, expected.status,
               expected.text.c_str(), found.status, found.text.c_str());
  std::abort();
}

}  // namespace
#pragma clang attribute pop

#include "run_checker.h"

// Says once which searches the run compares, and which it cannot run here.
extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  std::string names;
  for (const Search &search : available_searches()) names += std::string(names.empty() ? "" : ", ") + search.name;
  std::fprintf(stderr, "fuzz_checker: searches %s against the model\n", names.c_str());
  const std::string not_run = searches_not_run();
  if (!not_run.empty()) std::fprintf(stderr, "fuzz_checker: built but not run, this processor cannot: %s\n", not_run.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // An input whose first byte is 0x01 stands for the opening characters and
  // what follows them, so that most mutations get past the opening check;
  // any other input is the file's bytes as they are.
  std::string bytes(reinterpret_cast<const char *>(data), size);
  if (size > 0 && data[0] == 0x01) bytes.replace(0, 1, "{\\rtf1");

  const model::Outcome expected = model::check(bytes);
  static const std::vector<Search> searches = available_searches();
  for (const Search &search : searches) {
    const model::Outcome found = run_checker(bytes, search.check);
    if (found.status < 0 || found.status > 6) fail("status out of range", search.name, expected, found);
    if (!only_messages(found.text)) fail("text other than the package's messages", search.name, expected, found);
    if (!(found == expected)) fail("checker and model differ", search.name, expected, found);
  }
  return 0;
}
