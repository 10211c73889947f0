# The text around a brace that a check found, read back from the file: a
# person sees the fault in the report's own words, not only its line and
# column. RTF writers put a whole table row or picture on one line, so a line
# can be far longer than anything worth showing, and the file is read in
# blocks, never whole.

# How many characters an excerpt shows at most, cut signs included.
excerpt_width <- 70L
# What stands where the line goes on beyond the excerpt.
cut_sign <- "..."

# The excerpt of a window that byte_at() gave, NA where there is none.
excerpt_or_na <- function(near) {
  if (is.null(near)) list(text = NA_character_, at = NA_integer_) else format_excerpt(near)
}

# Follows a file's blocks to the byte at `line` and `column`, which must be
# `brace`: what is known of it (`found`, as byte_at() gives it, with the
# bytes of its line around it as `near`). `found` stays NULL when the file
# no longer holds that brace there (it was changed or cut short since the
# check). It needs the lines only, not the braces.
excerpt_scan <- function(line, column, brace) {
  list(state = list(line = line, column = column, brace = brace, found = NULL, done = FALSE), step = excerpt_step)
}

excerpt_step <- function(state, block, braces, place) {
  feeds <- place$feeds
  # The line feeds of the block before the line begins.
  ahead <- state$line - place$line
  if (ahead > length(feeds)) {
    return(state)
  }
  start <- if (ahead == 0) place$last_feed + 1 else place$offset + feeds[ahead]
  target <- start + state$column - 1
  # A line feed before the brace's column: the line is shorter now.
  later <- feeds[seq_along(feeds) > ahead]
  if (length(later) > 0L && place$offset + later[1L] - 1 < target) {
    state$done <- TRUE
    return(state)
  }
  if (target >= place$offset + length(block)) {
    return(state)
  }
  j <- target - place$offset + 1
  if (block[j] == state$brace) state$found <- byte_at(block, place, j)
  state$done <- TRUE
  state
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

# The excerpt's lines, as excerpt_lines() gives them, with the excerpt cut
# down around its brace where it is wider than `width` less the indent. A
# byte shown as <hh> is never cut apart.
fitted_excerpt_lines <- function(text, at, width, indent = "    ") {
  room <- width - nchar(indent)
  if (nchar(text) <= room) {
    return(excerpt_lines(text, at, indent))
  }
  pieces <- regmatches(text, gregexpr("<[0-9a-f]{2}>|.", text))[[1L]]
  ends <- cumsum(nchar(pieces))
  brace <- match(at, ends - nchar(pieces) + 1L)
  # The byte at the mark can be shown as <hh>, four characters wide.
  mark_width <- nchar(pieces[brace])
  if (room < 2L * nchar(cut_sign) + mark_width) {
    return(excerpt_lines(pieces[brace], 1L, indent))
  }
  sign <- strsplit(cut_sign, "")[[1L]]
  # The cut signs it has already are put back where they were.
  cut_left <- brace > length(sign) && identical(pieces[seq_along(sign)], sign)
  cut_right <- length(pieces) - brace >= length(sign) && identical(utils::tail(pieces, length(sign)), sign)
  left <- pieces[seq.int(if (cut_left) length(sign) + 1L else 1L, length.out = brace - 1L - cut_left * length(sign))]
  right <- pieces[seq.int(brace + 1L, length.out = length(pieces) - brace - cut_right * length(sign))]
  widths <- list(rev(nchar(left)), nchar(right))
  taken <- take_in_turn(widths[[1]], widths[[2]], c(0L, 0L), room - mark_width - 2L * nchar(cut_sign))
  # A side shown whole needs no cut sign: its room goes to the other side.
  signs <- nchar(cut_sign) * ((cut_left || taken[1] < length(left)) + (cut_right || taken[2] < length(right)))
  used <- sum(widths[[1]][seq_len(taken[1])]) + sum(widths[[2]][seq_len(taken[2])])
  taken <- take_in_turn(widths[[1]], widths[[2]], taken, room - mark_width - used - signs)
  before <- paste0(if (cut_left || taken[1] < length(left)) cut_sign,
                   paste(utils::tail(left, taken[1]), collapse = ""))
  shown <- paste0(before, pieces[brace], paste(right[seq_len(taken[2])], collapse = ""),
                  if (cut_right || taken[2] < length(right)) cut_sign)
  excerpt_lines(shown, nchar(before) + 1L, indent)
}
