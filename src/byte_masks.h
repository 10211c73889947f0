// The fast search for the bytes that matter to the brace check.
//
// A chunk of 64 bytes is turned into four bit masks, bit i standing for byte i:
// opening braces, closing braces, backslashes and line feeds. Every other byte
// is ordinary text, so the checker only ever looks at the set bits. x86-64
// always has SSE2 and 64-bit ARM always has NEON; every other target uses the
// portable loop, which is also compiled everywhere as the reference.
// Defining QUILLMARK_PORTABLE builds the portable loop alone.
#ifndef QUILLMARK_BYTE_MASKS_H
#define QUILLMARK_BYTE_MASKS_H

#include <cstdint>

#if defined(QUILLMARK_PORTABLE)
#elif defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILLMARK_SIMD_SSE2 1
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
};

inline unsigned lowest_bit(std::uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }
inline unsigned highest_bit(std::uint64_t bits) { return 63U - static_cast<unsigned>(__builtin_clzll(bits)); }
inline unsigned count_bits(std::uint64_t bits) { return static_cast<unsigned>(__builtin_popcountll(bits)); }

// One byte at a time: the reference that the vector paths must match.
inline ByteMasks classify_scalar(const unsigned char *chunk) {
  ByteMasks masks{0, 0, 0, 0};
  for (unsigned i = 0; i < chunk_bytes; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (chunk[i]) {
      case '{': masks.open |= bit; break;
      case '}': masks.close |= bit; break;
      case '\\': masks.backslash |= bit; break;
      case '\n': masks.newline |= bit; break;
      default: break;
    }
  }
  return masks;
}

#if defined(QUILLMARK_SIMD_SSE2)

inline std::uint64_t sse2_mask(const __m128i (&lanes)[4], char wanted) {
  const __m128i needle = _mm_set1_epi8(wanted);
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes[i], needle)));
    mask |= static_cast<std::uint64_t>(hits) << (16U * i);
  }
  return mask;
}

inline ByteMasks classify_vector(const unsigned char *chunk) {
  const __m128i lanes[4] = {
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(chunk)),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(chunk + 16)),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(chunk + 32)),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(chunk + 48))};
  return {sse2_mask(lanes, '{'), sse2_mask(lanes, '}'), sse2_mask(lanes, '\\'), sse2_mask(lanes, '\n')};
}

#elif defined(QUILLMARK_SIMD_NEON)

// NEON has no movemask: weight each matching lane by its bit within the byte,
// then three rounds of pairwise addition fold 64 lanes into 64 bits.
inline std::uint64_t neon_mask(const uint8x16_t (&lanes)[4], unsigned char wanted) {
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

inline ByteMasks classify_vector(const unsigned char *chunk) {
  const uint8x16_t lanes[4] = {vld1q_u8(chunk), vld1q_u8(chunk + 16), vld1q_u8(chunk + 32), vld1q_u8(chunk + 48)};
  return {neon_mask(lanes, '{'), neon_mask(lanes, '}'), neon_mask(lanes, '\\'), neon_mask(lanes, '\n')};
}

#else

inline ByteMasks classify_vector(const unsigned char *chunk) { return classify_scalar(chunk); }

#endif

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
