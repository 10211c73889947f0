// The run table: what a run of up to 8 braces does to the depth, worked out
// for every run when the library is compiled.
#ifndef QUILLMARK_BRACE_RUNS_H
#define QUILLMARK_BRACE_RUNS_H

#include <algorithm>
#include <cstdint>

#include "check_rules.h"

namespace quillmark {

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

}  // namespace quillmark

#endif
