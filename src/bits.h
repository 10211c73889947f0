// Chunks of 64 bytes and the bit masks that stand for them: bit i for byte i.
#ifndef QUILLMARK_BITS_H
#define QUILLMARK_BITS_H

#include <cstddef>
#include <cstdint>

namespace quillmark {

constexpr unsigned chunk_bytes = 64;
// The vector searches take two or four chunks at a time: a block holds a
// multiple of four chunks, its end padded with bytes that match nothing.
constexpr unsigned pair_bytes = 2 * chunk_bytes;
constexpr unsigned quad_bytes = 4 * chunk_bytes;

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

// The line feeds of a run of chunks, one chunk at a time, for the searches
// without a vector count of their own.
template <typename Search>
inline std::uint64_t count_newlines_by_chunk(const unsigned char *chunk, std::size_t chunks) {
  std::uint64_t counted = 0;
  for (std::size_t c = 0; c < chunks; ++c) counted += count_bits(Search::byte_bits(chunk + c * chunk_bytes, '\n'));
  return counted;
}

}  // namespace quillmark

#endif
