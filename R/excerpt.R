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

# The excerpts of each row: a list of the texts (NA where there is none) and
# where the deciding brace stands in each, 1-based as R counts characters.
# `files` are the paths as the routine was given them.
excerpts_of <- function(files, status, line, column) {
  text <- rep(NA_character_, length(files))
  at <- rep(NA_integer_, length(files))
  for (i in which(status %in% as.integer(names(excerpt_braces)))) {
    brace <- excerpt_braces[[as.character(status[i])]]
    near <- read_near_brace(files[i], line[i], column[i], charToRaw(brace))
    if (is.null(near)) next
    excerpt <- format_excerpt(near)
    text[i] <- excerpt$text
    at[i] <- excerpt$at
  }
  list(text = text, at = at)
}

# The bytes of the line around the byte at `line` and `column`, which must
# be `brace`: up to `excerpt_width` on each side, and whether the line goes on
# beyond them. NULL when the file no longer holds that brace there (it was
# changed or cut short since the check) or cannot be read.
read_near_brace <- function(file, line, column, brace) {
  # file() reads the process's standard input for this one name.
  if (identical(file, "stdin")) file <- file.path(".", file)
  con <- tryCatch(suppressWarnings(file(file, open = "rb")), error = function(e) NULL)
  if (is.null(con)) {
    return(NULL)
  }
  on.exit(close(con), add = TRUE)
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
  left <- bytes[seq_len(index - 1)]
  left <- left[seq.int(left_from - first + 1, length.out = brace_at - left_from)]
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
  following <- vapply(seq_along(codes), function(i) {
    rest <- codes[seq.int(i + 1L, length.out = 3L)]
    length(rest) == 3L && all(is_hex_digit(rest[1:2])) && rest[3] == 0x3eL
  }, logical(1))
  lookalike <- codes == 0x3cL & following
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
  left <- rev(shown[seq_along(near$left)])
  right <- shown[seq.int(length(near$left) + 2L, length.out = length(near$right))]
  width <- function(pieces) sum(nchar(pieces))
  budget <- excerpt_width - 1L
  if (near$left_cut || near$right_cut || width(left) + width(right) > budget) {
    budget <- budget - 2L * nchar(cut_sign)
  }
  # One byte from each side in turn, while it fits. A side shown whole
  # needs no cut sign, and the room kept for one goes to the other side.
  taken_left <- 0L
  taken_right <- 0L
  signs_returned <- FALSE
  repeat {
    grew <- FALSE
    if (taken_left < length(left) && nchar(left[taken_left + 1L]) <= budget) {
      taken_left <- taken_left + 1L
      budget <- budget - nchar(left[taken_left])
      grew <- TRUE
    }
    if (taken_right < length(right) && nchar(right[taken_right + 1L]) <= budget) {
      taken_right <- taken_right + 1L
      budget <- budget - nchar(right[taken_right])
      grew <- TRUE
    }
    if (grew) next
    left_whole <- !near$left_cut && taken_left == length(left)
    right_whole <- !near$right_cut && taken_right == length(right)
    if (signs_returned || !(left_whole || right_whole) || (left_whole && right_whole)) break
    budget <- budget + nchar(cut_sign)
    signs_returned <- TRUE
  }
  left_sign <- if (near$left_cut || taken_left < length(left)) cut_sign else ""
  right_sign <- if (near$right_cut || taken_right < length(right)) cut_sign else ""
  before <- paste0(left_sign, paste(rev(left[seq_len(taken_left)]), collapse = ""))
  text <- paste0(before, rawToChar(near$brace), paste(right[seq_len(taken_right)], collapse = ""), right_sign)
  list(text = text, at = nchar(before) + 1L)
}

# The excerpt with a caret under its brace, each line indented by `indent`.
excerpt_lines <- function(text, at, indent = "    ") {
  c(paste0(indent, text), paste0(indent, strrep(" ", at - 1L), "^"))
}
