# Following a file's braces again from R, block by block, as the check does:
# a '{' or '}' counts unless an odd run of backslashes stands right before
# it, and a line ends at each line feed. The excerpts, the likely cause and
# the signs in the text all step through the blocks that it reads through
# the one reader of the file's opening (reader.R).

# Bytes read at a time: large enough that R's work per block is small
# beside the reading, small enough that memory stays bounded whatever the
# file's size.
block_bytes <- 2^20
# The bytes read at a time, asked once per reading. The internal option
# quillmark.block_bytes makes it small in tests, so that a small file is
# followed through many blocks.
block_size <- function() getOption("quillmark.block_bytes", block_bytes)
# Bytes of the neighbouring blocks kept with each block: the text around a
# byte is looked at no further than this, so that a byte near a block's
# edge is judged as one in its middle would be.
context_bytes <- 4096L
# Braces whose run of backslashes before them is longer than this are
# judged over the whole block at once rather than a byte back at a time.
short_run_bytes <- 64L

open_byte <- as.raw(0x7b)
close_byte <- as.raw(0x7d)
backslash_byte <- as.raw(0x5c)
feed_byte <- as.raw(0x0a)
return_byte <- as.raw(0x0d)
# Bytes that end a file without being part of its text.
blank_bytes <- as.raw(c(0x00, 0x09, 0x0a, 0x0d, 0x20))

# Where following starts: the file's first byte, at depth 0.
file_start <- list(offset = 0, line = 1, last_feed = -1, depth = 0, carry = FALSE, before = raw())

# Steps each of `consumers` through the blocks that `reader` reads: each is a
# list of `state` and `step(state, block, braces, place)`, which returns
# the state brought up to date with the block; reading stops at the end of
# the file or once every state says `done`. Returns the states.
#
# `braces` holds the block's braces that count: `at`, 1-based in the
# block; `offset`, 0-based in the file; `kind`, +1 or -1; `depth`, after
# the brace. `place` says where the block stands: its `offset`, its first
# `line`, the offset of the last line feed before it (`last_feed`), the
# depth and the backslash carry before it (`depth`, `carry`), the places
# of its line feeds (`feeds`) and of its escaped braces (`escaped_at`),
# and up to `context_bytes` of the bytes before and after it (`before`,
# `after`).
#
# Reading starts at `start` (as resume_point() gives it), and `lead` holds
# bytes already read from there. Consumers that need only the lines pass
# `with_braces = FALSE`: the blocks then come with no braces, and much
# faster.
follow_blocks <- function(reader, consumers, lead = raw(), start = file_start, with_braces = TRUE) {
  place <- start
  size <- block_size()
  block <- c(lead, read_bytes(reader, start$offset + length(lead), size - length(lead)))
  while (length(block) > 0L) {
    following <- read_bytes(reader, place$offset + length(block), size)
    braces <- if (with_braces) block_braces(block, place) else no_braces
    place$feeds <- grepRaw(feed_byte, block, fixed = TRUE, all = TRUE)
    place$escaped_at <- attr(braces, "escaped_at")
    place$after <- following[seq_len(min(length(following), context_bytes))]
    consumers <- lapply(consumers, function(consumer) {
      if (!isTRUE(consumer$state$done)) consumer$state <- consumer$step(consumer$state, block, braces, place)
      consumer
    })
    if (all(vapply(consumers, function(consumer) isTRUE(consumer$state$done), NA))) break
    place <- next_place(place, block, braces$depth, with_braces)
    block <- following
  }
  lapply(consumers, `[[`, "state")
}

# The braces of a block at `place` that count, as follow_blocks() gives
# them, with the places of the escaped ones as the attribute `escaped_at`.
block_braces <- function(block, place) {
  every_at <- brace_places(block)
  escaped <- is_escaped(block, every_at, place$carry)
  at <- every_at[!escaped]
  kind <- as.integer(block[at] == open_byte) * 2L - 1L
  braces <- data.frame(at = at, offset = place$offset + at - 1, kind = kind, depth = place$depth + cumsum(kind))
  attr(braces, "escaped_at") <- every_at[escaped]
  braces
}
no_braces <- structure(data.frame(at = integer(), offset = numeric(), kind = integer(), depth = numeric()),
                       escaped_at = integer())

# Steps `consumer` (as follow_blocks() does) through the blocks before the
# offset `end`, from the last one back to the first, until its state says
# `done`, and returns the state. `depth` and `line` are the depth and the
# line at `end`, as the check found them there. Each block's `place` is as
# follow_blocks() gives it, but for `last_feed`, which is NA where no line
# feed stands in the bytes kept before the block: with_last_feed() finds
# it. Reading back stops at the first of the braces that the consumer
# wants, so that the end of a large file is found without reading it all.
walk_back <- function(reader, end, depth, line, consumer) {
  state <- consumer$state
  after <- raw()
  size <- block_size()
  while (end > 0 && !isTRUE(state$done)) {
    start <- max(0, end - size)
    from <- max(0, start - context_bytes)
    bytes <- read_bytes(reader, from, end - from)
    before <- bytes[seq_len(start - from)]
    block <- bytes[seq.int(start - from + 1, length.out = end - start)]
    place <- list(offset = start, line = NA_real_, last_feed = NA_real_, depth = 0,
                  carry = odd_run_before(reader, from, before), before = before, after = after)
    braces <- block_braces(block, place)
    # The depth before the block is what its braces leave off the depth after it.
    if (nrow(braces) > 0L) {
      place$depth <- depth - braces$depth[nrow(braces)]
      braces$depth <- braces$depth + place$depth
    } else {
      place$depth <- depth
    }
    place$feeds <- grepRaw(feed_byte, block, fixed = TRUE, all = TRUE)
    place$escaped_at <- attr(braces, "escaped_at")
    place$line <- line - length(place$feeds)
    feeds_before <- grepRaw(feed_byte, before, fixed = TRUE, all = TRUE)
    if (length(feeds_before) > 0L) place$last_feed <- from + feeds_before[length(feeds_before)] - 1
    if (start == 0) place$last_feed <- -1
    state <- consumer$step(state, block, braces, place)
    depth <- place$depth
    line <- place$line
    after <- block[seq_len(min(length(block), context_bytes))]
    end <- start
  }
  state
}

# Whether the bytes before `offset` end in an odd run of backslashes, where
# `before` holds the bytes just before it.
odd_run_before <- function(reader, offset, before) {
  run <- 0
  repeat {
    others <- which(before != backslash_byte)
    if (length(others) > 0L) {
      return((run + length(before) - others[length(others)]) %% 2 == 1)
    }
    run <- run + length(before)
    if (offset == 0) {
      return(run %% 2 == 1)
    }
    from <- max(0, offset - context_bytes)
    before <- read_bytes(reader, from, offset - from)
    offset <- from
  }
}

# `place` with its `last_feed` found where walk_back() left it NA, reading
# back from the bytes it kept.
with_last_feed <- function(reader, place) {
  if (!is.na(place$last_feed)) {
    return(place)
  }
  end <- place$offset - length(place$before)
  size <- block_size()
  while (end > 0) {
    from <- max(0, end - size)
    feeds <- grepRaw(feed_byte, read_bytes(reader, from, end - from), fixed = TRUE, all = TRUE)
    if (length(feeds) > 0L) {
      place$last_feed <- from + feeds[length(feeds)] - 1
      return(place)
    }
    end <- from
  }
  place$last_feed <- -1
  place
}

# The place of the block after `block`, which stood at `place` and whose
# braces left the depths `depth`; without its braces followed, the depth
# after it is not known.
next_place <- function(place, block, depth, with_braces = TRUE) {
  feeds <- place$feeds
  if (length(depth) > 0L) place$depth <- depth[length(depth)]
  place$carry <- ends_in_odd_run(block, place$carry)
  if (!with_braces) place$depth <- NA_real_
  if (length(feeds) > 0L) place$last_feed <- place$offset + feeds[length(feeds)] - 1
  place$line <- place$line + length(feeds)
  place$before <- last_bytes(place$before, block, context_bytes)
  place$offset <- place$offset + length(block)
  place
}

# What follow_blocks() needs to read again from the start of the block at
# `place`: the caller seeks the connection to its offset.
resume_point <- function(place) place[c("offset", "line", "last_feed", "depth", "carry", "before")]

# The last `count` bytes of `before` and `block` together.
last_bytes <- function(before, block, count) {
  bytes <- if (length(block) >= count) block else c(before, block)
  bytes[seq.int(max(1L, length(bytes) - count + 1L), length.out = min(count, length(bytes)))]
}

# The places of the braces in `block`, escaped or not, in order.
brace_places <- function(block) {
  sort(c(grepRaw(open_byte, block, fixed = TRUE, all = TRUE), grepRaw(close_byte, block, fixed = TRUE, all = TRUE)),
       method = "radix")
}

# Whether each byte at `at` in `block` follows an odd run of backslashes,
# the run going on from the block before where `carry` says it was odd.
# Runs are short in writers' files, so each is walked back a byte at a
# time, all at once; longer ones are judged over the whole block.
is_escaped <- function(block, at, carry) {
  escaped <- at == 1L & carry
  # The braces right after a backslash, and how long each one's run is.
  walking <- which(at > 1L)
  walking <- walking[block[at[walking] - 1L] == backslash_byte]
  for (run in seq_len(short_run_bytes)) {
    if (length(walking) == 0L) {
      return(escaped)
    }
    before <- at[walking] - run - 1L
    # A run that reaches the block's first byte goes on from the block before.
    at_start <- before == 0L
    escaped[walking[at_start]] <- (run %% 2L == 1L) != carry
    more <- !at_start & block[pmax(before, 1L)] == backslash_byte
    ended <- !at_start & !more
    escaped[walking[ended]] <- run %% 2L == 1L
    walking <- walking[more]
  }
  if (length(walking) > 0L) escaped[walking] <- is_escaped_whole(block, at[walking], carry)
  escaped
}

# is_escaped() over the whole block at once, for runs of any length.
is_escaped_whole <- function(block, at, carry) {
  # The last byte before each place that is not a backslash, 0 if none.
  places <- seq_along(block)
  places[block == backslash_byte] <- 0L
  last_other <- c(0L, cummax(places))[at]
  run <- at - 1L - last_other
  (run %% 2L == 1L) != (last_other == 0L & carry)
}

# Whether the bytes after `block` follow an odd run of backslashes.
ends_in_odd_run <- function(block, carry) {
  # The run is looked for from the block's end, a context's width at a time.
  to <- length(block)
  while (to > 0L) {
    from <- max(1L, to - context_bytes + 1L)
    others <- which(block[from:to] != backslash_byte)
    if (length(others) > 0L) {
      return((length(block) - (from + others[length(others)] - 1L)) %% 2L == 1L)
    }
    to <- from - 1L
  }
  (length(block) %% 2L == 1L) != carry
}

# The place of the last byte of a block that is not a blank, NA if none:
# looked for in the block's last bytes first, since text goes on to near a
# block's end.
last_text_byte <- function(block) {
  is_text <- function(piece) which(!(piece %in% blank_bytes))
  from <- max(1L, length(block) - context_bytes + 1L)
  text <- is_text(block[from:length(block)])
  if (length(text) > 0L) {
    return(from + text[length(text)] - 1L)
  }
  text <- is_text(block)
  if (length(text) > 0L) text[length(text)] else NA_integer_
}

# The line and column of a 0-based offset in a block at `place`.
line_column <- function(block, place, offset) {
  feeds <- place$feeds
  before <- findInterval(offset - place$offset, feeds)
  last_feed <- if (before > 0L) place$offset + feeds[before] - 1 else place$last_feed
  list(line = place$line + before, column = offset - last_feed)
}

# What is known of the byte at place `j` of a block at `place`: its offset,
# line, column and value, the bytes of its line around it (`near`, for an
# excerpt) and where to read again from its block (`resume`).
byte_at <- function(block, place, j) {
  offset <- place$offset + j - 1
  position <- line_column(block, place, offset)
  around <- bytes_around(block, place, j, excerpt_width + 1L)
  near <- near_in_window(around$window, around$i, around$i - position$column + 1)
  list(offset = offset, line = position$line, column = position$column, byte = around$window[around$i], near = near,
       resume = resume_point(place))
}

# Up to `width` bytes on each side of place `j` of a block, taken from the
# neighbouring blocks where they go on: the window and `j`'s place in it.
bytes_around <- function(block, place, j, width) {
  from <- j - width
  to <- j + width
  before <- if (from < 1L) last_bytes(raw(), place$before, 1L - from) else raw()
  after <- if (to > length(block)) place$after[seq_len(min(length(place$after), to - length(block)))] else raw()
  kept <- seq.int(max(1L, from), min(length(block), to))
  list(window = c(before, block[kept], after), i = j - max(1L, from) + 1L + length(before))
}

# The bytes of the line around place `i` of `window`, whose line begins at
# place `line_start` (below 1 where it begins before the window): up to
# `excerpt_width` on each side, and whether the line goes on beyond them.
near_in_window <- function(window, i, line_start) {
  left_from <- max(line_start, i - excerpt_width, 1L)
  left <- window[seq.int(left_from, length.out = i - left_from)]
  right <- window[seq.int(i + 1L, length.out = min(excerpt_width, length(window) - i))]
  line_end <- match(feed_byte, right)
  right_cut <- is.na(line_end) && length(right) == excerpt_width
  if (!is.na(line_end)) right <- right[seq_len(line_end - 1L)]
  list(left = left, brace = window[i], right = right, left_cut = left_from > line_start, right_cut = right_cut)
}
