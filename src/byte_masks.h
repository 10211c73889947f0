// The fast search for the bytes that matter to the brace check.
//
// A chunk of 64 bytes is turned into four bit masks, bit i standing for byte i:
// opening braces, closing braces, backslashes and line feeds. Every other byte
// is ordinary text, so the checker only ever looks at the set bits. x86-64
// always has SSE2 (AVX2 is taken where the processor has it) and 64-bit ARM
// always has NEON; every other target uses the portable loop, which is also
// compiled everywhere as the reference. Defining QUILLMARK_PORTABLE builds the
// portable loop alone.
#ifndef QUILLMARK_BYTE_MASKS_H
#define QUILLMARK_BYTE_MASKS_H

#include <cstddef>
#include <cstdint>

#if defined(QUILLMARK_PORTABLE)
#elif defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILLMARK_SIMD_SSE2 1
// Not on Windows, where the compiler does not align the stack for 32-byte
// vectors.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define QUILLMARK_SIMD_AVX2 1
#endif
#elif defined(__aarch64__) || defined(_M_ARM64)
#include <arm_neon.h>
#define QUILLMARK_SIMD_NEON 1
#endif

namespace quillmark {

constexpr unsigned chunk_bytes = 64;

struct ByteMasks {
  std::uint64_t open;
  std::uint64_t close;
  std::uint64_t backslash;
  std::uint64_t newline;
  std::uint64_t newline_count;  // of `newline`, counted where the search has an instruction for it
};

// Fills masks[0 .. chunks - 1] for the 64-byte chunks of `block`.
using classify_block = void (*)(const unsigned char *block, std::size_t chunks, ByteMasks *masks);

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

// One byte at a time: the reference that the vector paths must match.
inline void classify_scalar(const unsigned char *block, std::size_t chunks, ByteMasks *masks) {
  for (std::size_t c = 0; c < chunks; ++c) {
    ByteMasks found{0, 0, 0, 0, 0};
    const unsigned char *chunk = block + c * chunk_bytes;
    for (unsigned i = 0; i < chunk_bytes; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      switch (chunk[i]) {
        case '{': found.open |= bit; break;
        case '}': found.close |= bit; break;
        case '\\': found.backslash |= bit; break;
        case '\n': found.newline |= bit; break;
        default: break;
      }
    }
    found.newline_count = count_bits(found.newline);
    masks[c] = found;
  }
}

// The vector paths first ask whether a chunk holds any brace or backslash at
// all: text without them (picture data, runs of plain words) needs only its
// line feeds found.

#if defined(QUILLMARK_SIMD_SSE2)

// Written out lane by lane: the compiler does not unroll such loops at -O2.
inline std::uint64_t sse2_bits(const __m128i (&lanes)[4], char wanted) {
  const __m128i needle = _mm_set1_epi8(wanted);
  const auto lane0 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes[0], needle)));
  const auto lane1 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes[1], needle)));
  const auto lane2 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes[2], needle)));
  const auto lane3 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes[3], needle)));
  return std::uint64_t{lane0} | std::uint64_t{lane1} << 16 | std::uint64_t{lane2} << 32 | std::uint64_t{lane3} << 48;
}

inline __m128i sse2_specials(__m128i bytes) {
  const __m128i braces = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('{')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('}')));
  return _mm_or_si128(braces, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
}

inline void classify_vector(const unsigned char *block, std::size_t chunks, ByteMasks *masks) {
  for (std::size_t c = 0; c < chunks; ++c) {
    const unsigned char *at = block + c * chunk_bytes;
    const __m128i lanes[4] = {_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 32)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 48))};
    const __m128i specials = _mm_or_si128(_mm_or_si128(sse2_specials(lanes[0]), sse2_specials(lanes[1])),
                                          _mm_or_si128(sse2_specials(lanes[2]), sse2_specials(lanes[3])));
    const std::uint64_t newline = sse2_bits(lanes, '\n');
    if (_mm_movemask_epi8(specials) == 0) {
      masks[c] = {0, 0, 0, newline, count_bits(newline)};
    } else {
      masks[c] = {sse2_bits(lanes, '{'), sse2_bits(lanes, '}'), sse2_bits(lanes, '\\'), newline, count_bits(newline)};
    }
  }
}

#if defined(QUILLMARK_SIMD_AVX2)

__attribute__((target("avx2,popcnt"))) inline std::uint64_t avx2_bits(__m256i low, __m256i high, char wanted) {
  const __m256i needle = _mm256_set1_epi8(wanted);
  const auto low_hits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, needle)));
  const auto high_hits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, needle)));
  return std::uint64_t{low_hits} | std::uint64_t{high_hits} << 32;
}

__attribute__((target("avx2,popcnt"))) inline __m256i avx2_specials(__m256i bytes) {
  const __m256i braces =
      _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('{')), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('}')));
  return _mm256_or_si256(braces, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\\')));
}

__attribute__((target("avx2,popcnt"))) inline void classify_avx2(const unsigned char *block, std::size_t chunks,
                                                           ByteMasks *masks) {
  for (std::size_t c = 0; c < chunks; ++c) {
    const unsigned char *at = block + c * chunk_bytes;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32));
    const __m256i specials = _mm256_or_si256(avx2_specials(low), avx2_specials(high));
    const std::uint64_t newline = avx2_bits(low, high, '\n');
    const auto count = static_cast<std::uint64_t>(_mm_popcnt_u64(newline));
    if (_mm256_testz_si256(specials, specials) != 0) {
      masks[c] = {0, 0, 0, newline, count};
    } else {
      masks[c] = {avx2_bits(low, high, '{'), avx2_bits(low, high, '}'), avx2_bits(low, high, '\\'), newline, count};
    }
  }
}

// The AVX2 search also counts line feeds with POPCNT.
inline bool has_avx2() { return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0; }

#endif

#elif defined(QUILLMARK_SIMD_NEON)

// NEON has no movemask: weight each matching lane by its bit within the byte,
// then three rounds of pairwise addition fold 64 lanes into 64 bits.
inline std::uint64_t neon_bits(const uint8x16_t (&lanes)[4], unsigned char wanted) {
  static constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weight = vld1q_u8(weights);
  const uint8x16_t needle = vdupq_n_u8(wanted);
  const uint8x16_t w0 = vandq_u8(vceqq_u8(lanes[0], needle), weight);
  const uint8x16_t w1 = vandq_u8(vceqq_u8(lanes[1], needle), weight);
  const uint8x16_t w2 = vandq_u8(vceqq_u8(lanes[2], needle), weight);
  const uint8x16_t w3 = vandq_u8(vceqq_u8(lanes[3], needle), weight);
  uint8x16_t folded = vpaddq_u8(vpaddq_u8(w0, w1), vpaddq_u8(w2, w3));
  folded = vpaddq_u8(folded, folded);
  return vgetq_lane_u64(vreinterpretq_u64_u8(folded), 0);
}

inline uint8x16_t neon_specials(uint8x16_t bytes) {
  const uint8x16_t braces = vorrq_u8(vceqq_u8(bytes, vdupq_n_u8('{')), vceqq_u8(bytes, vdupq_n_u8('}')));
  return vorrq_u8(braces, vceqq_u8(bytes, vdupq_n_u8('\\')));
}

inline void classify_vector(const unsigned char *block, std::size_t chunks, ByteMasks *masks) {
  for (std::size_t c = 0; c < chunks; ++c) {
    const unsigned char *at = block + c * chunk_bytes;
    const uint8x16_t lanes[4] = {vld1q_u8(at), vld1q_u8(at + 16), vld1q_u8(at + 32), vld1q_u8(at + 48)};
    const uint8x16_t specials = vorrq_u8(vorrq_u8(neon_specials(lanes[0]), neon_specials(lanes[1])),
                                         vorrq_u8(neon_specials(lanes[2]), neon_specials(lanes[3])));
    const std::uint64_t newline = neon_bits(lanes, '\n');
    if (vmaxvq_u8(specials) == 0) {
      masks[c] = {0, 0, 0, newline, count_bits(newline)};
    } else {
      masks[c] = {neon_bits(lanes, '{'), neon_bits(lanes, '}'), neon_bits(lanes, '\\'), newline, count_bits(newline)};
    }
  }
}

#else

inline void classify_vector(const unsigned char *block, std::size_t chunks, ByteMasks *masks) {
  classify_scalar(block, chunks, masks);
}

#endif

// The fastest search this processor offers.
inline classify_block best_classifier() {
#if defined(QUILLMARK_SIMD_AVX2)
  if (has_avx2()) return classify_avx2;
#endif
  return classify_vector;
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

}  // namespace quillmark

#endif
