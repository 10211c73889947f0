// The open-brace table, brought up to date when a block is done: the
// braces that the block left open are found by going back from its end, and
// their lines and columns worked out.
#ifndef QUILLMARK_OPEN_BRACES_H
#define QUILLMARK_OPEN_BRACES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bits.h"
#include "check_rules.h"
#include "escapes.h"
#include "follower.h"
#include "positions.h"

namespace quillmark {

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

}  // namespace quillmark

#endif
