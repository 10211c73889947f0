// The library's one routine, as R's .C interface calls it.
#include <cstdio>

#include <R_ext/Visibility.h>

#include "brace_scan.h"

extern "C" attribute_visible void check_rtf_brackets(char **path, int *status) {
  // An empty character vector arrives as a null array: treat it as a path
  // that cannot be opened.
  const char *name = (path != nullptr && path[0] != nullptr) ? path[0] : "";
  std::FILE *file = std::fopen(name, "r");
  if (file == nullptr) {
    quillmark::report_cannot_open(name, status);
    return;
  }
  quillmark::check_stream(file, status, quillmark::best_classifier());
  std::fclose(file);
}
