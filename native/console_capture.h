// Stands in for R's console when the checker runs outside R: whatever the
// checker prints is kept in `console_text`.
#ifndef QUILLMARK_CONSOLE_CAPTURE_H
#define QUILLMARK_CONSOLE_CAPTURE_H

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string console_text;

extern "C" void Rprintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&line[0], line.size(), format, again);
    line.pop_back();
    console_text += line;
  }
  va_end(again);
}

#endif
