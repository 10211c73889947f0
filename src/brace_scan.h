// The brace check of an RTF stream: every rule of the check lives here.
#ifndef QUILLMARK_BRACE_SCAN_H
#define QUILLMARK_BRACE_SCAN_H

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <R_ext/Print.h>

#include "byte_masks.h"

namespace quillmark {

// Every RTF file begins with these characters; the brace among them opens the
// outermost group.
constexpr char opening[] = "{\\rtf1";
constexpr int opening_length = sizeof opening - 1;

// The table has room for 1000 braces, but a brace is refused once 999 are
// open, and the message names the table's size.
constexpr int table_size = 1000;
constexpr int max_open = table_size - 1;

// Reads go through a fixed block in the caller's frame, whatever the file's size.
constexpr std::size_t block_bytes = 64 * 1024;

enum status_code : int {
  status_complete = 0,
  status_cannot_open = 1,
  status_bad_opening = 2,
  status_too_deep = 3,
  status_stray_close = 4,
  status_outer_open = 5,
  status_inner_open = 6,
};

inline void report_cannot_open(const char *path, int *status) {
  Rprintf("Cannot open '%s' to check curly brackets\n", path);
  *status = status_cannot_open;
}

// Checks an open stream from its first byte and reports on the console.
// `classify` is the search for the bytes that matter; the stream stays open.
template <ByteMasks (*classify)(const unsigned char *)>
void check_stream(std::FILE *file, int *status) {
  for (int i = 0; i < opening_length; ++i) {
    if (std::getc(file) != static_cast<unsigned char>(opening[i])) {
      Rprintf("First %d characters of RTF file must begin with '%s'. Ending early.\n", opening_length, opening);
      *status = status_bad_opening;
      return;
    }
  }

  // Where each open brace stands, outermost first; entry 0 is the brace of
  // the opening characters.
  std::int64_t open_lines[table_size] = {1};
  std::int64_t open_columns[table_size] = {1};
  int depth = 1;
  bool completed = false;

  // Positions are byte offsets from the start of the file. A column is the
  // distance from the last line feed; line 1 behaves as if one stood at -1.
  std::int64_t line = 1;
  std::int64_t last_newline = -1;
  std::uint64_t escape_carry = 0;

  alignas(64) unsigned char block[block_bytes];
  std::int64_t block_offset = opening_length;
  for (;;) {
    const std::size_t got = std::fread(block, 1, block_bytes, file);
    // A short read is the end of the file or a read error; both end the scan.
    if (got % chunk_bytes != 0) std::memset(block + got, 0, chunk_bytes - got % chunk_bytes);

    for (std::size_t at = 0; at < got; at += chunk_bytes) {
      const ByteMasks masks = classify(block + at);
      const std::int64_t chunk_offset = block_offset + static_cast<std::int64_t>(at);
      std::uint64_t braces = masks.open | masks.close;
      if (braces != 0 || masks.backslash != 0 || escape_carry != 0) {
        braces &= ~escaped_bytes(masks.backslash, escape_carry);
      }

      for (; braces != 0; braces &= braces - 1) {
        const unsigned bit = lowest_bit(braces);
        const std::uint64_t newlines_before = masks.newline & ((std::uint64_t{1} << bit) - 1);
        const std::int64_t brace_line = line + count_bits(newlines_before);
        const std::int64_t line_start =
            newlines_before != 0 ? chunk_offset + highest_bit(newlines_before) : last_newline;
        const std::int64_t brace_column = chunk_offset + bit - line_start;

        if ((masks.open >> bit) & 1U) {
          if (depth >= max_open) {
            Rprintf("Sorry. The maximum depth of %d curly brackets reached.\n", table_size);
            *status = status_too_deep;
            return;
          }
          open_lines[depth] = brace_line;
          open_columns[depth] = brace_column;
          ++depth;
        } else if (depth == 0) {
          Rprintf("Line %lld, column %lld: '}' without prior '{'.\nStopping processing.\n",
                  static_cast<long long>(brace_line), static_cast<long long>(brace_column));
          *status = status_stray_close;
          return;
        } else if (--depth == 0 && !completed) {
          // Only the first close of the outermost group is reported; the scan
          // goes on to the end of the file.
          Rprintf("RTF file is complete with closing '}' at line %lld, column %lld.\n",
                  static_cast<long long>(brace_line), static_cast<long long>(brace_column));
          *status = status_complete;
          completed = true;
        }
      }

      line += count_bits(masks.newline);
      if (masks.newline != 0) last_newline = chunk_offset + highest_bit(masks.newline);
    }
    if (got < block_bytes) break;
    block_offset += static_cast<std::int64_t>(got);
  }

  // Outermost first; the innermost brace's status is the one that stays.
  for (int i = 0; i < depth; ++i) {
    if (open_lines[i] == 1 && open_columns[i] == 1) {
      Rprintf("Opening '{' of RTF file at line 1, column 1 was never closed.\n");
      *status = status_outer_open;
    } else {
      Rprintf("Opening '{' of RTF file at line %lld, column %lld was never closed.\n",
              static_cast<long long>(open_lines[i]), static_cast<long long>(open_columns[i]));
      *status = status_inner_open;
    }
  }
  Rprintf("RTF file has %lld lines in total.\n", static_cast<long long>(line));
}

}  // namespace quillmark

#endif
