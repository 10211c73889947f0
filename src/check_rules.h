// What the brace check holds every file to: its opening characters, the
// depth limit, and the status codes that say what it found.
#ifndef QUILLMARK_CHECK_RULES_H
#define QUILLMARK_CHECK_RULES_H

namespace quillmark {

// Every RTF file begins with these characters; the brace among them opens the
// outermost group.
constexpr char opening[] = "{\\rtf1";
constexpr int opening_length = sizeof opening - 1;

// The table has room for 1000 braces, but a brace is refused once 999 are
// open, and the message names the table's size.
constexpr int table_size = 1000;
constexpr int max_open = table_size - 1;

enum status_code : int {
  status_complete = 0,
  status_cannot_open = 1,
  status_bad_opening = 2,
  status_too_deep = 3,
  status_stray_close = 4,
  status_outer_open = 5,
  status_inner_open = 6,
};

}  // namespace quillmark

#endif
