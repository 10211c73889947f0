// The SSE2 search, on every x86-64 processor, with BMI2 bit moves where the
// processor has them fast. Picture data and plain words, which hold no byte
// from '{' up, cost it one test and a line-feed count per pair of chunks.
// search_portable.h says what a search offers.
#ifndef QUILLMARK_SEARCH_SSE2_H
#define QUILLMARK_SEARCH_SSE2_H

#include <cstddef>
#include <cstdint>

#include "bit_moves.h"
#include "bits.h"
#include "escapes.h"
#include "targets.h"

#if defined(QUILLMARK_SIMD_SSE2)
#include <emmintrin.h>

namespace quillmark {

// With the checker's bit moves as `BitMoves` does them.
template <typename BitMoves>
struct Sse2SearchWith : BitMoves {

  static std::uint64_t bits(__m128i lane0, __m128i lane1, __m128i lane2, __m128i lane3, __m128i wanted) {
    const auto mask0 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane0, wanted)));
    const auto mask1 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane1, wanted)));
    const auto mask2 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane2, wanted)));
    const auto mask3 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane3, wanted)));
    return std::uint64_t{mask0} | std::uint64_t{mask1} << 16 | std::uint64_t{mask2} << 32 | std::uint64_t{mask3} << 48;
  }

  static __m128i load(const unsigned char *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); }

  // Also for the 64 bytes from any place in the block.
  static std::uint64_t byte_bits(const unsigned char *chunk, unsigned char wanted) {
    return bits(load(chunk), load(chunk + 16), load(chunk + 32), load(chunk + 48),
                _mm_set1_epi8(static_cast<char>(wanted)));
  }
  static std::uint64_t count_newlines(const unsigned char *chunk, std::size_t chunks) {
    return count_newlines_by_chunk<Sse2SearchWith>(chunk, chunks);
  }

  // As the AVX2 search below: a pair of chunks without a byte from '{' up is
  // passed after one test, and only a brace right after a backslash needs
  // its chunk's escapes worked out.
  template <typename OnChunk>
  static bool scan(const unsigned char *block, std::size_t chunks, std::uint64_t &newlines, std::uint64_t &carry,
                   OnChunk &on_chunk) {
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i below_open = _mm_set1_epi8('{' - 1);
    const std::uint64_t block_carry = carry;
    // Hands one chunk over, if it holds a brace.
    const auto hand_over = [&](std::size_t chunk, __m128i lane0, __m128i lane1, __m128i lane2, __m128i lane3) {
      const std::uint64_t opens = bits(lane0, lane1, lane2, lane3, open);
      std::uint64_t braces = opens | bits(lane0, lane1, lane2, lane3, close);
      if (braces == 0) return false;
      const unsigned char *at = block + chunk * chunk_bytes;
      if ((byte_bits(at - 1, '\\') & braces) != 0) {
        braces &= ~escaped_in<Sse2SearchWith>(block, chunk, block_carry);
        if (braces == 0) return false;
      }
      return on_chunk(chunk, braces, opens);
    };
    // Line feeds are counted per byte lane, 8 a pair at most, and summed
    // every 31 pairs, before a lane can pass 255.
    constexpr std::size_t group_chunks = std::size_t{2} * 31;
    __m128i sums = _mm_setzero_si128();
    for (std::size_t group = 0; group < chunks; group += group_chunks) {
      const std::size_t group_end = group + group_chunks < chunks ? group + group_chunks : chunks;
      __m128i lane_counts = _mm_setzero_si128();
      for (std::size_t c = group; c < group_end; c += 2) {
        const unsigned char *at = block + c * chunk_bytes;
        const __m128i lane0 = load(at);
        const __m128i lane1 = load(at + 16);
        const __m128i lane2 = load(at + 32);
        const __m128i lane3 = load(at + 48);
        const __m128i lane4 = load(at + 64);
        const __m128i lane5 = load(at + 80);
        const __m128i lane6 = load(at + 96);
        const __m128i lane7 = load(at + 112);
        const __m128i newlines01 = _mm_add_epi8(_mm_cmpeq_epi8(lane0, newline), _mm_cmpeq_epi8(lane1, newline));
        const __m128i newlines23 = _mm_add_epi8(_mm_cmpeq_epi8(lane2, newline), _mm_cmpeq_epi8(lane3, newline));
        const __m128i newlines45 = _mm_add_epi8(_mm_cmpeq_epi8(lane4, newline), _mm_cmpeq_epi8(lane5, newline));
        const __m128i newlines67 = _mm_add_epi8(_mm_cmpeq_epi8(lane6, newline), _mm_cmpeq_epi8(lane7, newline));
        lane_counts = _mm_sub_epi8(lane_counts, _mm_add_epi8(_mm_add_epi8(newlines01, newlines23),
                                                             _mm_add_epi8(newlines45, newlines67)));
        const __m128i highest = _mm_max_epu8(_mm_max_epu8(_mm_max_epu8(lane0, lane1), _mm_max_epu8(lane2, lane3)),
                                             _mm_max_epu8(_mm_max_epu8(lane4, lane5), _mm_max_epu8(lane6, lane7)));
        const __m128i above = _mm_subs_epu8(highest, below_open);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(above, _mm_setzero_si128())) == 0xFFFF) continue;
        if (hand_over(c, lane0, lane1, lane2, lane3) || hand_over(c + 1, lane4, lane5, lane6, lane7)) return true;
      }
      sums = _mm_add_epi64(sums, _mm_sad_epu8(lane_counts, _mm_setzero_si128()));
    }
    carry = escape_into<Sse2SearchWith>(block, chunks, block_carry);
    newlines += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    return false;
  }
};

using Sse2Search = Sse2SearchWith<SlowBitMoves>;
#if defined(QUILLMARK_SIMD_BMI2)
using Sse2Bmi2Search = Sse2SearchWith<Bmi2BitMoves>;
#endif

}  // namespace quillmark

#endif

#endif
