// The AVX2 search, on x86-64 processors that have AVX2, two chunks at a time.
// search_portable.h says what a search offers.
#ifndef QUILLMARK_SEARCH_AVX2_H
#define QUILLMARK_SEARCH_AVX2_H

#include <cstddef>
#include <cstdint>

#include "bit_moves.h"
#include "bits.h"
#include "escapes.h"
#include "targets.h"

#if defined(QUILLMARK_SIMD_AVX2)
#include <immintrin.h>

namespace quillmark {

// With the checker's bit moves as `BitMoves` does them.
template <typename BitMoves>
struct Avx2SearchWith : BitMoves {

  QUILLMARK_AVX2_TARGET static std::uint64_t bits(__m256i low, __m256i high) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
  }

  QUILLMARK_AVX2_TARGET static std::uint64_t byte_bits(const unsigned char *chunk, unsigned char wanted) {
    const __m256i needle = _mm256_set1_epi8(static_cast<char>(wanted));
    return bits(_mm256_cmpeq_epi8(_mm256_load_si256(reinterpret_cast<const __m256i *>(chunk)), needle),
                _mm256_cmpeq_epi8(_mm256_load_si256(reinterpret_cast<const __m256i *>(chunk + 32)), needle));
  }

  // Line feeds are counted per byte lane, 2 a chunk at most, and summed
  // before a lane can pass 255.
  QUILLMARK_AVX2_TARGET static std::uint64_t count_newlines(const unsigned char *chunk, std::size_t chunks) {
    const __m256i newline = _mm256_set1_epi8('\n');
    __m256i sums = _mm256_setzero_si256();
    for (std::size_t from = 0; from < chunks; from += 127) {
      const std::size_t to = from + 127 < chunks ? from + 127 : chunks;
      __m256i lane_counts = _mm256_setzero_si256();
      for (std::size_t c = from; c < to; ++c) {
        const unsigned char *at = chunk + c * chunk_bytes;
        lane_counts = _mm256_sub_epi8(
            lane_counts, _mm256_cmpeq_epi8(_mm256_load_si256(reinterpret_cast<const __m256i *>(at)), newline));
        lane_counts = _mm256_sub_epi8(
            lane_counts, _mm256_cmpeq_epi8(_mm256_load_si256(reinterpret_cast<const __m256i *>(at + 32)), newline));
      }
      sums = _mm256_add_epi64(sums, _mm256_sad_epu8(lane_counts, _mm256_setzero_si256()));
    }
    return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                      _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
  }

  // Backslashes are not followed chunk by chunk here: a chunk only needs its
  // escapes worked out when a backslash stands right before one of its
  // braces, which a look at the bytes shifted by one shows, and then the run
  // before the chunk is found by going back.
  template <typename OnChunk>
  QUILLMARK_AVX2_TARGET static bool scan(const unsigned char *block, std::size_t chunks, std::uint64_t &newlines,
                                         std::uint64_t &carry, OnChunk &on_chunk) {
    // A byte is a brace when it equals the entry that its low four bits pick
    // from this table: '{' and '}' differ there, every other entry is 0xFF,
    // which no byte below 0x80 equals, and a byte from 0x80 up picks 0.
    const __m256i brace_table = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, '{', -1, '}', -1, -1,  //
                                                 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, '{', -1, '}', -1, -1);
    const __m256i newline = _mm256_set1_epi8('\n');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const std::uint64_t block_carry = carry;
    // Bytes from '{' up are rare in RTF outside its groups' braces: a pair
    // without one is passed after one test.
    const __m256i below_open = _mm256_set1_epi8('{' - 1);
    // One chunk's braces, less those that a backslash escapes.
    const auto braces_of = [&](std::size_t chunk, __m256i braces_low, __m256i braces_high) QUILLMARK_AVX2_TARGET {
      std::uint64_t braces = bits(braces_low, braces_high);
      const unsigned char *at = block + chunk * chunk_bytes;
      const __m256i after_low = _mm256_and_si256(
          braces_low, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at - 1)), backslash));
      const __m256i after_high = _mm256_and_si256(
          braces_high, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 31)), backslash));
      const __m256i after = _mm256_or_si256(after_low, after_high);
      if (_mm256_testz_si256(after, after) == 0) braces &= ~escaped_in<Avx2SearchWith>(block, chunk, block_carry);
      return braces;
    };
    // Line feeds are counted per byte lane, 4 a pair at most, and summed
    // every 63 pairs, before a lane can pass 255.
    constexpr std::size_t group_chunks = std::size_t{2} * 63;
    __m256i sums = _mm256_setzero_si256();
    for (std::size_t group = 0; group < chunks; group += group_chunks) {
      const std::size_t group_end = group + group_chunks < chunks ? group + group_chunks : chunks;
      __m256i lane_counts = _mm256_setzero_si256();
      for (std::size_t c = group; c < group_end; c += 2) {
        const unsigned char *at = block + c * chunk_bytes;
        const __m256i first_low = _mm256_load_si256(reinterpret_cast<const __m256i *>(at));
        const __m256i first_high = _mm256_load_si256(reinterpret_cast<const __m256i *>(at + 32));
        const __m256i second_low = _mm256_load_si256(reinterpret_cast<const __m256i *>(at + 64));
        const __m256i second_high = _mm256_load_si256(reinterpret_cast<const __m256i *>(at + 96));
        lane_counts = _mm256_sub_epi8(lane_counts, _mm256_cmpeq_epi8(first_low, newline));
        lane_counts = _mm256_sub_epi8(lane_counts, _mm256_cmpeq_epi8(first_high, newline));
        lane_counts = _mm256_sub_epi8(lane_counts, _mm256_cmpeq_epi8(second_low, newline));
        lane_counts = _mm256_sub_epi8(lane_counts, _mm256_cmpeq_epi8(second_high, newline));
        const __m256i highest = _mm256_max_epu8(_mm256_max_epu8(first_low, first_high),
                                                _mm256_max_epu8(second_low, second_high));
        const __m256i above = _mm256_subs_epu8(highest, below_open);
        if (_mm256_testz_si256(above, above) != 0) continue;
        const __m256i first_braces_low = _mm256_cmpeq_epi8(first_low, _mm256_shuffle_epi8(brace_table, first_low));
        const __m256i first_braces_high = _mm256_cmpeq_epi8(first_high, _mm256_shuffle_epi8(brace_table, first_high));
        const __m256i second_braces_low = _mm256_cmpeq_epi8(second_low, _mm256_shuffle_epi8(brace_table, second_low));
        const __m256i second_braces_high =
            _mm256_cmpeq_epi8(second_high, _mm256_shuffle_epi8(brace_table, second_high));
        const std::uint64_t braces = braces_of(c, first_braces_low, first_braces_high);
        const std::uint64_t next_braces = braces_of(c + 1, second_braces_low, second_braces_high);
        // Bit 1 tells '{' from '}'.
        const std::uint64_t opens = bits(_mm256_slli_epi16(first_low, 6), _mm256_slli_epi16(first_high, 6));
        const std::uint64_t next_opens = bits(_mm256_slli_epi16(second_low, 6), _mm256_slli_epi16(second_high, 6));
        if (on_chunk.pair(c, braces, opens & braces, next_braces, next_opens & next_braces)) return true;
      }
      sums = _mm256_add_epi64(sums, _mm256_sad_epu8(lane_counts, _mm256_setzero_si256()));
    }
    carry = escape_into<Avx2SearchWith>(block, chunks, block_carry);
    newlines += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                           _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    return false;
  }
};

#if defined(QUILLMARK_SIMD_BMI2)
using Avx2Search = Avx2SearchWith<Bmi2BitMoves>;
#endif
// For processors whose bit moves are slow or missing: the follower takes
// braces one by one.
using Avx2LoopSearch = Avx2SearchWith<SlowBitMoves>;

}  // namespace quillmark

#endif

#endif
