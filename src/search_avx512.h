// The AVX-512 search, on x86-64 processors that run 512-bit work at full
// speed: a chunk is one vector, and each compare gives its bit mask in a mask
// register at once. search_portable.h says what a search offers.
#ifndef QUILLMARK_SEARCH_AVX512_H
#define QUILLMARK_SEARCH_AVX512_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <numeric>

#include "bit_moves.h"
#include "bits.h"
#include "escapes.h"
#include "targets.h"

#if defined(QUILLMARK_SIMD_AVX512)
#include <immintrin.h>

namespace quillmark {

// Every load is unaligned: on Windows the compiler cannot align the stack to
// 64 bytes, and the block's alignment makes the two the same elsewhere.
struct Avx512Search : Bmi2BitMoves {

  QUILLMARK_AVX512_TARGET static __m512i load(const unsigned char *at) { return _mm512_loadu_si512(at); }

  // Also for the 64 bytes from any place in the block.
  QUILLMARK_AVX512_TARGET static std::uint64_t byte_bits(const unsigned char *chunk, unsigned char wanted) {
    return _mm512_cmpeq_epi8_mask(load(chunk), _mm512_set1_epi8(static_cast<char>(wanted)));
  }

  // The sum of a vector's eight 64-bit lanes.
  QUILLMARK_AVX512_TARGET static std::uint64_t lane_sum(__m512i lanes) {
    std::uint64_t each[8];
    _mm512_storeu_si512(each, lanes);
    return std::accumulate(std::begin(each), std::end(each), std::uint64_t{0});
  }

  // Line feeds are counted per byte lane, 1 a chunk at most, and summed
  // before a lane can pass 255.
  QUILLMARK_AVX512_TARGET static std::uint64_t count_newlines(const unsigned char *chunk, std::size_t chunks) {
    const __m512i newline = _mm512_set1_epi8('\n');
    const __m512i one = _mm512_set1_epi8(1);
    __m512i sums = _mm512_setzero_si512();
    for (std::size_t from = 0; from < chunks; from += 255) {
      const std::size_t to = from + 255 < chunks ? from + 255 : chunks;
      __m512i lane_counts = _mm512_setzero_si512();
      for (std::size_t c = from; c < to; ++c) {
        const __mmask64 found = _mm512_cmpeq_epi8_mask(load(chunk + c * chunk_bytes), newline);
        lane_counts = _mm512_mask_add_epi8(lane_counts, found, lane_counts, one);
      }
      sums = _mm512_add_epi64(sums, _mm512_sad_epu8(lane_counts, _mm512_setzero_si512()));
    }
    return lane_sum(sums);
  }

  // Compares into mask registers are the scarce resource here, about one a
  // cycle, while the vector adds, minimums and shuffles have several units:
  // line feeds are counted with those alone, four chunks without a byte from
  // '{' up (picture data, plain words) are passed after one compare, a pair
  // of chunks with braces takes four more, and whether a brace stands right
  // after a backslash, which only then needs its chunk's escapes worked out,
  // is tested once a group of chunks.
  template <typename OnChunk>
  QUILLMARK_AVX512_TARGET static bool scan(const unsigned char *block, std::size_t chunks, std::uint64_t &newlines,
                                           std::uint64_t &carry, OnChunk &on_chunk) {
    // A byte is a brace when it equals the entry that its low four bits pick
    // from this table: '{' and '}' differ there, every other entry is 0xFF,
    // which no byte below 0x80 equals, and a byte from 0x80 up picks 0.
    // The table four times over, once for each 16-byte lane, in 32-bit words.
    const __m512i brace_table = _mm512_set4_epi32(static_cast<int>(0xffff7dffU), 0x7bffffff, -1, -1);
    const __m512i newline = _mm512_set1_epi8('\n');
    const __m512i open = _mm512_set1_epi8('{');
    const __m512i backslash = _mm512_set1_epi8('\\');
    const __m512i below_open = _mm512_set1_epi8('{' - 1);
    const __m512i one = _mm512_set1_epi8(1);
    // A byte's distance from a line feed, at most 1: 0 on a line feed only.
    const auto other_than_newline = [&](__m512i bytes) QUILLMARK_AVX512_TARGET {
      return _mm512_min_epu8(_mm512_xor_si512(bytes, newline), one);
    };
    // The braces of the pair of chunks from chunk `c`, `first` and `second`,
    // and their opening braces. Whether a brace stands right after a
    // backslash is kept in `escapable`, a byte of which is 0 where one does,
    // for the caller to test once a group; `careful` drops the escaped
    // braces at once instead.
    const auto follow_pair = [&](std::size_t c, __m512i first, __m512i second, __m512i &escapable,
                                 bool careful) QUILLMARK_AVX512_TARGET {
      const unsigned char *at = block + c * chunk_bytes;
      // 0 on a brace, and on a backslash in the byte before.
      const __m512i first_brace = _mm512_xor_si512(first, _mm512_shuffle_epi8(brace_table, first));
      const __m512i second_brace = _mm512_xor_si512(second, _mm512_shuffle_epi8(brace_table, second));
      const __m512i first_after = _mm512_xor_si512(load(at - 1), backslash);
      const __m512i second_after = _mm512_xor_si512(load(at + chunk_bytes - 1), backslash);
      std::uint64_t braces = _mm512_testn_epi8_mask(first_brace, first_brace);
      std::uint64_t next_braces = _mm512_testn_epi8_mask(second_brace, second_brace);
      std::uint64_t opens = _mm512_cmpeq_epi8_mask(first, open);
      std::uint64_t next_opens = _mm512_cmpeq_epi8_mask(second, open);
      escapable = _mm512_min_epu8(escapable, _mm512_min_epu8(_mm512_or_si512(first_brace, first_after),
                                                             _mm512_or_si512(second_brace, second_after)));
      if (careful && _mm512_testn_epi8_mask(escapable, escapable) != 0) {
        braces &= ~escaped_in<Avx512Search>(block, c, carry);
        next_braces &= ~escaped_in<Avx512Search>(block, c + 1, carry);
        opens &= braces;
        next_opens &= next_braces;
        escapable = _mm512_set1_epi8(-1);
      }
      return on_chunk.pair(c, braces, opens, next_braces, next_opens);
    };
    // Four chunks at a time. The bytes other than line feeds are counted per
    // byte lane, 4 a turn at most, and summed every 63 turns, before a lane
    // can pass 255.
    constexpr std::size_t group_chunks = std::size_t{4} * 63;
    // Scans a group, carefully or not; says whether the follower stopped.
    const auto scan_group = [&](std::size_t group, std::size_t group_end, bool careful, __m512i &escapable,
                                __m512i &lane_counts) QUILLMARK_AVX512_TARGET {
      for (std::size_t c = group; c < group_end; c += 4) {
        const unsigned char *at = block + c * chunk_bytes;
        const __m512i first = load(at);
        const __m512i second = load(at + chunk_bytes);
        const __m512i third = load(at + pair_bytes);
        const __m512i fourth = load(at + pair_bytes + chunk_bytes);
        lane_counts = _mm512_add_epi8(
            lane_counts, _mm512_add_epi8(_mm512_add_epi8(other_than_newline(first), other_than_newline(second)),
                                         _mm512_add_epi8(other_than_newline(third), other_than_newline(fourth))));
        const __m512i highest = _mm512_max_epu8(_mm512_max_epu8(first, second), _mm512_max_epu8(third, fourth));
        if (_mm512_cmpgt_epu8_mask(highest, below_open) == 0) continue;
        if (follow_pair(c, first, second, escapable, careful) ||
            follow_pair(c + 2, third, fourth, escapable, careful)) {
          return true;
        }
      }
      return false;
    };
    __m512i sums = _mm512_setzero_si512();
    for (std::size_t group = 0; group < chunks; group += group_chunks) {
      const std::size_t group_end = group + group_chunks < chunks ? group + group_chunks : chunks;
      // Most groups hold no brace right after a backslash: they are followed
      // without a test per pair, and the few others again from the group's
      // start, carefully.
      const OnChunk at_start = on_chunk;
      __m512i escapable = _mm512_set1_epi8(-1);
      __m512i lane_counts = _mm512_setzero_si512();
      bool stopped = scan_group(group, group_end, false, escapable, lane_counts);
      if (_mm512_testn_epi8_mask(escapable, escapable) != 0) {
        on_chunk = at_start;
        lane_counts = _mm512_setzero_si512();
        stopped = scan_group(group, group_end, true, escapable, lane_counts);
      }
      if (stopped) return true;
      sums = _mm512_add_epi64(sums, _mm512_sad_epu8(lane_counts, _mm512_setzero_si512()));
    }
    // `carry` still says whether the block's first byte is escaped.
    carry = escape_into<Avx512Search>(block, chunks, carry);
    newlines += chunks * chunk_bytes - lane_sum(sums);
    return false;
  }
};

}  // namespace quillmark

#endif

#endif
