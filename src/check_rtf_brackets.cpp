// The library's one routine, as R's .C interface calls it.
#include <cstdio>

#include <R_ext/Visibility.h>

#include "brace_scan.h"

extern "C" attribute_visible void check_rtf_brackets(char **path, int *status) {
  // An empty character vector arrives as a null array: treat it as a path
  // that cannot be opened.
  const char *name = (path != nullptr && path[0] != nullptr) ? path[0] : "";
  // Binary mode: a text-mode stream on Windows ends at the first 0x1A byte and
  // drops the carriage return of each CR LF, so the check would not see the
  // file's own bytes. Elsewhere the two modes are the same.
  std::FILE *file = std::fopen(name, "rb");
  if (file == nullptr) {
    quillmark::report_cannot_open(name, status);
    return;
  }
  // The check reads whole blocks into a buffer of its own; the stream's
  // buffer would only add a copy.
  std::setvbuf(file, nullptr, _IONBF, 0);
  quillmark::check_with(quillmark::best_search())(file, status);
  std::fclose(file);
}
