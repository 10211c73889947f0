// Where a byte of a block stands: its line and column, from the line feeds
// before it.
#ifndef QUILLMARK_POSITIONS_H
#define QUILLMARK_POSITIONS_H

#include <cstddef>
#include <cstdint>

#include "bits.h"

namespace quillmark {

// Positions are byte offsets from the start of the file. A column is the
// distance from the line feed before the byte; line 1 behaves as if one stood
// at offset -1.
struct LineColumn {
  long long line;
  long long column;
};

// Where the block and the lines before it stand.
struct BlockPlace {
  const unsigned char *bytes;
  std::int64_t offset;        // of the block's first byte
  std::int64_t line;          // of the block's first byte
  std::int64_t last_newline;  // offset of the last line feed before the block
};

// The line feeds of chunks [from, to) of the block.
template <typename Search>
inline std::int64_t newlines_in(const BlockPlace &block, std::size_t from, std::size_t to) {
  return from < to ? static_cast<std::int64_t>(Search::count_newlines(block.bytes + from * chunk_bytes, to - from)) : 0;
}

// The offset of the last line feed in chunks [lowest, chunk) of the block,
// or `otherwise` when they hold none.
template <typename Search>
inline std::int64_t last_newline_before(const BlockPlace &block, std::size_t chunk, std::size_t lowest,
                                        std::int64_t otherwise) {
  while (chunk > lowest) {
    --chunk;
    const std::uint64_t newline = Search::byte_bits(block.bytes + chunk * chunk_bytes, '\n');
    if (newline != 0) return block.offset + static_cast<std::int64_t>(chunk * chunk_bytes + highest_bit(newline));
  }
  return otherwise;
}

// The line and column of byte `at` of the block, from the line of its chunk's
// first byte and the last line feed before its chunk.
template <typename Search>
inline LineColumn place_in_chunk(const BlockPlace &block, std::size_t at, std::int64_t chunk_line,
                                 std::int64_t newline_before_chunk) {
  const std::size_t chunk = at / chunk_bytes;
  const std::uint64_t below =
      Search::byte_bits(block.bytes + chunk * chunk_bytes, '\n') & ((std::uint64_t{1} << (at % chunk_bytes)) - 1);
  const std::int64_t chunk_offset = block.offset + static_cast<std::int64_t>(chunk * chunk_bytes);
  const std::int64_t line_start = below != 0 ? chunk_offset + highest_bit(below) : newline_before_chunk;
  return {chunk_line + count_bits(below), block.offset + static_cast<std::int64_t>(at) - line_start};
}

// The same counted afresh: only for the braces that are reported, at most two
// a file.
template <typename Search>
inline LineColumn locate(const BlockPlace &block, std::size_t at) {
  const std::size_t chunk = at / chunk_bytes;
  return place_in_chunk<Search>(block, at, block.line + newlines_in<Search>(block, 0, chunk),
                                last_newline_before<Search>(block, chunk, 0, block.last_newline));
}

}  // namespace quillmark

#endif
