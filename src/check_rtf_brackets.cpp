// The library's one routine, as R's .C interface calls it.
#include <cstdio>

#define R_NO_REMAP
#include <R_ext/Utils.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "brace_scan.h"

namespace {

struct OpenCheck {
  std::FILE *file;
  int *status;
};

SEXP run_check(void *data) {
  const auto *check = static_cast<const OpenCheck *>(data);
  // Between blocks R looks for a user's interrupt, and leaves the check by a
  // long jump when there is one.
  quillmark::check_with(quillmark::best_search())(check->file, check->status, R_CheckUserInterrupt);
  return R_NilValue;
}

// Runs when the check ends, and when an interrupt stops it before R goes on
// to whatever handles the interrupt, so that no descriptor stays open.
void close_file(void *data, Rboolean /*jumped*/) { std::fclose(static_cast<OpenCheck *>(data)->file); }

}  // namespace

extern "C" attribute_visible void check_rtf_brackets(char **path, int *status) {
  // An empty character vector arrives as a null array: treat it as a path
  // that cannot be opened.
  const char *name = (path != nullptr && path[0] != nullptr) ? path[0] : "";
  // Made before the file is opened: making it can fail, and R would then
  // leave this call with the file open.
  SEXP continuation = PROTECT(R_MakeUnwindCont());
  // Binary mode: a text-mode stream on Windows ends at the first 0x1A byte and
  // drops the carriage return of each CR LF, so the check would not see the
  // file's own bytes. Elsewhere the two modes are the same.
  std::FILE *file = std::fopen(name, "rb");
  if (file == nullptr) {
    UNPROTECT(1);
    quillmark::report_cannot_open(name, status);
    return;
  }
  // The check reads whole blocks into a buffer of its own; the stream's
  // buffer would only add a copy.
  std::setvbuf(file, nullptr, _IONBF, 0);
  OpenCheck check{file, status};
  R_UnwindProtect(run_check, &check, close_file, &check, continuation);
  UNPROTECT(1);
}
