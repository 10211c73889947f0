// The brace check of an RTF stream: the loop over its blocks, and the check
// built with each search. Each rule lives in a file of its own: the escape
// rule in escapes.h, the depth and the run table in follower.h and
// brace_runs.h, the open-brace table in open_braces.h, the messages in
// reports.h, and the choice of search in processor.h.
#ifndef QUILLMARK_BRACE_SCAN_H
#define QUILLMARK_BRACE_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include <R_ext/Print.h>

#include "bits.h"
#include "check_rules.h"
#include "follower.h"
#include "open_braces.h"
#include "positions.h"
#include "processor.h"
#include "reports.h"
#include "search_avx2.h"
#include "search_avx512.h"
#include "search_neon.h"
#include "search_portable.h"
#include "search_sse2.h"
#include "targets.h"

namespace quillmark {

// Reads go through a fixed block in the checker's frame, whatever the file's
// size: large enough that a read costs little beside the copy it makes, small
// enough to stay in the processor's second-level cache.
constexpr std::size_t block_bytes = std::size_t{128} * 1024;
static_assert(block_bytes % quad_bytes == 0, "a block holds whole fours of chunks");

// What the check's caller is given to do between blocks, every
// `blocks_per_pause` of them: R looks for a user's interrupt there, and may
// leave the check by a long jump. Every 1 MiB is often enough that a check of
// data that keeps arriving, even at a few MB a second, stops within a second,
// and seldom enough that its cost does not show beside the search.
using pause_hook = void (*)();
constexpr std::size_t blocks_per_pause = 8;

// Checks an open stream from its first byte and reports on the console, with
// `Search` finding the bytes that matter; the stream stays open. `pause`, when
// given, runs between blocks and may leave by a long jump: nothing in this
// frame has a destructor for the jump to skip.
template <typename Search>
inline void check_stream_with(std::FILE *file, int *status, pause_hook pause) {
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
  std::size_t blocks_done = 0;
  static_assert(std::is_trivially_destructible<OpenBraces>::value &&
                    std::is_trivially_destructible<BlockPlace>::value &&
                    std::is_trivially_destructible<BraceFollower<Search>>::value,
                "a long jump out of a pause skips no destructor");

  for (;;) {
    // A short read is the end of the file or a read error; both end the scan.
    // The last chunks are padded with bytes that match nothing.
    const std::size_t padded = (got + quad_bytes - 1) / quad_bytes * quad_bytes;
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
    if (pause != nullptr && ++blocks_done % blocks_per_pause == 0) pause();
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

// The check with each search.
using stream_check = void (*)(std::FILE *file, int *status, pause_hook pause);

inline void check_portable(std::FILE *file, int *status, pause_hook pause) {
  check_stream_with<PortableSearch>(file, status, pause);
}

#if defined(QUILLMARK_SIMD_SSE2)
inline void check_sse2(std::FILE *file, int *status, pause_hook pause) {
  check_stream_with<Sse2Search>(file, status, pause);
}
#endif

#if defined(QUILLMARK_SIMD_BMI2)
// The SSE2 check compiled for BMI2.
QUILLMARK_BMI2_TARGET __attribute__((flatten))
inline void check_sse2_bmi2(std::FILE *file, int *status, pause_hook pause) {
  check_stream_with<Sse2Bmi2Search>(file, status, pause);
}
#endif

#if defined(QUILLMARK_SIMD_AVX2)
// The whole check is compiled for AVX2, so that the search and the brace
// handling around it make one loop: with the bit moves of BMI2 where they
// are fast, without them elsewhere, so that it runs on a processor that has
// AVX2 and no BMI2.
QUILLMARK_AVX2_TARGET __attribute__((flatten))
inline void check_avx2(std::FILE *file, int *status, pause_hook pause) {
  check_stream_with<Avx2LoopSearch>(file, status, pause);
}
QUILLMARK_AVX2_BMI2_TARGET __attribute__((flatten))
inline void check_avx2_bmi2(std::FILE *file, int *status, pause_hook pause) {
  check_stream_with<Avx2Search>(file, status, pause);
}
#endif

#if defined(QUILLMARK_SIMD_AVX512)
// The same for AVX-512.
QUILLMARK_AVX512_TARGET __attribute__((flatten))
inline void check_avx512(std::FILE *file, int *status, pause_hook pause) {
  check_stream_with<Avx512Search>(file, status, pause);
}
#endif

#if defined(QUILLMARK_SIMD_NEON)
inline void check_neon(std::FILE *file, int *status, pause_hook pause) {
  check_stream_with<NeonSearch>(file, status, pause);
}
#endif

// The check of a search that this build compiles; the portable one for any
// other.
inline stream_check check_with(SearchKind kind) {
  switch (kind) {
#if defined(QUILLMARK_SIMD_SSE2)
    case SearchKind::sse2: return check_sse2;
#endif
#if defined(QUILLMARK_SIMD_BMI2)
    case SearchKind::sse2_bmi2: return check_sse2_bmi2;
#endif
#if defined(QUILLMARK_SIMD_AVX2)
    case SearchKind::avx2: return check_avx2;
    case SearchKind::avx2_bmi2: return check_avx2_bmi2;
#endif
#if defined(QUILLMARK_SIMD_AVX512)
    case SearchKind::avx512: return check_avx512;
#endif
#if defined(QUILLMARK_SIMD_NEON)
    case SearchKind::neon: return check_neon;
#endif
    default: return check_portable;
  }
}

inline SearchKind best_search() { return choose_search(this_processor(), this_build); }

}  // namespace quillmark

#endif
