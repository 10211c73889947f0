// The brace check of an RTF stream. Its rules live here, all but one: which
// bytes a backslash escapes is worked out beside the search for the bytes
// that matter, in byte_masks.h.
#ifndef QUILLMARK_BRACE_SCAN_H
#define QUILLMARK_BRACE_SCAN_H

#include <cstddef>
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

// Reads go through a fixed block in the checker's frame, whatever the file's size.
constexpr std::size_t block_bytes = std::size_t{64} * 1024;
constexpr std::size_t block_chunks = block_bytes / chunk_bytes;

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

// Positions are byte offsets from the start of the file; the scan goes a
// block at a time and a 64-byte chunk at a time. A column is the distance from
// the line feed before the byte; line 1 behaves as if one stood at offset -1.
struct ChunkLines {
  std::int64_t line;          // the line of the chunk's first byte
  std::int64_t last_newline;  // offset of the last line feed before the chunk
};

struct LineColumn {
  long long line;
  long long column;
};

inline LineColumn line_and_column(std::int64_t chunk_offset, unsigned bit, const ChunkLines &lines,
                                  std::uint64_t newlines) {
  const std::uint64_t newlines_before = newlines & ((std::uint64_t{1} << bit) - 1);
  const std::int64_t line_start = newlines_before != 0 ? chunk_offset + highest_bit(newlines_before) : lines.last_newline;
  return {lines.line + count_bits(newlines_before), chunk_offset + bit - line_start};
}

// A brace took the depth to 0, below it or past the limit: reports what that
// means and says whether the scan must stop. Kept out of the scan's loop,
// which it leaves only rarely.
__attribute__((noinline, cold)) inline bool depth_edge(std::ptrdiff_t depth, LineColumn at, bool &completed, int *status) {
  if (depth > max_open) {
    Rprintf("Sorry. The maximum depth of %d curly brackets reached.\n", table_size);
    *status = status_too_deep;
    return true;
  }
  if (depth < 0) {
    Rprintf("Line %lld, column %lld: '}' without prior '{'.\nStopping processing.\n", at.line, at.column);
    *status = status_stray_close;
    return true;
  }
  // Only the first close of the outermost group is reported; the scan goes
  // on to the end of the file.
  if (!completed) {
    Rprintf("RTF file is complete with closing '}' at line %lld, column %lld.\n", at.line, at.column);
    *status = status_complete;
    completed = true;
  }
  return false;
}

// Checks an open stream from its first byte and reports on the console.
// `classify` is the search for the bytes that matter; the stream stays open.
inline void check_stream(std::FILE *file, int *status, classify_block classify) {
  for (int i = 0; i < opening_length; ++i) {
    if (std::getc(file) != static_cast<unsigned char>(opening[i])) {
      Rprintf("First %d characters of RTF file must begin with '%s'. Ending early.\n", opening_length, opening);
      *status = status_bad_opening;
      return;
    }
  }

  // Where each open brace stands, outermost first; entry 0 is the brace of
  // the opening characters. A brace is first noted by its offset alone; its
  // line and column are worked out when its block is done, if it is still
  // open then. The braces of the current block are the top of the table.
  std::int64_t open_offsets[table_size] = {0};
  std::int64_t open_lines[table_size] = {1};
  std::int64_t open_columns[table_size] = {1};
  std::ptrdiff_t depth = 1;
  bool completed = false;

  ChunkLines lines{1, -1};
  std::uint64_t escape_carry = 0;

  alignas(64) unsigned char block[block_bytes];
  ByteMasks block_masks[block_chunks];
  ChunkLines block_lines[block_chunks];
  std::int64_t block_offset = opening_length;
  for (;;) {
    const std::size_t got = std::fread(block, 1, block_bytes, file);
    // A short read is the end of the file or a read error; both end the scan.
    // The last chunk is padded with bytes that match nothing.
    const std::size_t chunks = (got + chunk_bytes - 1) / chunk_bytes;
    std::memset(block + got, 0, chunks * chunk_bytes - got);
    classify(block, chunks, block_masks);

    // Where each chunk's lines stand, for the braces that get reported.
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
      block_lines[chunk] = lines;
      const std::uint64_t newlines = block_masks[chunk].newline;
      if (newlines != 0) {
        lines.line += static_cast<std::int64_t>(block_masks[chunk].newline_count);
        lines.last_newline = block_offset + static_cast<std::int64_t>(chunk * chunk_bytes + highest_bit(newlines));
      }
    }

    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
      const ByteMasks &masks = block_masks[chunk];
      std::uint64_t braces = masks.open | masks.close;
      // Only a brace right after a backslash, or a backslash run that goes on
      // into the next chunk, needs the escapes worked out.
      if ((((masks.backslash << 1) | escape_carry) & braces) != 0 || (masks.backslash >> 63) != 0) {
        braces &= ~escaped_bytes(masks.backslash, escape_carry);
      } else {
        escape_carry = 0;
      }

      const std::int64_t chunk_offset = block_offset + static_cast<std::int64_t>(chunk * chunk_bytes);
      const std::uint64_t opens = masks.open;
      for (; braces != 0; braces &= braces - 1) {
        const unsigned bit = lowest_bit(braces);
        // Noted for a close too: the slot above the innermost open brace is
        // free, and the table has room for one past the limit.
        open_offsets[depth] = chunk_offset + bit;
        depth += static_cast<std::ptrdiff_t>((opens >> bit) & 1U) * 2 - 1;
        if (static_cast<std::size_t>(depth - 1) < static_cast<std::size_t>(max_open)) continue;
        const LineColumn at = line_and_column(chunk_offset, bit, block_lines[chunk], masks.newline);
        if (depth_edge(depth, at, completed, status)) return;
      }
    }

    for (std::ptrdiff_t i = depth - 1; i >= 0 && open_offsets[i] >= block_offset; --i) {
      const auto place = static_cast<std::size_t>(open_offsets[i] - block_offset);
      const std::size_t chunk = place / chunk_bytes;
      const LineColumn at = line_and_column(block_offset + static_cast<std::int64_t>(chunk * chunk_bytes),
                                            place % chunk_bytes, block_lines[chunk], block_masks[chunk].newline);
      open_lines[i] = at.line;
      open_columns[i] = at.column;
    }
    if (got < block_bytes) break;
    block_offset += static_cast<std::int64_t>(got);
  }

  // Outermost first; the innermost brace's status is the one that stays.
  for (std::ptrdiff_t i = 0; i < depth; ++i) {
    if (open_lines[i] == 1 && open_columns[i] == 1) {
      Rprintf("Opening '{' of RTF file at line 1, column 1 was never closed.\n");
      *status = status_outer_open;
    } else {
      Rprintf("Opening '{' of RTF file at line %lld, column %lld was never closed.\n",
              static_cast<long long>(open_lines[i]), static_cast<long long>(open_columns[i]));
      *status = status_inner_open;
    }
  }
  Rprintf("RTF file has %lld lines in total.\n", static_cast<long long>(lines.line));
}

}  // namespace quillmark

#endif
