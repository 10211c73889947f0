// The brace check of an RTF stream. Its rules live here, all but one: which
// bytes a backslash escapes is worked out beside the search for the bytes
// that matter, in byte_masks.h.
#ifndef QUILLMARK_BRACE_SCAN_H
#define QUILLMARK_BRACE_SCAN_H

#include <algorithm>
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

// Reads go through a fixed block in the checker's frame, whatever the file's
// size: large enough that a read costs little beside the copy it makes, small
// enough to stay in the processor's second-level cache.
constexpr std::size_t block_bytes = std::size_t{128} * 1024;
static_assert(block_bytes % pair_bytes == 0, "a block holds whole pairs of chunks");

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

// Positions are byte offsets from the start of the file. A column is the
// distance from the line feed before the byte; line 1 behaves as if one stood
// at offset -1.
struct LineColumn {
  long long line;
  long long column;
};

// Where the block and the lines before it stand.
struct BlockPlace {
  const unsigned char *bytes;
  std::int64_t offset;        // of the block's first byte
  std::int64_t line;          // of the block's first byte
  std::int64_t last_newline;  // offset of the last line feed before the block
};

// The line feeds of chunks [from, to) of the block.
template <typename Search>
inline std::int64_t newlines_in(const BlockPlace &block, std::size_t from, std::size_t to) {
  return from < to ? static_cast<std::int64_t>(Search::count_newlines(block.bytes + from * chunk_bytes, to - from)) : 0;
}

// The offset of the last line feed in chunks [lowest, chunk) of the block,
// or `otherwise` when they hold none.
template <typename Search>
inline std::int64_t last_newline_before(const BlockPlace &block, std::size_t chunk, std::size_t lowest,
                                        std::int64_t otherwise) {
  while (chunk > lowest) {
    --chunk;
    const std::uint64_t newline = Search::byte_bits(block.bytes + chunk * chunk_bytes, '\n');
    if (newline != 0) return block.offset + static_cast<std::int64_t>(chunk * chunk_bytes + highest_bit(newline));
  }
  return otherwise;
}

// The line and column of byte `at` of the block, from the line of its chunk's
// first byte and the last line feed before its chunk.
template <typename Search>
inline LineColumn place_in_chunk(const BlockPlace &block, std::size_t at, std::int64_t chunk_line,
                                 std::int64_t newline_before_chunk) {
  const std::size_t chunk = at / chunk_bytes;
  const std::uint64_t below =
      Search::byte_bits(block.bytes + chunk * chunk_bytes, '\n') & ((std::uint64_t{1} << (at % chunk_bytes)) - 1);
  const std::int64_t chunk_offset = block.offset + static_cast<std::int64_t>(chunk * chunk_bytes);
  const std::int64_t line_start = below != 0 ? chunk_offset + highest_bit(below) : newline_before_chunk;
  return {chunk_line + count_bits(below), block.offset + static_cast<std::int64_t>(at) - line_start};
}

// The same counted afresh: only for the braces that are reported, at most two
// a file.
template <typename Search>
inline LineColumn locate(const BlockPlace &block, std::size_t at) {
  const std::size_t chunk = at / chunk_bytes;
  return place_in_chunk<Search>(block, at, block.line + newlines_in<Search>(block, 0, chunk),
                                last_newline_before<Search>(block, chunk, 0, block.last_newline));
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

// What a run of at most 8 braces does to the depth, looked up by the run's
// kinds (bit i set when brace i opens) with a 1 above the last: the lowest
// depth it reaches, relative to the depth before it (so never above 0); how
// far above 1 that lowest depth may start for the run to stay within the
// limit; the depth's change; and which of its opening braces are still open
// after it.
struct BraceRun {
  std::int16_t lowest;
  std::int16_t headroom;
  std::int16_t change;
  std::uint16_t still_open;
};

struct BraceRuns {
  BraceRun runs[512];
};

constexpr BraceRuns make_brace_runs() {
  BraceRuns table{};
  for (unsigned count = 0; count <= 8; ++count) {
    for (unsigned kinds = 0; kinds < (1U << count); ++kinds) {
      int levels[8] = {};
      int level = 0;
      int lowest = 0;
      int highest = 0;
      for (unsigned i = 0; i < count; ++i) {
        level += ((kinds >> i) & 1U) != 0 ? 1 : -1;
        levels[i] = level;
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
      }
      // An opening brace stays open when no later depth falls below its own.
      unsigned still_open = 0;
      int lowest_after = 8;  // above any depth a run reaches
      for (unsigned i = count; i-- > 0;) {
        if (((kinds >> i) & 1U) != 0 && lowest_after >= levels[i]) still_open |= 1U << i;
        lowest_after = std::min(lowest_after, levels[i]);
      }
      table.runs[kinds | (1U << count)] = {static_cast<std::int16_t>(lowest),
                                           static_cast<std::int16_t>(max_open - 1 - (highest - lowest)),
                                           static_cast<std::int16_t>(level), static_cast<std::uint16_t>(still_open)};
    }
  }
  return table;
}

constexpr BraceRuns brace_runs = make_brace_runs();

// The open-brace table: where each open brace stands, outermost first; entry
// 0 is the brace of the opening characters. The table is brought up to date
// when a block is done: the block's braces still open then are found by going
// back from its end, and their lines and columns worked out.
struct OpenBraces {
  std::int64_t offsets[table_size];
  std::int64_t lines[table_size];
  std::int64_t columns[table_size];
};

// Works out the line and column of the open braces that the block holds:
// the table's entries from `first` up to `depth`. They are mostly near one
// end of the block: those in its first half are counted from the start, the
// others from the end, and every byte is looked at once at most. `line_after`
// is the line of the byte after the block.
template <typename Search>
inline void settle_open_braces(const BlockPlace &block, std::size_t chunks, std::int64_t line_after,
                               std::ptrdiff_t first, std::ptrdiff_t depth, OpenBraces &open) {
  if (first == depth) return;

  // Forward over the first half: `line` is the line at the start of chunk
  // `reached`, and `last_newline` the last line feed before it.
  std::int64_t line = block.line;
  std::int64_t last_newline = block.last_newline;
  std::size_t reached = 0;
  std::ptrdiff_t next = first;
  for (; next < depth; ++next) {
    // The entries from `first` up were noted by note_open_braces, which the
    // analyzer cannot follow.
    // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
    const auto at = static_cast<std::size_t>(open.offsets[next] - block.offset);
    const std::size_t chunk = at / chunk_bytes;
    if (chunk >= chunks / 2) break;
    line += newlines_in<Search>(block, reached, chunk);
    last_newline = last_newline_before<Search>(block, chunk, reached, last_newline);
    reached = chunk;
    const LineColumn place = place_in_chunk<Search>(block, at, line, last_newline);
    open.lines[next] = place.line;
    open.columns[next] = place.column;
  }

  // Backward over the rest: `after` counts the line feeds from chunk
  // `uncounted` on. A line feed found below a brace stays known as the last
  // one before `found_below` (an offset), for the braces under it.
  std::int64_t after = 0;
  std::size_t uncounted = chunks;
  std::int64_t found = 0;
  std::int64_t found_below = -1;
  for (std::ptrdiff_t i = depth - 1; i >= next; --i) {
    const auto at = static_cast<std::size_t>(open.offsets[i] - block.offset);
    const std::size_t chunk = at / chunk_bytes;
    const auto bit = static_cast<unsigned>(at % chunk_bytes);
    after += newlines_in<Search>(block, chunk + 1, uncounted);
    uncounted = chunk + 1;
    const std::uint64_t newline = Search::byte_bits(block.bytes + chunk * chunk_bytes, '\n');
    const std::uint64_t below = newline & ((std::uint64_t{1} << bit) - 1);
    open.lines[i] = line_after - after - count_bits(newline & ~below & ~(std::uint64_t{1} << bit));
    const std::int64_t chunk_offset = block.offset + static_cast<std::int64_t>(chunk * chunk_bytes);
    if (below != 0) {
      open.columns[i] = open.offsets[i] - (chunk_offset + highest_bit(below));
      continue;
    }
    if (!(found < open.offsets[i] && open.offsets[i] < found_below)) {
      found = last_newline_before<Search>(block, chunk, 0, block.last_newline);
      found_below = chunk_offset;
    }
    open.columns[i] = open.offsets[i] - found;
  }
}

// Follows the braces of the chunks that the search hands over: the depth,
// the lowest depth of the block so far, and where the outermost group first
// closes or the scan must stop. Nothing is noted per brace; the braces still
// open when the block is done are found again then. Its state is plain values,
// so that the search's loop keeps it in registers.
template <typename Search>
struct BraceFollower {
  // A place in the block that no brace takes.
  static constexpr std::size_t nowhere = ~std::size_t{0};

  std::ptrdiff_t depth;
  std::ptrdiff_t lowest;
  std::size_t braces_end;  // the chunk after the block's last with a brace
  bool completed;
  // Where in the block the outermost group first closed, to be reported
  // once the block is scanned; and where the brace stands that stops the
  // scan: one too deep or one without a partner.
  std::size_t completion_at;
  std::size_t stop_at;

  // Says whether the scan must stop.
  bool operator()(std::size_t chunk, std::uint64_t braces, std::uint64_t opens) {
    braces_end = chunk + 1;
    opens &= braces;
    // Up to 8 braces that cannot take the depth to 0 or past the limit are
    // followed at once.
    const unsigned count = Search::fast_deposit ? count_bits(braces) : 9;
    if (count <= 8) {
      const BraceRun &run = brace_runs.runs[Search::extract_bits(opens, braces) | (1U << count)];
      const std::ptrdiff_t run_lowest = depth + run.lowest;
      // The lowest depth stays from 1 up, and the highest up to the limit.
      if (static_cast<std::size_t>(run_lowest - 1) <= static_cast<std::size_t>(run.headroom)) {
        lowest = std::min(lowest, run_lowest);
        depth += run.change;
        return false;
      }
    }

    std::ptrdiff_t level = depth;
    for (; braces != 0; braces &= braces - 1) {
      const unsigned bit = lowest_bit(braces);
      level += static_cast<std::ptrdiff_t>((opens >> bit) & 1U) * 2 - 1;
      lowest = std::min(lowest, level);
      if (static_cast<std::size_t>(level - 1) < static_cast<std::size_t>(max_open)) continue;
      // Only the first close of the outermost group is reported; the scan
      // goes on to the end of the file.
      if (level == 0) {
        if (!completed) completion_at = chunk * chunk_bytes + bit;
        completed = true;
        continue;
      }
      stop_at = chunk * chunk_bytes + bit;
      depth = level;
      return true;
    }
    depth = level;
    return false;
  }
};

// The lowest depth that a chunk's braces reach, relative to the depth before
// them, and which of its opening braces are still open after them.
template <typename Search>
inline std::ptrdiff_t chunk_run(std::uint64_t braces, std::uint64_t opens, std::uint64_t &still_open) {
  const unsigned count = count_bits(braces);
  if (Search::fast_deposit && count <= 8) {
    const BraceRun &run = brace_runs.runs[Search::extract_bits(opens, braces) | (1U << count)];
    still_open = Search::deposit_bits(run.still_open, braces);
    return run.lowest;
  }
  // From the last brace back: an opening brace is closed within the chunk
  // when a closing one after it is still unmatched.
  std::ptrdiff_t unmatched = 0;
  still_open = 0;
  for (; braces != 0; braces &= ~(std::uint64_t{1} << highest_bit(braces))) {
    const std::uint64_t brace = std::uint64_t{1} << highest_bit(braces);
    if ((opens & brace) == 0) {
      ++unmatched;
    } else if (unmatched > 0) {
      --unmatched;
    } else {
      still_open |= brace;
    }
  }
  return -unmatched;
}

// Notes the offsets of the braces that the block opened and left open: the
// table's entries from `lowest`, the lowest depth of the block, up to `depth`
// at its end. They are found by going back from `braces_end`, the chunk after
// the block's last brace, chunk by chunk, until the depth has come down to
// `lowest`; below that, the table holds what it held before the block.
template <typename Search>
inline void note_open_braces(const BlockPlace &block, std::size_t braces_end, std::uint64_t block_carry,
                             std::ptrdiff_t lowest, std::ptrdiff_t depth, OpenBraces &open) {
  // `noted` is the lowest depth from the end of chunk `chunk` on: entries
  // from it up are noted.
  std::ptrdiff_t noted = depth;
  std::ptrdiff_t end_depth = depth;  // after chunk `chunk`
  for (std::size_t chunk = braces_end; noted > lowest && chunk-- > 0;) {
    std::uint64_t opens = 0;
    const std::uint64_t braces = chunk_braces<Search>(block.bytes, chunk, block_carry, opens);
    if (braces == 0) continue;
    std::uint64_t still_open = 0;
    const auto opened = static_cast<std::ptrdiff_t>(count_bits(opens));
    const std::ptrdiff_t start_depth = end_depth - (2 * opened - static_cast<std::ptrdiff_t>(count_bits(braces)));
    // The chunk's braces still open after it take the entries from its
    // lowest depth up, in order; those under `noted` stay open to the end.
    std::ptrdiff_t entry = start_depth + chunk_run<Search>(braces, opens, still_open);
    const std::ptrdiff_t chunk_lowest = entry;
    const std::int64_t chunk_offset = block.offset + static_cast<std::int64_t>(chunk * chunk_bytes);
    for (; entry < noted && still_open != 0; ++entry, still_open &= still_open - 1) {
      open.offsets[entry] = chunk_offset + lowest_bit(still_open);
    }
    noted = std::min(noted, chunk_lowest);
    end_depth = start_depth;
  }
}

// Checks an open stream from its first byte and reports on the console, with
// `Search` finding the bytes that matter; the stream stays open.
template <typename Search>
inline void check_stream_with(std::FILE *file, int *status) {
  // The block, with room before it for the last byte of the block before.
  alignas(64) unsigned char buffer[chunk_bytes + block_bytes];
  unsigned char *bytes = buffer + chunk_bytes;
  bytes[-1] = 0;  // nothing stands before the file
  // The first block is read whole, opening characters and all, so that every
  // read fills a block at a multiple of the block's size into the file.
  std::size_t got = std::fread(bytes, 1, block_bytes, file);
  if (got < static_cast<std::size_t>(opening_length) || std::memcmp(bytes, opening, opening_length) != 0) {
    Rprintf("First %d characters of RTF file must begin with '%s'. Ending early.\n", opening_length, opening);
    *status = status_bad_opening;
    return;
  }
  // The opening's brace is the table's entry 0, and none of its other bytes
  // is a brace, a line feed or a backslash before the byte after it.
  std::memset(bytes, 0, opening_length);

  OpenBraces open;
  open.offsets[0] = 0;
  open.lines[0] = 1;
  open.columns[0] = 1;

  BlockPlace block{bytes, 0, 1, -1};
  BraceFollower<Search> follow{1, 1, 0, false, BraceFollower<Search>::nowhere, 0};
  std::uint64_t escape_carry = 0;  // the block's first byte is escaped

  for (;;) {
    // A short read is the end of the file or a read error; both end the scan.
    // The last chunks are padded with bytes that match nothing.
    const std::size_t padded = (got + pair_bytes - 1) / pair_bytes * pair_bytes;
    std::memset(bytes + got, 0, padded - got);
    const std::size_t chunks = padded / chunk_bytes;
    std::uint64_t newlines = 0;
    const std::uint64_t block_carry = escape_carry;
    follow.lowest = follow.depth;
    follow.braces_end = 0;
    const bool stopped = Search::scan(bytes, chunks, newlines, escape_carry, follow);
    if (follow.completion_at != BraceFollower<Search>::nowhere) {
      report_completion<Search>(block, follow.completion_at, status);
      follow.completion_at = BraceFollower<Search>::nowhere;
    }
    if (stopped) {
      report_stop<Search>(follow.depth, block, follow.stop_at, status);
      return;
    }

    const std::int64_t line_after = block.line + static_cast<std::int64_t>(newlines);
    note_open_braces<Search>(block, follow.braces_end, block_carry, follow.lowest, follow.depth, open);
    settle_open_braces<Search>(block, chunks, line_after, follow.lowest, follow.depth, open);
    if (newlines != 0) block.last_newline = last_newline_before<Search>(block, chunks, 0, block.last_newline);
    block.line = line_after;
    if (got < block_bytes) break;
    bytes[-1] = bytes[block_bytes - 1];
    block.offset += static_cast<std::int64_t>(got);
    got = std::fread(bytes, 1, block_bytes, file);
  }

  // Outermost first; the innermost brace's status is the one that stays.
  for (std::ptrdiff_t i = 0; i < follow.depth; ++i) {
    // Every open entry was settled when its block was done.
    // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
    if (open.lines[i] == 1 && open.columns[i] == 1) {
      Rprintf("Opening '{' of RTF file at line 1, column 1 was never closed.\n");
      *status = status_outer_open;
    } else {
      Rprintf("Opening '{' of RTF file at line %lld, column %lld was never closed.\n",
              static_cast<long long>(open.lines[i]), static_cast<long long>(open.columns[i]));
      *status = status_inner_open;
    }
  }
  Rprintf("RTF file has %lld lines in total.\n", static_cast<long long>(block.line));
}

// The check with each search; `best_check` picks the fastest this processor
// offers.
using stream_check = void (*)(std::FILE *file, int *status);

inline void check_portable(std::FILE *file, int *status) { check_stream_with<PortableSearch>(file, status); }

#if defined(QUILLMARK_SIMD_SSE2)
inline void check_sse2(std::FILE *file, int *status) { check_stream_with<Sse2Search>(file, status); }
#endif

#if defined(QUILLMARK_SIMD_BMI2)
// The SSE2 check compiled for BMI2, for processors without a fast AVX2
// search and for Windows.
QUILLMARK_BMI2_TARGET __attribute__((flatten)) inline void check_sse2_bmi2(std::FILE *file, int *status) {
  check_stream_with<Sse2Bmi2Search>(file, status);
}
#endif

#if defined(QUILLMARK_SIMD_AVX2)
// The whole check is compiled for AVX2, so that the search and the brace
// handling around it make one loop.
QUILLMARK_AVX2_TARGET __attribute__((flatten)) inline void check_avx2(std::FILE *file, int *status) {
  check_stream_with<Avx2Search>(file, status);
}
#endif

#if defined(QUILLMARK_SIMD_NEON)
inline void check_neon(std::FILE *file, int *status) { check_stream_with<NeonSearch>(file, status); }
#endif

inline stream_check best_check() {
#if defined(QUILLMARK_SIMD_AVX2)
  if (has_avx2()) return check_avx2;
#endif
#if defined(QUILLMARK_SIMD_BMI2)
  if (has_fast_deposit()) return check_sse2_bmi2;
#endif
#if defined(QUILLMARK_SIMD_SSE2)
  return check_sse2;
#elif defined(QUILLMARK_SIMD_NEON)
  return check_neon;
#else
  return check_portable;
#endif
}

}  // namespace quillmark

#endif
