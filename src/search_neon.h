// The NEON search, on every 64-bit ARM processor. search_portable.h says what
// a search offers.
#ifndef QUILLMARK_SEARCH_NEON_H
#define QUILLMARK_SEARCH_NEON_H

#include <cstddef>
#include <cstdint>

#include "bit_moves.h"
#include "bits.h"
#include "escapes.h"
#include "targets.h"

#if defined(QUILLMARK_SIMD_NEON)
#include <arm_neon.h>

namespace quillmark {

// Searches a block in pairs of 64-byte chunks, each chunk held as four 16-byte vectors. `scan`
// tests a whole pair at once for braces and backslashes and builds bit masks through `bits_of` and
// `bits` only when it finds one. Escape state passes from chunk to chunk in `carry`, so chunks
// must be taken in order.
struct NeonSearch : SlowBitMoves {

  // NEON has no movemask: weight each matching lane by its bit within the
  // byte, then three rounds of pairwise addition fold 64 lanes into 64 bits.
  static std::uint64_t bits(const uint8x16_t *matches) {
    // Each lane of `matches` must be all ones or zero. The eight weights of a byte differ, so
    // their sums never carry: matches at bytes 0 and 9 give 1 in result byte 0 and 2 in byte 1, or
    // 0x201.
    static constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weight = vld1q_u8(weights);
    const uint8x16_t w0 = vandq_u8(matches[0], weight);
    const uint8x16_t w1 = vandq_u8(matches[1], weight);
    const uint8x16_t w2 = vandq_u8(matches[2], weight);
    const uint8x16_t w3 = vandq_u8(matches[3], weight);
    uint8x16_t folded = vpaddq_u8(vpaddq_u8(w0, w1), vpaddq_u8(w2, w3));
    folded = vpaddq_u8(folded, folded);
    return vgetq_lane_u64(vreinterpretq_u64_u8(folded), 0);
  }

  static std::uint64_t bits_of(const uint8x16_t *lanes, unsigned char wanted) {
    const uint8x16_t needle = vdupq_n_u8(wanted);
    const uint8x16_t matches[4] = {vceqq_u8(lanes[0], needle), vceqq_u8(lanes[1], needle), vceqq_u8(lanes[2], needle),
                                   vceqq_u8(lanes[3], needle)};
    return bits(matches);
  }

  static void load(const unsigned char *chunk, uint8x16_t *lanes) {
    for (std::size_t i = 0; i < 4; ++i) lanes[i] = vld1q_u8(chunk + 16 * i);
  }

  static std::uint64_t byte_bits(const unsigned char *chunk, unsigned char wanted) {
    uint8x16_t lanes[4];
    load(chunk, lanes);
    return bits_of(lanes, wanted);
  }
  static std::uint64_t count_newlines(const unsigned char *chunk, std::size_t chunks) {
    return count_newlines_by_chunk<NeonSearch>(chunk, chunks);
  }

  static uint8x16_t specials(uint8x16_t bytes) {
    const uint8x16_t braces = vorrq_u8(vceqq_u8(bytes, vdupq_n_u8('{')), vceqq_u8(bytes, vdupq_n_u8('}')));
    return vorrq_u8(braces, vceqq_u8(bytes, vdupq_n_u8('\\')));
  }

  template <typename OnChunk>
  static bool scan(const unsigned char *block, std::size_t chunks, std::uint64_t &newlines, std::uint64_t &carry,
                   OnChunk &on_chunk) {
    const uint8x16_t newline = vdupq_n_u8('\n');
    // Line feeds are counted per byte lane, 8 a pair at most, and summed
    // before a lane can pass 255.
    uint8x16_t lane_counts = vdupq_n_u8(0);
    std::uint64_t counted = 0;
    unsigned pairs_counted = 0;
    // Each step reads chunks c and c + 1, so `chunks` must be even.
    for (std::size_t c = 0; c < chunks; c += 2) {
      uint8x16_t lanes[8];  // of both chunks
      load(block + c * chunk_bytes, lanes);
      load(block + (c + 1) * chunk_bytes, lanes + 4);
      uint8x16_t any = vdupq_n_u8(0);
      for (const uint8x16_t lane : lanes) {
        // A matching lane is 0xFF, which is -1, so subtracting it adds one.
        lane_counts = vsubq_u8(lane_counts, vceqq_u8(lane, newline));
        any = vorrq_u8(any, specials(lane));
      }
      // 31 pairs reach at most 248 in a lane; a 32nd could make it 256, which wraps to 0.
      if (++pairs_counted == 31) {
        counted += vaddlvq_u8(lane_counts);
        lane_counts = vdupq_n_u8(0);
        pairs_counted = 0;
      }
      // With no backslash in the pair, nothing escapes the next byte, and an escape carried in can
      // only fall on ordinary text.
      if (vmaxvq_u8(any) == 0) {
        carry = 0;
        continue;
      }
      for (std::size_t half = 0; half < 2; ++half) {
        const uint8x16_t *chunk = lanes + 4 * half;
        const std::uint64_t open = bits_of(chunk, '{');
        const std::uint64_t close = bits_of(chunk, '}');
        // Done even for a chunk without braces, since its backslashes may still decide `carry` for
        // the next one.
        const std::uint64_t braces = unescaped(open | close, bits_of(chunk, '\\'), carry);
        if (braces != 0 && on_chunk(c + half, braces, open)) return true;
      }
    }
    // Adds the pairs since the last flush; a stop above leaves `newlines` untouched.
    newlines += counted + vaddlvq_u8(lane_counts);
    return false;
  }
};

}  // namespace quillmark

#endif

#endif
