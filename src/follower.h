// The follower: the depth through the braces that the search hands over,
// with the run table where bit moves are fast and one brace at a time
// elsewhere.
#ifndef QUILLMARK_FOLLOWER_H
#define QUILLMARK_FOLLOWER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bits.h"
#include "brace_runs.h"
#include "check_rules.h"

namespace quillmark {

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

  // The same for two chunks in a row, `chunk` and the one after it, either
  // of which may hold no brace: where bit moves are fast, up to 8 braces of
  // the two are followed with one lookup, which is most pairs of a table.
  bool pair(std::size_t chunk, std::uint64_t braces, std::uint64_t opens, std::uint64_t next_braces,
            std::uint64_t next_opens) {
    if (Search::fast_deposit) {
      const unsigned count = count_bits(braces);
      const unsigned total = count + count_bits(next_braces);
      // Laid out as the way through, which it is in most pairs.
      if (__builtin_expect(total <= 8, 1)) {
        const std::uint64_t kinds =
            Search::extract_bits(opens, braces) | Search::extract_bits(next_opens, next_braces) << count;
        const BraceRun &run = brace_runs.runs[kinds | (1U << total)];
        const std::ptrdiff_t run_lowest = depth + run.lowest;
        if (__builtin_expect(static_cast<std::size_t>(run_lowest - 1) <= static_cast<std::size_t>(run.headroom), 1)) {
          braces_end = chunk + 2;
          lowest = std::min(lowest, run_lowest);
          depth += run.change;
          return false;
        }
      }
    }
    return (braces != 0 && (*this)(chunk, braces, opens)) ||
           (next_braces != 0 && (*this)(chunk + 1, next_braces, next_opens));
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

}  // namespace quillmark

#endif
