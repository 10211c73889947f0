// The escape rule: a backslash escapes the one byte after it, so a brace
// counts unless it follows an odd run of backslashes. A line feed between
// them ends the run like any other byte.
#ifndef QUILLMARK_ESCAPES_H
#define QUILLMARK_ESCAPES_H

#include <cstddef>
#include <cstdint>

#include "bits.h"

namespace quillmark {

// The bytes of a chunk that a backslash escapes, given its backslashes.
// `carry` is 1 when the first byte of this chunk is escaped by a run that
// ended the previous chunk; on return it says the same of the next chunk.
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

}  // namespace quillmark

#endif
