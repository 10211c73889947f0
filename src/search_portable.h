// The search one byte at a time: the reference that the vector searches
// must match, and the search of every processor without one of them.
//
// A block is searched 64 bytes (a chunk) at a time. For each chunk that holds
// a brace, a search drops the braces that a backslash escapes and hands the
// checker two bit masks, bit i standing for byte i: the braces and the
// opening braces. Line feeds are only counted on the way; where the checker
// needs to know where they stand, it asks for one chunk's line feeds with
// `byte_bits`. Every other byte is ordinary text.
#ifndef QUILLMARK_SEARCH_PORTABLE_H
#define QUILLMARK_SEARCH_PORTABLE_H

#include <cstddef>
#include <cstdint>

#include "bit_moves.h"
#include "bits.h"
#include "escapes.h"
#include "targets.h"

namespace quillmark {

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

}  // namespace quillmark

#endif
