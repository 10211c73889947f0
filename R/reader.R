# One opening of a file after its check, and the one way its bytes are
# read: every rule reads through the reader it is handed, by offset, and
# the reader reads the file in blocks that stand at multiples of the block
# size, keeping the last few it used. The end of a failing file, which the
# walk back, the search for a sign, the shift measure and the warnings all
# read, then comes from the file once, and memory stays bounded whatever
# the file's size.

# Blocks kept at once: every block of a failing file of this many blocks is
# read from the file once.
reader_blocks_kept <- 8L

# A reader of `con`, a connection opened for reading as bytes. It is an
# environment, so that what one rule reads stays kept for the next. `size`
# is the file's size when it was opened; `reads` counts the blocks read
# from the file.
new_reader <- function(con) {
  reader <- new.env(parent = emptyenv())
  seek(con, 0, origin = "end", rw = "read")
  reader$size <- seek(con, rw = "read")
  reader$con <- con
  reader$block <- block_size()
  reader$kept <- list()
  reader$number <- numeric()
  reader$used <- numeric()
  reader$uses <- 0
  reader$reads <- 0
  reader
}

# Up to `count` bytes from the 0-based offset `from`: fewer where the file
# ends first. Nothing past the size it had when opened is read: a file that
# has grown since is no longer the one checked, as its identity then says.
read_bytes <- function(reader, from, count) {
  count <- min(count, reader$size - from)
  if (count <= 0) {
    return(raw())
  }
  first <- from %/% reader$block
  skip <- from - first * reader$block
  pieces <- list()
  left <- count
  for (k in seq(first, (from + count - 1) %/% reader$block)) {
    block <- reader_block(reader, k)
    take <- min(length(block) - skip, left)
    if (take <= 0) break
    # Only the bytes wanted of each block are copied.
    pieces[[length(pieces) + 1L]] <- if (skip == 0 && take == length(block)) block else block[(skip + 1):(skip + take)]
    left <- left - take
    skip <- 0
    if (length(block) < reader$block) break
  }
  # No piece at all where the file has shrunk since it was opened.
  if (length(pieces) == 1L) pieces[[1L]] else as.raw(unlist(pieces, use.names = FALSE))
}

# Block `k` (from 0) of the file: one kept, or read now in the place of the
# one least recently used.
reader_block <- function(reader, k) {
  reader$uses <- reader$uses + 1
  slot <- match(k, reader$number)
  if (is.na(slot)) {
    seek(reader$con, k * reader$block, rw = "read")
    bytes <- readBin(reader$con, "raw", reader$block)
    reader$reads <- reader$reads + 1
    slot <- if (length(reader$kept) < reader_blocks_kept) length(reader$kept) + 1L else which.min(reader$used)
    reader$kept[[slot]] <- bytes
    reader$number[slot] <- k
  }
  reader$used[slot] <- reader$uses
  reader$kept[[slot]]
}
