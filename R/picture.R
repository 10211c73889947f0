# What the picture of a file's depths shows (picture_plot.R draws it):
# along the file, the depth at which each kind of the writer's repeated
# markup stands, and the places that the file's findings name. A lost '}'
# shows as a step: from the fault on, every row stands a level deeper. The
# file is read once, in blocks: every block's braces are counted, for the
# depth, but the markup is taken from a bounded sample of blocks only, so
# that a file of any size draws at once.

# Blocks whose markup is drawn, spread evenly over the file; the blocks
# that hold a marked place are drawn too.
picture_blocks <- 48L
# Places of each kind drawn from one block at most, spread evenly over it.
picture_points <- 300L

# The kinds of repeated markup drawn, each by the control word that begins
# it: `markup`, the bytes it begins with; `then`, what the byte after them
# must be ("other": no letter, which would make another word; "digit": the
# number of a font's entry); and `within`, the group it must stand in,
# where it means another thing elsewhere (`{\f1 code}` in a text).
picture_kinds <- data.frame(
  kind = c("rows", "cells", "paragraphs", "font table entries"),
  markup = c("\\trowd", "\\cell", "\\pard", "{\\f"),
  shown = c("\\trowd", "\\cell", "\\pard", "{\\fN"),
  then = c("other", "other", "other", "digit"),
  within = c(NA, NA, NA, "{\\fonttbl"),
  stringsAsFactors = FALSE
)

# The picture of row `i` of `findings`, read from its file now: a list of
# class "quillmark_picture" with
# * `path`, `status`, and `axis` ("line", or "byte" for a file of one line);
# * `points`: a data frame of `x` (line or byte), `depth` and `kind`, the
#   places of the sampled markup at the depth they stand at;
# * `marks`: a data frame of `what` ("cause", "stretch", "outer_close",
#   "stray_close", "end", "warning"), `x`, `to` (the stretch's end, else
#   `x`), `depth` (NA where the mark stands at no depth) and `label`;
# * `blocks`, `sampled` and `drawn`: the number of the file's blocks, those
#   sampled (from 0), and those drawn from: the sampled ones and those of
#   the marks.
# Errors where the file was not checked through or can no longer be read.
depth_picture <- function(findings, i) {
  row <- findings[i, , drop = FALSE]
  path <- row$path
  if (!row$status %in% status_drawn) {
    stop(sprintf("%s %s, so it has no depths to draw.", path, status_meanings[row$status + 1L]), call. = FALSE)
  }
  marks <- picture_marks(row, attr(findings, "text_warnings"))
  native <- native_paths(path)
  identity <- file_identity(native)
  drawn <- reread(native, identity, function(reader) {
    follow_blocks(reader, list(picture_scan(reader$size, marks)), with_braces = FALSE)[[1L]]
  })
  if (is.null(drawn)) {
    stop(sprintf("%s can no longer be read as a regular file, so it has no depths to draw.", path), call. = FALSE)
  }
  axis <- if (drawn$lines > 1) "line" else "byte"
  points <- do.call(rbind, c(list(picture_no_points), drawn$points))
  points$x <- if (axis == "line") points$line else points$byte
  marks <- picture_marks_on(marks, axis, drawn)
  structure(list(path = path, status = row$status, axis = axis, lines = drawn$lines, size = drawn$size,
                 points = points[c("x", "depth", "kind")], marks = marks, blocks = drawn$blocks,
                 sampled = drawn$sampled, drawn = drawn$drawn),
            class = "quillmark_picture")
}

picture_no_points <- data.frame(line = numeric(), byte = numeric(), depth = numeric(), kind = character(),
                                stringsAsFactors = FALSE)

# The places that a file's findings (`row`) name, by line and column: the
# cause, or the stretch where no place stands out; where the count went
# wrong (the outer group's early close and the '}' after it, or the end of
# the file with its depth); and each warning of `warned` (the table of
# rtf_text_warnings()) in the file.
picture_marks <- function(row, warned) {
  marks <- list()
  add <- function(what, line, column, depth = NA_real_, label = what, to_line = line, to_column = column) {
    marks[[length(marks) + 1L]] <<- data.frame(what = what, line = line, column = column, to_line = to_line,
                                               to_column = to_column, depth = depth, label = label,
                                               stringsAsFactors = FALSE)
  }
  stretch <- unclear_stretch(row$cause)
  if (!is.null(stretch)) {
    add("stretch", stretch[1L], stretch[2L], label = "no place stands out", to_line = stretch[3L],
        to_column = stretch[4L])
  } else if (!is.na(row$cause_line)) {
    add("cause", row$cause_line, row$cause_column, label = "the likely cause")
  }
  if (row$status == status_stray_close) {
    completion <- console_completion(row$console)
    add("outer_close", completion[1L], completion[2L], 0, "the outer group closes")
    add("stray_close", row$line, row$column, 0, "'}' without '{'")
  }
  if (row$status %in% c(status_outer_open, status_brace_open)) {
    open <- open_count(row$console)
    add("end", Inf, Inf, open, sprintf("the end: %d %s left open", open, plural(open, "brace")))
  }
  if (!is.null(warned)) {
    here <- warned[warned$path == row$path, , drop = FALSE]
    for (k in seq_len(nrow(here))) add("warning", here$line[k], here$column[k], label = "text warning")
  }
  do.call(rbind, c(list(picture_no_marks), marks))
}

picture_no_marks <- data.frame(what = character(), line = numeric(), column = numeric(), to_line = numeric(),
                               to_column = numeric(), depth = numeric(), label = character(),
                               stringsAsFactors = FALSE)

# `marks` placed on the picture's `axis`: by line, or, on a file of one
# line, by column, which is the byte; the end of the file at its last line
# or byte.
picture_marks_on <- function(marks, axis, drawn) {
  last <- if (axis == "line") drawn$lines else drawn$size
  x <- if (axis == "line") marks$line else marks$column
  to <- if (axis == "line") marks$to_line else marks$to_column
  x[is.infinite(x)] <- last
  to[is.infinite(to)] <- last
  data.frame(what = marks$what, x = x, to = to, depth = marks$depth, label = marks$label, stringsAsFactors = FALSE)
}

# The reader's consumer (see follow_blocks(), which it asks for no braces):
# it counts every block's braces for the depth, and takes the markup of
# the sampled blocks of a file of `size` bytes, and of those that hold the
# lines of `marks`.
picture_scan <- function(size, marks) {
  count <- max(1, ceiling(size / block_size()))
  sampled <- unique(round(seq(0, count - 1, length.out = min(count, picture_blocks))))
  list(state = list(depth = 0, block = 0, blocks = count, sampled = sampled, drawn = integer(),
                    mark_lines = sort(unique(marks$line[is.finite(marks$line)])), points = list(), lines = 1,
                    size = size, done = FALSE),
       step = picture_step)
}

picture_step <- function(state, block, braces, place) {
  place$depth <- state$depth
  feeds <- place$feeds
  holds_mark <- any(state$mark_lines >= place$line & state$mark_lines <= place$line + length(feeds))
  last <- length(block) + place$offset >= state$size
  if (state$block %in% state$sampled || holds_mark || last) {
    braces <- block_braces(block, place)
    state$points[[length(state$points) + 1L]] <- picture_points_of(block, braces, place)
    state$drawn <- c(state$drawn, state$block)
    if (nrow(braces) > 0L) state$depth <- braces$depth[nrow(braces)]
  } else {
    state$depth <- state$depth + brace_balance(block, place$carry)
  }
  state$lines <- place$line + length(feeds)
  state$block <- state$block + 1
  state
}

# The depth that the braces of a block leave, less the depth before it:
# its '{' less its '}', of those that count.
brace_balance <- function(block, carry) {
  opens <- grepRaw(open_byte, block, fixed = TRUE, all = TRUE)
  closes <- grepRaw(close_byte, block, fixed = TRUE, all = TRUE)
  sum(!is_escaped(block, opens, carry)) - sum(!is_escaped(block, closes, carry))
}

# The markup of each kind in a block at `place` with its `braces`, as rows
# of `picture_no_points`: up to picture_points of each, spread evenly.
picture_points_of <- function(block, braces, place) {
  found <- lapply(seq_len(nrow(picture_kinds)), function(k) {
    at <- grepRaw(picture_kinds$markup[k], block, fixed = TRUE, all = TRUE)
    code <- byte_codes(block, at + nchar(picture_kinds$markup[k]), 0x20L)
    ends <- if (picture_kinds$then[k] == "digit") is_digit_code(code) else !is_letter_code(code)
    # The markup's first byte, a backslash or a '{', escaped by none.
    at <- at[ends & !is_escaped(block, at, place$carry)]
    if (!is.na(picture_kinds$within[k])) at <- at[in_groups_of(block, braces, picture_kinds$within[k], at)]
    if (length(at) > picture_points) at <- at[unique(round(seq(1, length(at), length.out = picture_points)))]
    at
  })
  kinds <- rep(picture_kinds$kind, lengths(found))
  at <- unlist(found)
  if (length(at) == 0L) {
    return(picture_no_points)
  }
  # A word stands at the depth after the last brace before its backslash.
  before <- findInterval(at + 0.5, braces$at)
  depth <- ifelse(before == 0L, place$depth, braces$depth[pmax(before, 1L)])
  data.frame(line = place$line + findInterval(at, place$feeds), byte = place$offset + at, depth = depth,
             kind = kinds, stringsAsFactors = FALSE)
}

# Whether each place `at` of a block, with its `braces`, stands inside a
# group of the block that begins with `markup` (its '{' and a word), up to
# the '}' that closes it or the block's end.
in_groups_of <- function(block, braces, markup, at) {
  opens <- match(grepRaw(markup, block, fixed = TRUE, all = TRUE), braces$at)
  opens <- opens[!is.na(opens)]
  if (length(opens) == 0L) {
    return(logical(length(at)))
  }
  closes <- closing_braces(braces, opens)
  ends <- ifelse(is.na(closes), length(block) + 1, braces$at[pmax(closes, 1L)])
  group <- findInterval(at, braces$at[opens], left.open = TRUE)
  group > 0L & at < ends[pmax(group, 1L)]
}
