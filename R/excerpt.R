# The text around a brace that a check found, read back from the file: a
# person sees the fault in the report's own words, not only its line and
# column. RTF writers put a whole table row or picture on one line, so a line
# can be far longer than anything worth showing, and the file is read in
# blocks, never whole.

# How many characters an excerpt shows at most, cut signs included.
excerpt_width <- 70L
# What stands where the line goes on beyond the excerpt.
cut_sign <- "..."
# Bytes read at a time while looking for the line.
excerpt_block_bytes <- 2^20

# The brace that decides each status with an excerpt: the stray closing
# brace (4) or the innermost brace left open (5, 6).
excerpt_braces <- c("4" = "}", "5" = "{", "6" = "{")

# The excerpt of a check's deciding brace, and where the brace stands in it,
# 1-based as R counts characters: NA for a status without one, and where
# `file` is no longer the regular file whose identity was `before` (taken
# just before the check) or changes while it is read again.
excerpt_of_finding <- function(file, before, status, line, column) {
  brace <- excerpt_braces[as.character(status)]
  near <- if (!is.na(brace)) reread(file, before, function(con) read_near_brace(con, line, column, charToRaw(brace)))
  excerpt_or_na(near)
}

# The excerpt of a window that read_near_brace() gave, NA where it gave none.
excerpt_or_na <- function(near) {
  if (is.null(near)) list(text = NA_character_, at = NA_integer_) else format_excerpt(near)
}

# The bytes of the line around the byte at `line` and `column` of what `con`
# reads, which must be `brace`: up to `excerpt_width` on each side, and
# whether the line goes on beyond them. NULL when the file no longer holds
# that brace there (it was changed or cut short since the check).
read_near_brace <- function(con, line, column, brace) {
  newline <- as.raw(10L)
  next_line <- 1      # the line of the next byte read
  offset <- 0         # of the next byte read, from the start of the file
  start <- if (line == 1) 0 else NA_real_  # where the brace's line begins
  before <- raw()     # the bytes just before `offset`, up to a window's width
  repeat {
    block <- readBin(con, "raw", excerpt_block_bytes)
    if (length(block) == 0L) {
      return(NULL)
    }
    feeds <- grepRaw(newline, block, fixed = TRUE, all = TRUE)
    if (is.na(start)) {
      needed <- line - next_line
      if (length(feeds) < needed) {
        next_line <- next_line + length(feeds)
        before <- tail_bytes(before, block)
        offset <- offset + length(block)
        next
      }
      start <- offset + feeds[needed]
      feeds <- feeds[-seq_len(needed)]
      next_line <- line
    }
    brace_at <- start + column - 1
    # A line feed before the brace's column: the line is shorter now.
    if (length(feeds) > 0L && offset + feeds[1L] - 1 < brace_at) {
      return(NULL)
    }
    if (brace_at < offset + length(block)) break
    before <- tail_bytes(before, block)
    offset <- offset + length(block)
  }

  # The window: `before` and the block, and the bytes after the block that
  # the right side needs.
  bytes <- c(before, block)
  first <- offset - length(before)  # the offset of bytes[1]
  index <- brace_at - first + 1
  if (bytes[index] != brace) {
    return(NULL)
  }
  left_from <- max(start, brace_at - excerpt_width)
  left <- bytes[seq.int(left_from - first + 1, length.out = brace_at - left_from)]
  right <- bytes[seq.int(index + 1, length.out = min(excerpt_width, length(bytes) - index))]
  if (length(right) < excerpt_width) right <- c(right, readBin(con, "raw", excerpt_width - length(right)))
  line_end <- match(newline, right)
  right_cut <- is.na(line_end) && length(right) == excerpt_width
  if (!is.na(line_end)) right <- right[seq_len(line_end - 1L)]
  list(left = left, brace = brace, right = right, left_cut = left_from > start, right_cut = right_cut)
}

# The last bytes of `before` and `block` together, as many as a window needs.
tail_bytes <- function(before, block) {
  bytes <- if (length(block) >= excerpt_width) block else c(before, block)
  bytes[seq.int(max(1L, length(bytes) - excerpt_width + 1L), length(bytes))]
}

# Each byte as it is shown: printable ASCII as itself, every other byte as
# its value in hex, as in <0d>. A '<' that would read as such a value (it
# stands before two hex digits and a '>') is shown as <3c>, so that every
# <hh> in an excerpt is one byte.
show_bytes <- function(bytes) {
  codes <- as.integer(bytes)
  shown <- rawToChar(bytes, multiple = TRUE)
  hidden <- codes < 0x20L | codes > 0x7eL
  shown[hidden] <- sprintf("<%02x>", codes[hidden])
  # The code k places on, NA past the end.
  after <- function(k) codes[seq_along(codes) + k]
  lookalike <- codes == 0x3cL & is_hex_digit(after(1L)) & is_hex_digit(after(2L)) & after(3L) %in% 0x3eL
  shown[lookalike] <- "<3c>"
  shown
}

is_hex_digit <- function(codes) {
  !is.na(codes) & ((codes >= 0x30L & codes <= 0x39L) | (codes >= 0x41L & codes <= 0x46L) |
    (codes >= 0x61L & codes <= 0x66L))
}

# The excerpt's text, as close to centred on the brace as the line allows,
# and where the brace stands in it.
format_excerpt <- function(near) {
  # A '<' next to the window's edge is judged by the bytes that follow it
  # on the line, shown or not.
  shown <- show_bytes(c(near$left, near$brace, near$right))
  left <- nchar(rev(shown[seq_along(near$left)]))
  right <- nchar(shown[seq.int(length(near$left) + 2L, length.out = length(near$right))])
  budget <- excerpt_width - 1L
  fits_whole <- !near$left_cut && !near$right_cut && sum(left) + sum(right) <= budget
  if (!fits_whole) budget <- budget - 2L * nchar(cut_sign)
  taken <- take_in_turn(left, right, c(0L, 0L), budget)
  # A side shown whole needs no cut sign: its room goes to the other side.
  whole <- c(!near$left_cut && taken[1] == length(left), !near$right_cut && taken[2] == length(right))
  if (!fits_whole && sum(whole) == 1L) {
    taken <- take_in_turn(left, right, taken, budget - sum(left[seq_len(taken[1])]) -
                            sum(right[seq_len(taken[2])]) + nchar(cut_sign))
  }
  signs <- ifelse(c(near$left_cut, near$right_cut) | taken < c(length(left), length(right)), cut_sign, "")
  shown_left <- shown[seq.int(length(near$left) - taken[1] + 1L, length.out = taken[1])]
  shown_right <- shown[seq.int(length(near$left) + 2L, length.out = taken[2])]
  before <- paste0(signs[1], paste(shown_left, collapse = ""))
  text <- paste0(before, show_bytes(near$brace), paste(shown_right, collapse = ""), signs[2])
  list(text = text, at = nchar(before) + 1L)
}

# How many more characters of each side fit into `budget`, nearest first,
# one from each side in turn: `left` and `right` are the widths of each
# side's shown bytes, nearest the brace first, and `taken` the counts so far.
take_in_turn <- function(left, right, taken, budget) {
  sides <- list(left, right)
  repeat {
    grew <- FALSE
    for (side in 1:2) {
      widths <- sides[[side]]
      if (taken[side] < length(widths) && widths[taken[side] + 1L] <= budget) {
        taken[side] <- taken[side] + 1L
        budget <- budget - widths[taken[side]]
        grew <- TRUE
      }
    }
    if (!grew) {
      return(taken)
    }
  }
}

# The excerpt with a caret under its brace, each line indented by `indent`.
excerpt_lines <- function(text, at, indent = "    ") {
  c(paste0(indent, text), paste0(indent, strrep(" ", at - 1L), "^"))
}
