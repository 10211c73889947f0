// An independent model of the brace check, one byte at a time and with no
// cleverness, for the native tests to compare the library's checker against.
#ifndef QUILLMARK_REFERENCE_MODEL_H
#define QUILLMARK_REFERENCE_MODEL_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace model {

// Walks the bytes once, building the console text and status together so that one equality
// compares both. A stack holds the positions of the open braces, and its size is the depth. A bad
// opening, too deep a nesting or an unmatched '}' returns at once, without the closing list of
// open braces and line total.
struct Outcome {
  std::string text;
  int status;
  bool operator==(const Outcome &other) const { return text == other.text && status == other.status; }
};

inline void append(std::string &text, const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  text += line;
}

inline Outcome check(const std::string &bytes) {
  Outcome out{"", -1};
  const std::string head = "{\\rtf1";
  // A file shorter than the opening compares unequal too, so it also ends here.
  if (bytes.compare(0, head.size(), head) != 0) {
    append(out.text, "First 6 characters of RTF file must begin with '{\\rtf1'. Ending early.\n");
    out.status = 2;
    return out;
  }
  long long line = 1, column = 6;
  bool escaped = false, completed = false;
  std::vector<std::pair<long long, long long>> open{{1, 1}};
  for (std::size_t i = head.size(); i < bytes.size(); ++i) {
    const char c = bytes[i];
    // Tested before the escape, so a backslash that ends a line does not escape the next line's
    // first byte.
    if (c == '\n') {
      ++line;
      column = 0;
      escaped = false;
      continue;
    }
    ++column;
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '{') {
      // At most 999 braces are open at once; the 1000th stops the walk.
      if (open.size() == 999) {
        append(out.text, "Sorry. The maximum depth of 1000 curly brackets reached.\n");
        out.status = 3;
        return out;
      }
      open.emplace_back(line, column);
    } else if (c == '}') {
      if (open.empty()) {
        append(out.text, "Line %lld, column %lld: '}' without prior '{'.\nStopping processing.\n", line, column);
        out.status = 4;
        return out;
      }
      open.pop_back();
      // Later groups can empty the stack again: {\rtf1}{} reports completion once, at column 7.
      if (open.empty() && !completed) {
        append(out.text, "RTF file is complete with closing '}' at line %lld, column %lld.\n", line, column);
        out.status = 0;
        completed = true;
      }
    }
  }
  // The last entry's status stays: {\rtf1}{ turns 0 into 6.
  for (const auto &brace : open) {
    append(out.text, "Opening '{' of RTF file at line %lld, column %lld was never closed.\n", brace.first,
           brace.second);
    out.status = (brace.first == 1 && brace.second == 1) ? 5 : 6;
  }
  append(out.text, "RTF file has %lld lines in total.\n", line);
  return out;
}

}  // namespace model

#endif
