// The findings that the check prints on the console, each with its status.
#ifndef QUILLMARK_REPORTS_H
#define QUILLMARK_REPORTS_H

#include <cstddef>
#include <cstdint>

#include <R_ext/Print.h>

#include "check_rules.h"
#include "positions.h"

namespace quillmark {

inline void report_cannot_open(const char *path, int *status) {
  Rprintf("Cannot open '%s' to check curly brackets\n", path);
  *status = status_cannot_open;
}

// The findings that a brace can make on its own, kept out of the scan's
// loop, which meets them only rarely.
template <typename Search>
__attribute__((noinline, cold)) inline void report_completion(const BlockPlace &block, std::size_t at, int *status) {
  const LineColumn place = locate<Search>(block, at);
  Rprintf("RTF file is complete with closing '}' at line %lld, column %lld.\n", place.line, place.column);
  *status = status_complete;
}

template <typename Search>
__attribute__((noinline, cold)) inline void report_stop(std::ptrdiff_t depth, const BlockPlace &block, std::size_t at,
                                                        int *status) {
  if (depth > max_open) {
    Rprintf("Sorry. The maximum depth of %d curly brackets reached.\n", table_size);
    *status = status_too_deep;
    return;
  }
  const LineColumn place = locate<Search>(block, at);
  Rprintf("Line %lld, column %lld: '}' without prior '{'.\nStopping processing.\n", place.line, place.column);
  *status = status_stray_close;
}

}  // namespace quillmark

#endif
