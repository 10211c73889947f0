// The fast search for the bytes that matter to the brace check.
//
// A block is searched 64 bytes (a chunk) at a time. For each chunk that holds
// a brace, the search drops the braces that a backslash escapes and hands the
// checker two bit masks, bit i standing for byte i: the braces and the
// opening braces. Line feeds are only counted on the way; where the checker
// needs to know where they stand, it asks for one chunk's line feeds with
// `byte_bits`. Every other byte is ordinary text. Picture data and plain
// words, which hold no byte from '{' up, cost the vector searches one test
// and a line-feed count per pair of chunks.
//
// x86-64 always has SSE2 (AVX2 is taken where the processor has it, and BMI2
// bit moves with SSE2 elsewhere) and 64-bit ARM always has NEON; every other
// target uses the portable search, which is also compiled everywhere as the
// reference. Defining QUILLMARK_PORTABLE builds the portable search alone.
#ifndef QUILLMARK_BYTE_MASKS_H
#define QUILLMARK_BYTE_MASKS_H

#include <cstddef>
#include <cstdint>

#if defined(QUILLMARK_PORTABLE)
#elif defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILLMARK_SIMD_SSE2 1
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The SSE2 search with the checker's bit moves done by BMI2.
#define QUILLMARK_SIMD_BMI2 1
#define QUILLMARK_BMI2_TARGET __attribute__((target("popcnt,bmi,bmi2")))
// Not on Windows, where the compiler does not align the stack for 32-byte
// vectors.
#if !defined(_WIN32)
#define QUILLMARK_SIMD_AVX2 1
// What the AVX2 search and the checker built around it may use.
#define QUILLMARK_AVX2_TARGET __attribute__((target("avx2,popcnt,bmi,bmi2")))
#endif
#endif
#elif defined(__aarch64__) || defined(_M_ARM64)
#include <arm_neon.h>
#define QUILLMARK_SIMD_NEON 1
#endif

namespace quillmark {

constexpr unsigned chunk_bytes = 64;
// The vector searches take two chunks at a time: a block holds an even
// number of chunks, its end padded with bytes that match nothing.
constexpr unsigned pair_bytes = 2 * chunk_bytes;

inline unsigned lowest_bit(std::uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }
inline unsigned highest_bit(std::uint64_t bits) { return 63U - static_cast<unsigned>(__builtin_clzll(bits)); }

// Baseline x86-64 has no population-count instruction, and the compiler's
// fallback is a library call: count with shifts and masks instead.
inline unsigned count_bits(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ULL;
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<unsigned>((bits * 0x0101010101010101ULL) >> 56);
}

// A backslash escapes the one byte after it, so a byte is escaped exactly when
// it follows an odd run of backslashes. `carry` is 1 when the first byte of
// this chunk is escaped by a run that ended the previous chunk; on return it
// says the same of the next chunk.
inline std::uint64_t escaped_bytes(std::uint64_t backslash, std::uint64_t &carry) {
  constexpr std::uint64_t even_bits = 0x5555555555555555ULL;
  const std::uint64_t escaped_first = carry;
  backslash &= ~escaped_first;  // an escaped backslash escapes nothing
  const std::uint64_t starts = backslash & ~(backslash << 1);
  // Adding a run's first bit to the run carries through it and lands on the
  // byte after it; the run is odd when start and landing differ in parity.
  const std::uint64_t from_even = backslash + (starts & even_bits);
  const std::uint64_t from_odd = backslash + (starts & ~even_bits);
  carry = from_odd < backslash ? 1 : 0;  // an odd run reached the last byte
  return (from_even & ~backslash & ~even_bits) | (from_odd & ~backslash & even_bits) | escaped_first;
}

// The same carry when no byte of the chunk needs to know its escape: only the
// run of backslashes that ends the chunk counts. A chunk of backslashes alone
// passes the carry on, since 64 is even.
inline std::uint64_t escape_carry_out(std::uint64_t backslash, std::uint64_t carry) {
  if (backslash == ~std::uint64_t{0}) return carry;
  return static_cast<std::uint64_t>(__builtin_clzll(~backslash)) & 1U;
}

// Bit extraction and deposit (the bits of a value at a mask's places,
// packed, and back), one bit at a time, for searches whose processor has no
// fast instruction for them: the checker then leaves them unused.
struct SlowBitMoves {
  static constexpr bool fast_deposit = false;
  static std::uint64_t extract_bits(std::uint64_t bits, std::uint64_t mask) {
    std::uint64_t out = 0;
    for (unsigned i = 0; mask != 0; mask &= mask - 1, ++i) out |= ((bits >> lowest_bit(mask)) & 1U) << i;
    return out;
  }
  static std::uint64_t deposit_bits(std::uint64_t bits, std::uint64_t mask) {
    std::uint64_t out = 0;
    for (unsigned i = 0; mask != 0; mask &= mask - 1, ++i) out |= ((bits >> i) & 1U) << lowest_bit(mask);
    return out;
  }
};

#if defined(QUILLMARK_SIMD_BMI2)

// The same in one instruction each.
struct Bmi2BitMoves {
  static constexpr bool fast_deposit = true;
  QUILLMARK_BMI2_TARGET static std::uint64_t extract_bits(std::uint64_t bits, std::uint64_t mask) {
    return _pext_u64(bits, mask);
  }
  QUILLMARK_BMI2_TARGET static std::uint64_t deposit_bits(std::uint64_t bits, std::uint64_t mask) {
    return _pdep_u64(bits, mask);
  }
};

// The checker counts with POPCNT and moves bits with BMI and BMI2 where the
// processor has them, except on AMD processors before family 19h, which run
// bit extraction and deposit as slow microcode.
inline bool has_fast_deposit() {
  const bool slow_deposit = __builtin_cpu_is("amd") != 0 &&
                            (__builtin_cpu_is("amdfam10h") != 0 || __builtin_cpu_is("amdfam15h") != 0 ||
                             __builtin_cpu_is("amdfam17h") != 0 || __builtin_cpu_is("btver1") != 0 ||
                             __builtin_cpu_is("btver2") != 0);
  return __builtin_cpu_supports("popcnt") != 0 && __builtin_cpu_supports("bmi") != 0 &&
         __builtin_cpu_supports("bmi2") != 0 && !slow_deposit;
}

#endif

// The line feeds of a run of chunks, one chunk at a time.
template <typename Search>
inline std::uint64_t count_newlines_by_chunk(const unsigned char *chunk, std::size_t chunks) {
  std::uint64_t counted = 0;
  for (std::size_t c = 0; c < chunks; ++c) counted += count_bits(Search::byte_bits(chunk + c * chunk_bytes, '\n'));
  return counted;
}

// A chunk's braces less the escaped ones, keeping the escape carry from chunk
// to chunk. Only a brace right after a backslash needs the escapes worked out.
inline std::uint64_t unescaped(std::uint64_t braces, std::uint64_t backslashes, std::uint64_t &carry) {
  if ((((backslashes << 1) | carry) & braces) != 0) return braces & ~escaped_bytes(backslashes, carry);
  carry = escape_carry_out(backslashes, carry);
  return braces;
}

// Whether the first byte of chunk `chunk` of a block is escaped: the run of
// backslashes that ends before it is odd. A run back to the block's start
// goes on with `block_carry`, the same of the block's first byte.
template <typename Search>
inline std::uint64_t escape_into(const unsigned char *block, std::size_t chunk, std::uint64_t block_carry) {
  while (chunk-- > 0) {
    const std::uint64_t backslashes = Search::byte_bits(block + chunk * chunk_bytes, '\\');
    // A chunk of backslashes alone changes nothing, since 64 is even.
    if (backslashes != ~std::uint64_t{0}) return escape_carry_out(backslashes, 0);
  }
  return block_carry;
}

// The bytes of chunk `chunk` that a backslash escapes, for a chunk where a
// brace may be escaped: the run of backslashes before the chunk is found by
// going back.
template <typename Search>
inline std::uint64_t escaped_in(const unsigned char *block, std::size_t chunk, std::uint64_t block_carry) {
  std::uint64_t carry = escape_into<Search>(block, chunk, block_carry);
  return escaped_bytes(Search::byte_bits(block + chunk * chunk_bytes, '\\'), carry);
}

// The braces of one chunk that no backslash escapes, found afresh, and the
// opening braces among them in `opens`.
template <typename Search>
inline std::uint64_t chunk_braces(const unsigned char *block, std::size_t chunk, std::uint64_t block_carry,
                                  std::uint64_t &opens) {
  const unsigned char *at = block + chunk * chunk_bytes;
  opens = Search::byte_bits(at, '{');
  std::uint64_t braces = opens | Search::byte_bits(at, '}');
  if (braces == 0) return 0;
  const std::uint64_t backslashes = Search::byte_bits(at, '\\');
  // Only a brace right after a backslash, or the chunk's first byte, can be
  // escaped.
  if ((((backslashes << 1) | 1U) & braces) != 0) {
    std::uint64_t carry = escape_into<Search>(block, chunk, block_carry);
    braces &= ~escaped_bytes(backslashes, carry);
  }
  opens &= braces;
  return braces;
}

// One byte at a time: the reference that the vector searches must match.
//
// Each search offers:
//   byte_bits(chunk, wanted)
//                        the bytes of one chunk equal to `wanted`;
//   count_newlines(chunk, chunks)
//                        how many line feeds a run of chunks holds;
//   scan(block, chunks, newlines, carry, on_chunk)
//                        calls on_chunk(chunk, braces, opens) for each chunk
//                        with a brace that no backslash escapes, in order,
//                        and stops when it returns true; returns whether it
//                        stopped. `braces` holds those braces; `opens` the
//                        opening braces among them, and maybe others. When it
//                        reaches the end it adds the block's line feeds to
//                        `newlines`. `carry` is 1 when the block's first byte
//                        is escaped, and says the same of the next block on
//                        return. The byte before the block can be read;
//   fast_deposit, extract_bits, deposit_bits
//                        from SlowBitMoves or Bmi2BitMoves: whether the
//                        checker can follow a chunk's braces without a loop.
struct PortableSearch : SlowBitMoves {

  static std::uint64_t byte_bits(const unsigned char *chunk, unsigned char wanted) {
    std::uint64_t found = 0;
    for (unsigned i = 0; i < chunk_bytes; ++i) found |= static_cast<std::uint64_t>(chunk[i] == wanted) << i;
    return found;
  }
  static std::uint64_t count_newlines(const unsigned char *chunk, std::size_t chunks) {
    return count_newlines_by_chunk<PortableSearch>(chunk, chunks);
  }

  template <typename OnChunk>
  static bool scan(const unsigned char *block, std::size_t chunks, std::uint64_t &newlines, std::uint64_t &carry,
                   OnChunk &on_chunk) {
    std::uint64_t counted = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
      const unsigned char *chunk = block + c * chunk_bytes;
      std::uint64_t open = 0;
      std::uint64_t close = 0;
      std::uint64_t backslash = 0;
      std::uint64_t newline = 0;
      for (unsigned i = 0; i < chunk_bytes; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        switch (chunk[i]) {
          case '{': open |= bit; break;
          case '}': close |= bit; break;
          case '\\': backslash |= bit; break;
          case '\n': newline |= bit; break;
          default: break;
        }
      }
      counted += count_bits(newline);
      const std::uint64_t braces = unescaped(open | close, backslash, carry);
      if (braces != 0 && on_chunk(c, braces, open)) return true;
    }
    newlines += counted;
    return false;
  }
};

#if defined(QUILLMARK_SIMD_SSE2)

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

#if defined(QUILLMARK_SIMD_AVX2)

struct Avx2Search : Bmi2BitMoves {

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
    // Hands one chunk over, if it holds a brace.
    const auto hand_over = [&](std::size_t chunk, __m256i low, __m256i high, __m256i braces_low,
                               __m256i braces_high) QUILLMARK_AVX2_TARGET {
      std::uint64_t braces = bits(braces_low, braces_high);
      if (braces == 0) return false;
      const unsigned char *at = block + chunk * chunk_bytes;
      const __m256i after_low = _mm256_and_si256(
          braces_low, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at - 1)), backslash));
      const __m256i after_high = _mm256_and_si256(
          braces_high, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 31)), backslash));
      const __m256i after = _mm256_or_si256(after_low, after_high);
      if (_mm256_testz_si256(after, after) == 0) {
        braces &= ~escaped_in<Avx2Search>(block, chunk, block_carry);
        if (braces == 0) return false;
      }
      // Bit 1 tells '{' from '}'.
      return on_chunk(chunk, braces, bits(_mm256_slli_epi16(low, 6), _mm256_slli_epi16(high, 6)));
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
        if (hand_over(c, first_low, first_high, first_braces_low, first_braces_high) ||
            hand_over(c + 1, second_low, second_high, second_braces_low, second_braces_high)) {
          return true;
        }
      }
      sums = _mm256_add_epi64(sums, _mm256_sad_epu8(lane_counts, _mm256_setzero_si256()));
    }
    carry = escape_into<Avx2Search>(block, chunks, block_carry);
    newlines += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                           _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    return false;
  }
};

// The AVX2 search is taken where the processor also moves bits fast.
inline bool has_avx2() { return __builtin_cpu_supports("avx2") != 0 && has_fast_deposit(); }

#endif

#elif defined(QUILLMARK_SIMD_NEON)

struct NeonSearch : SlowBitMoves {

  // NEON has no movemask: weight each matching lane by its bit within the
  // byte, then three rounds of pairwise addition fold 64 lanes into 64 bits.
  static std::uint64_t bits(const uint8x16_t *matches) {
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
    for (std::size_t c = 0; c < chunks; c += 2) {
      uint8x16_t lanes[8];  // of both chunks
      load(block + c * chunk_bytes, lanes);
      load(block + (c + 1) * chunk_bytes, lanes + 4);
      uint8x16_t any = vdupq_n_u8(0);
      for (const uint8x16_t lane : lanes) {
        lane_counts = vsubq_u8(lane_counts, vceqq_u8(lane, newline));
        any = vorrq_u8(any, specials(lane));
      }
      if (++pairs_counted == 31) {
        counted += vaddlvq_u8(lane_counts);
        lane_counts = vdupq_n_u8(0);
        pairs_counted = 0;
      }
      if (vmaxvq_u8(any) == 0) {
        carry = 0;
        continue;
      }
      for (std::size_t half = 0; half < 2; ++half) {
        const uint8x16_t *chunk = lanes + 4 * half;
        const std::uint64_t open = bits_of(chunk, '{');
        const std::uint64_t close = bits_of(chunk, '}');
        const std::uint64_t braces = unescaped(open | close, bits_of(chunk, '\\'), carry);
        if (braces != 0 && on_chunk(c + half, braces, open)) return true;
      }
    }
    newlines += counted + vaddlvq_u8(lane_counts);
    return false;
  }
};

#endif

}  // namespace quillmark

#endif
