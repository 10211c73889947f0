# Why a file failed: the byte that most likely broke it, found by following
# its braces again, block by block, as the check does.
#
# With one fault, the count goes wrong in a known way:
# * One '{' too many (a '{' typed into the text), or one '}' lost (escaped by
#   a '\' that ended the text): every later '}' closes the group one level
#   out from the one it was written for, so the innermost brace left open at
#   the end lost its '}' to the last group opened directly inside it. The
#   fault lies inside that group, from its '{' to the end of the file. With
#   no group opened inside it, its own '}' is missing: the file ends inside
#   it.
# * One '}' too many (typed into the text), or one '{' lost (escaped): the
#   group that holds it closes early, every later '}' closes one level too
#   far out, the outer group closes before the end and the file's last '}'
#   is stray. The fault lies inside the last group opened directly in the
#   outer group before it closed, up to that group's first '}' back to the
#   outer group's depth, where it closed early.
# Within that stretch, the byte is picked by what RTF writers write: their
# own groups begin with a control word ('{\'), and text that they wrap in a
# group of its own ('{Placebo}') closes before any control word. See
# likely_cause() for the order in which the signs are taken.

# Bytes read at a time, and how much of the stretch after the group that
# holds the fault is kept to look for it: memory stays bounded whatever the
# file's size.
cause_block_bytes <- 2^20
cause_window_bytes <- 2^20
# Bytes kept before the group, to judge the text before a brace.
cause_lookback <- 256

open_byte <- as.raw(0x7b)
close_byte <- as.raw(0x7d)
backslash_byte <- as.raw(0x5c)
feed_byte <- as.raw(0x0a)
# Bytes that end a file without being part of its text.
blank_bytes <- as.raw(c(0x00, 0x09, 0x0a, 0x0d, 0x20))

# Follows the braces of what `con` reads from the file's first byte, with the
# opening's brace as the first (`lead`, when given, holds the bytes already
# read from it); `on_block(block, braces)` is called for each block with a
# data frame of its braces that count (`at`, the 1-based place in the block;
# `offset`, 0-based in the file; `kind`, +1 or -1; `depth`, after the brace)
# and returns TRUE to stop. Also passed: the place of the block (`place`:
# its offset, its first line and the offset of the last line feed before
# it).
follow_braces <- function(con, on_block, lead = raw()) {
  place <- list(offset = 0, line = 1, last_feed = -1)
  depth <- 0
  escaped_carry <- FALSE  # the block's first byte follows an odd run of backslashes
  repeat {
    block <- c(lead, readBin(con, "raw", cause_block_bytes - length(lead)))
    lead <- raw()
    if (length(block) == 0L) break
    at <- brace_places(block)
    if (length(at) > 0L) {
      at <- at[!is_escaped(block, at, escaped_carry)]
    }
    kind <- ifelse(block[at] == open_byte, 1L, -1L)
    depths <- depth + cumsum(kind)
    braces <- data.frame(at = at, offset = place$offset + at - 1, kind = kind, depth = depths)
    feeds <- grepRaw(feed_byte, block, fixed = TRUE, all = TRUE)
    place$feeds <- feeds
    if (isTRUE(on_block(block, braces, place))) break
    if (length(depths) > 0L) depth <- depths[length(depths)]
    escaped_carry <- ends_in_odd_run(block, escaped_carry)
    if (length(feeds) > 0L) place$last_feed <- place$offset + feeds[length(feeds)] - 1
    place$line <- place$line + length(feeds)
    place$offset <- place$offset + length(block)
  }
}

# The places of the braces in `block`, escaped or not, in order.
brace_places <- function(block) {
  sort(c(grepRaw(open_byte, block, fixed = TRUE, all = TRUE), grepRaw(close_byte, block, fixed = TRUE, all = TRUE)),
       method = "radix")
}

# Whether each byte at `at` in `block` follows an odd run of backslashes,
# the run going on from the block before where `carry` says it was odd.
is_escaped <- function(block, at, carry) {
  after_backslash <- at > 1L & block[pmax(at - 1L, 1L)] == backslash_byte
  escaped <- at == 1L & carry
  if (!any(after_backslash)) {
    return(escaped)
  }
  # The last byte before each place that is not a backslash, 0 if none.
  places <- seq_along(block)
  places[block == backslash_byte] <- 0L
  last_other <- cummax(places)
  runs <- at[after_backslash]
  before <- last_other[runs - 1L]
  length_of_run <- runs - 1L - before
  odd <- (length_of_run %% 2L == 1L) != (before == 0L & carry)
  escaped[after_backslash] <- odd
  escaped
}

# Whether the bytes after `block` follow an odd run of backslashes.
ends_in_odd_run <- function(block, carry) {
  # The run is looked for from the block's end, a piece at a time.
  to <- length(block)
  while (to > 0L) {
    from <- max(1L, to - 4095L)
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
  is_text <- function(piece) {
    which(piece != blank_bytes[1L] & piece != blank_bytes[2L] & piece != blank_bytes[3L] &
            piece != blank_bytes[4L] & piece != blank_bytes[5L])
  }
  from <- max(1L, length(block) - 4095L)
  text <- is_text(block[from:length(block)])
  if (length(text) > 0L) {
    return(from + text[length(text)] - 1L)
  }
  text <- is_text(block)
  if (length(text) > 0L) text[length(text)] else NA_integer_
}

# Where the brace that would be the 1000th open one stands in a block, or NULL.
first_too_deep <- function(block, braces, place) {
  deep <- which(braces$depth >= 1000L)
  if (length(deep) == 0L) NULL else line_column(block, place, braces$offset[deep[1L]])
}

# The line and column of a 0-based offset in a block at `place`.
line_column <- function(block, place, offset) {
  # The block's line feeds, where follow_braces() has found them already.
  feeds <- if (is.null(place$feeds)) grepRaw(feed_byte, block, fixed = TRUE, all = TRUE) else place$feeds
  before <- findInterval(offset - place$offset, feeds)
  last_feed <- if (before > 0L) place$offset + feeds[before] - 1 else place$last_feed
  list(line = place$line + before, column = offset - last_feed)
}

# What the scan of a failing file keeps: where the group that holds the
# fault opens (`group`, with its line and column), where it closed early
# (`close`, status 4), the bytes from a little before it (`window`, at
# `window_place`, as follow_braces() gives a block's place), the
# last byte that is not a blank, and the depth's high-water mark for status
# 3. `open_count` is the number of braces left open (5, 6).
scan_for_cause <- function(con, status, open_count) {
  found <- list(group = NULL, close = NULL, from = NULL, window = raw(), window_place = NULL,
                last_text = NULL, innermost = NULL, deep = NULL, completion = NULL, stop = FALSE)
  follow_braces(con, function(block, braces, place) {
    found <<- scan_block(found, block, braces, place, status, open_count)
    found$stop
  })
  found
}

# The innermost brace left open in a block, the last group opened in it or
# in the outer group, and the bytes kept to look for the fault in; `kept`
# is the place in the block's braces after which a group's close counts.
follow_groups <- function(found, block, braces, status, open_count, group_depth, place_of, keep_from) {
  opens <- braces$kind == 1L
  # The innermost brace left open: its fault lies inside it, after the last
  # group opened in it where there is one.
  innermost <- if (status == 4L) integer() else which(opens & braces$depth == open_count)
  after <- 0L
  if (length(innermost) > 0L) {
    after <- innermost[length(innermost)]
    found$innermost <- place_of(after)
    found$group <- NULL
    found <- keep_from(found, after)
  }
  groups <- which(opens & braces$depth == group_depth & seq_along(opens) > after)
  kept <- after
  room <- length(found$window) < cause_window_bytes + cause_lookback
  if (length(groups) > 0L) {
    kept <- groups[length(groups)]
    found$group <- place_of(kept)
    found$close <- NULL
    # For a stray brace the window goes back to earlier groups, as far as
    # its room allows; see early_close_cause().
    found <- if (status != 4L) {
      keep_from(found, kept)
    } else if (is.null(found$from) || !room) {
      keep_from(found, groups[1L])
    } else {
      found$window <- c(found$window, block)
      found
    }
  } else if (after == 0L && !is.null(found$from) && room) {
    found$window <- c(found$window, block[seq_len(min(length(block), cause_window_bytes))])
  }
  found$kept <- kept
  found
}

# What scan_for_cause() keeps, brought up to date with one block; `stop` is
# TRUE where the rest of the file does not matter.
scan_block <- function(found, block, braces, place, status, open_count) {
  # The depth at which the group that holds the fault opens.
  group_depth <- if (status == 4L) 2L else open_count + 1L
  place_of <- function(k) c(line_column(block, place, braces$offset[k]), list(offset = braces$offset[k]))
  # The fault is looked for from the brace at `k` on, with a little before it.
  keep_from <- function(found, k) {
    from <- max(1, braces$at[k] - cause_lookback)
    start <- place$offset + from - 1
    at_start <- line_column(block, place, start)
    found$from <- place_of(k)
    found$window <- block[from:length(block)]
    found$window_place <- list(offset = start, line = at_start$line, last_feed = start - at_start$column)
    found
  }
  text <- last_text_byte(block)
  if (!is.na(text)) {
    found$last_text <- c(line_column(block, place, place$offset + text - 1),
                         list(offset = place$offset + text - 1, byte = block[text]))
  }
  if (status == 3L) {
    found$deep <- first_too_deep(block, braces, place)
    found$stop <- !is.null(found$deep)
    return(found)
  }
  completion <- if (status == 4L) which(braces$depth == 0L) else integer()
  if (length(completion) > 0L) braces <- braces[seq_len(completion[1L]), , drop = FALSE]
  found <- follow_groups(found, block, braces, status, open_count, group_depth, place_of, keep_from)
  kept <- found$kept
  closes <- which(braces$kind == -1L & braces$depth == group_depth - 1L & seq_len(nrow(braces)) > kept)
  if (status == 4L && !is.null(found$group) && is.null(found$close) && length(closes) > 0L) {
    found$close <- place_of(closes[1L])
  }
  if (length(completion) > 0L) {
    found$completion <- place_of(nrow(braces))
    found$stop <- TRUE
  }
  found
}

# Control words that structure a document, as opposed to formatting text: a
# group that holds one is the writer's, not a run of formatted text.
structure_words <- paste0("\\\\(cell|row|par|pard|intbl|trowd|sect|sectd|page|nestcell|nestrow|lastrow|",
                          "cellx[0-9]+)(?![a-zA-Z])")

# What each sign in the text says.
typed_open_cause <- "a '{' in the text opens a group that takes the closing '}' of the group around it"
lost_close_cause <- paste("a '\\' escapes the '}' that closes its group, which then takes the closing '}'",
                          "of the group around it")
lost_open_cause <- "a '\\' escapes the '{' that opens a group, so that every later '}' closes one level too far out"
typed_close_cause <- "a '}' in the text closes its group early, so that every later '}' closes one level too far out"

# Helpers on a window of bytes, each at the 1-based place `i`.
window_line_start <- function(window, i) {
  feeds <- grepRaw(feed_byte, window[seq_len(i - 1L)], fixed = TRUE, all = TRUE)
  if (length(feeds) > 0L) feeds[length(feeds)] + 1L else 1L
}
window_line_end <- function(window, i) {
  feed <- match(feed_byte, window[seq.int(i, length(window))])
  if (is.na(feed)) length(window) else i + feed - 2L
}
window_text <- function(window, from, to) {
  if (to < from) {
    return("")
  }
  bytes <- window[from:to]
  rawToChar(bytes[bytes != as.raw(0)])
}
# Whether text, not a control word, a brace or a line end, follows `i`.
plain_after <- function(window, i) {
  i < length(window) && !(window[i + 1L] %in% c(backslash_byte, open_byte, close_byte, feed_byte, as.raw(13L)))
}
# Whether text stands before `i` on its line, not a control word or a brace.
plain_before <- function(window, i) {
  before <- sub(" +$", "", window_text(window, max(window_line_start(window, i), i - 64L), i - 1L))
  # A ';' ends an entry of the font or colour table, not text.
  nzchar(before) && !grepl("[{};]$", before) && !grepl("\\\\[a-zA-Z]+-?[0-9]*$", before)
}
# Whether the first byte after `i` past line ends is a backslash: the group
# begins with a control word, as writers begin theirs.
starts_control <- function(window, i) {
  rest <- window[seq.int(i + 1L, length.out = max(0L, length(window) - i))]
  rest <- rest[!(rest %in% c(feed_byte, as.raw(13L)))]
  length(rest) > 0L && rest[1L] == backslash_byte
}
# The first of '\', '{' and '}' after `i`, NA if none.
next_special <- function(window, i) {
  rest <- window[seq.int(i + 1L, length.out = max(0L, length(window) - i))]
  hit <- which(rest %in% c(backslash_byte, open_byte, close_byte))
  if (length(hit) == 0L) NA_character_ else rawToChar(rest[hit[1L]])
}

# The cause an escaped brace at `i` gives, or NULL: a '\}' that no '\{'
# before it on its line pairs with (a '}' lost, status 5 and 6), or a '\{'
# that no '\}' after it on its line pairs with (a '{' lost, status 4).
escaped_brace_cause <- function(window, i, kind, status) {
  count <- function(text, pattern) lengths(regmatches(text, gregexpr(pattern, text, fixed = TRUE)))
  if (status != 4L && kind == -1L) {
    before <- window_text(window, window_line_start(window, i), i - 2L)
    if (count(before, "\\{") <= count(before, "\\}")) return(lost_close_cause)
  }
  if (status == 4L && kind == 1L) {
    after <- window_text(window, i + 1L, window_line_end(window, i))
    if (count(after, "\\}") == 0L) return(lost_open_cause)
  }
  NULL
}

# How strongly a '{' at `i` looks typed: "strong" in the middle of text
# and not before a control word; "medium" before text in a group that holds
# a control word or a group, right after text with no space between, as
# at the end of a text the writer follows with its own control word, or
# before text right after another '{', as where a writer wraps a text that
# begins with a '{'; NA otherwise.
typed_open <- function(window, i) {
  text_before <- plain_before(window, i)
  if (text_before && !starts_control(window, i)) {
    "strong"
  } else if ((plain_after(window, i) && !identical(next_special(window, i), "}")) ||
               (text_before && !(window[i - 1L] %in% blank_bytes)) ||
               (i > 1L && window[i - 1L] == open_byte && plain_after(window, i))) {
    "medium"
  } else {
    NA_character_
  }
}

# How strongly a '}' at `i`, closing the group opened at `from`, looks
# typed: "strong" right after the '{' it closes (writers write no empty
# groups), between a control word and a word, or as close_after_text()
# says; NA for a field's instruction, as in {\\fldinst{page}}, which is
# the writer's.
typed_close <- function(window, i, from) {
  if (!is.na(from) && from == i - 1L) {
    return("strong")
  }
  if (!plain_before(window, i)) {
    after_control <- grepl("\\\\[a-zA-Z]+-?[0-9]* ?$", window_text(window, max(1L, i - 32L), i - 1L))
    return(if (after_control && is_word_byte(window, i + 1L)) "strong" else NA_character_)
  }
  if (!is.na(from) && grepl("fldinst *$", window_text(window, max(1L, from - 16L), from - 1L))) {
    return(NA_character_)
  }
  close_after_text(window, i, from)
}

# Whether the byte at `place` is a letter or a digit.
is_word_byte <- function(window, place) {
  place >= 1L && place <= length(window) && grepl("[[:alnum:]]", rawToChar(window[place]))
}

# How strongly a '}' after text looks typed: "strong" inside a word, or when
# its group holds structure or a group; "wrapper" when it closes a group of
# plain text and another '}' follows, as where a writer wraps each cell's
# text in a group; "medium" right before another '}'; NA otherwise.
close_after_text <- function(window, i, from) {
  then <- sub("^ +", "", window_text(window, i + 1L, min(length(window), i + 8L)))
  content <- if (is.na(from)) "" else window_text(window, from + 1L, i - 1L)
  wrapper <- !is.na(from) && plain_after(window, from) && !grepl("[\\\\{]", content)
  structure <- grepl(structure_words, content, perl = TRUE) || grepl("{", content, fixed = TRUE)
  if ((is_word_byte(window, i - 1L) && is_word_byte(window, i + 1L)) || (!wrapper && structure)) {
    "strong"
  } else if (startsWith(then, "}")) {
    if (wrapper) "wrapper" else "medium"
  } else {
    NA_character_
  }
}

# The likely fault in the window that scan_for_cause() kept: a list of its
# `offset`, `byte` (the byte that stands there) and `cause`, or NULL where
# no byte stands out. `to` is the last offset the fault can be at.
fault_in_window <- function(found, status, to, from = found$from$offset, nearest_end = FALSE) {
  window <- found$window
  start <- found$window_place$offset
  at <- brace_places(window)
  offsets <- start + at - 1
  at <- at[offsets >= from & offsets <= to]
  escaped <- is_escaped(window, at, FALSE)
  kinds <- ifelse(window[at] == open_byte, 1L, -1L)
  signs <- data.frame(place = integer(), sign = character(), cause = character(), group = integer())
  opened <- integer()  # the places of the braces open in the window, innermost last
  group <- 0L  # which of the window's outermost groups the brace stands in
  for (k in seq_along(at)) {
    i <- at[k]
    sign <- NA_character_
    if (escaped[k]) {
      cause <- escaped_brace_cause(window, i, kinds[k], status)
      if (!is.null(cause)) sign <- "strong" else cause <- ""
      i <- i - 1L  # at the backslash
    } else if (kinds[k] == 1L) {
      if (length(opened) == 0L) group <- group + 1L
      opened <- c(opened, i)
      cause <- typed_open_cause
      if (status != 4L) sign <- typed_open(window, i)
    } else {
      # A '}' closes the innermost group open in the window.
      cause <- typed_close_cause
      if (status == 4L) sign <- typed_close(window, i, if (length(opened) > 0L) opened[length(opened)] else NA_integer_)
      opened <- opened[-length(opened)]
    }
    if (identical(sign, "wrapper")) sign <- if (nearest_end) NA_character_ else "strong"
    if (!is.na(sign)) signs[nrow(signs) + 1L, ] <- list(i, sign, cause, group)
    if (identical(sign, "strong") && !nearest_end) break
  }
  pick <- function(kind) {
    rows <- signs[signs$sign == kind, , drop = FALSE]
    # Looking back from the end: the first sign in the last group with one,
    # since what follows a fault inside its group can look like one too.
    if (nearest_end) rows <- rows[rows$group == max(c(0L, rows$group)), , drop = FALSE]
    if (nrow(rows) == 0L) NULL else list(offset = start + rows$place[1L] - 1, byte = window[rows$place[1L]],
                                         cause = rows$cause[1L])
  }
  strong <- pick("strong")
  if (is.null(strong)) pick("medium") else strong
}

# The cause of a stray brace (status 4), from what scan_for_cause() found;
# `at` and `where` make the answer and name a place.
early_close_cause <- function(found, at, where) {
  if (is.null(found$group) || is.null(found$close)) {
    if (is.null(found$completion)) return(NULL)
    return(at(found$completion, close_byte, paste(
      "the outer group closes here, before the rest of the file, with no group opened inside it:",
      "a '}' too many, or a '{' lost, before this one")))
  }
  fault <- fault_in_window(found, 4L, found$close$offset, from = found$group$offset)
  # A group that closed early can hold others that look opened in the
  # outer group: the sign in the last group before the outer group closed
  # that holds one, from further back.
  if (is.null(fault)) fault <- fault_in_window(found, 4L, found$completion$offset, nearest_end = TRUE)
  if (is.null(fault)) {
    return(at(found$close, close_byte, sprintf(paste(
      "the group opened at %s closes here, early: a '}' too many inside it, or a '{' lost,",
      "makes every later '}' close one level too far out"), where(found$group))))
  }
  at(line_column(found$window, found$window_place, fault$offset), fault$byte, fault$cause)
}

# The likely cause of a failing status (3 to 6) in what `con` reads: a list
# of `cause`, `line`, `column`, and the byte that stands there (for the
# excerpt), or NULL where the file does not hold what the status says.
likely_cause <- function(con, status, open_count) {
  found <- scan_for_cause(con, status, open_count)
  at <- function(place, byte, cause) list(cause = cause, line = place$line, column = place$column, byte = byte)
  where <- function(place) sprintf("line %.0f, column %.0f", place$line, place$column)
  if (status == 3L) {
    if (is.null(found$deep)) return(NULL)
    return(at(found$deep, open_byte, "this '{' would be the 1000th brace open at once: braces nest no deeper than 999"))
  }
  if (status == 4L) {
    return(early_close_cause(found, at, where))
  }
  innermost <- found$innermost
  if (is.null(innermost) || is.null(found$last_text)) return(NULL)
  last <- found$last_text
  if (is.null(found$group) && innermost$offset == last$offset) {
    return(at(innermost, open_byte, paste("the file ends right after this '{', which nothing closes:",
                                          "a '{' typed at the end, or the file was cut short")))
  }
  if (last$byte != close_byte) {
    return(at(last, last$byte, sprintf("the file ends here, inside the group opened at %s: it may have been cut short",
                                       where(innermost))))
  }
  fault <- fault_in_window(found, status, Inf)
  if (!is.null(fault)) {
    return(at(line_column(found$window, found$window_place, fault$offset), fault$byte, fault$cause))
  }
  at(last, last$byte, sprintf(paste("the file ends inside the group opened at %s, whose own '}' is missing:",
                                    "it may have been cut short after a '}'"), where(innermost)))
}

# What a file begins with instead of the opening characters, from its
# first bytes; `balance()` says whether the braces of a file that begins
# with {\rtf and no version digit would balance, and is asked only then.
bad_opening_cause <- function(first, balance) {
  starts <- function(...) {
    sign <- as.raw(c(...))
    length(first) >= length(sign) && identical(first[seq_along(sign)], sign)
  }
  # Its ASCII, which is all that tells the kinds apart.
  text <- tolower(rawToChar(first[first != as.raw(0) & as.integer(first) < 128L]))
  lead <- sub("^[ \t\r\n]+", "", text)
  if (starts(0xef, 0xbb, 0xbf)) {
    "it begins with a byte-order mark (EF BB BF) before its first character: save it without one"
  } else if (starts(0xff, 0xfe) || starts(0xfe, 0xff)) {
    "it is text in UTF-16, with a byte-order mark: RTF is written in single bytes"
  } else if (starts(0x50, 0x4b, 0x03, 0x04)) {
    "it is a ZIP archive, as a Word document (.docx) is, not RTF"
  } else if (starts(0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1)) {
    "it is a Word 97-2003 document (.doc), not RTF"
  } else if (startsWith(text, "%pdf")) {
    "it is a PDF file, not RTF"
  } else if (grepl("^(<!doctype html|<html)", lead)) {
    "it is an HTML page, not RTF"
  } else if (startsWith(lead, "<?xml") || startsWith(lead, "<")) {
    "it is XML or HTML, not RTF"
  } else if (nchar(lead) < nchar(text) && startsWith(lead, "{\\rtf")) {
    "it begins with blanks or line feeds before {\\rtf1: the file must begin with its first brace"
  } else if (grepl("^\\{\\\\rtf[^0-9]", text) || identical(text, "{\\rtf")) {
    if (!startsWith(rawToChar(first[seq_len(min(5L, length(first)))]), "{\\rtf")) {
      "it begins {\\RTF in capitals: the opening characters are {\\rtf1 in lower case"
    } else {
      paste("it begins {\\rtf without the version digit 1, as some writers write it;",
            if (balance()) "its braces would balance" else "its braces would not balance either")
    }
  } else if (grepl("^\\{\\\\rtf[0-9]", text)) {
    if (!startsWith(rawToChar(first[seq_len(5L)]), "{\\rtf")) {
      "it begins {\\RTF in capitals: the opening characters are {\\rtf1 in lower case"
    } else {
      sprintf("it begins {\\rtf%s: only version 1 of RTF is written so", substr(text, 6L, 6L))
    }
  } else {
    "it does not begin with {\\rtf1; its first bytes are not RTF"
  }
}

# Whether the braces of what `con` reads would balance, counted from the
# file's first byte; `first` holds the bytes already read.
braces_would_balance <- function(con, first) {
  balanced <- FALSE
  follow_braces(con, lead = first, on_block = function(block, braces, place) {
    if (any(braces$depth < 0L)) {
      balanced <<- FALSE
      return(TRUE)
    }
    if (nrow(braces) > 0L) balanced <<- braces$depth[nrow(braces)] == 0L
    FALSE
  })
  balanced
}

# The cause columns of a failing check: `cause`, where it stands and its
# excerpt. The file is read again only while it is the regular file whose
# identity was `before`.
cause_of_finding <- function(file, before, status, console) {
  none <- list(cause = NA_character_, cause_line = NA_real_, cause_column = NA_real_,
               cause_excerpt = NA_character_, cause_at = NA_integer_)
  if (status == 1L) {
    none$cause <- cannot_open_cause(file)
    return(none)
  }
  if (status == 2L && is_folder(before)) {
    none$cause <- "it is a folder, not a file"
    return(none)
  }
  if (status == 2L && identical(before$size, 0)) {
    none$cause <- "the file is empty"
    return(none)
  }
  found <- reread(file, before, function(con) {
    if (status != 2L) {
      return(likely_cause(con, status, open_count = lengths(gregexpr("was never closed", console, fixed = TRUE))))
    }
    first <- readBin(con, "raw", excerpt_width + 1L)
    cause <- bad_opening_cause(first, function() braces_would_balance(con, first))
    list(cause = cause, line = 1, column = 1, first = first)
  })
  if (is.null(found)) {
    return(none)
  }
  near <- if (status == 2L) {
    opening_near(found$first)
  } else {
    reread(file, before, function(con) read_near_brace(con, found$line, found$column, found$byte))
  }
  excerpt <- excerpt_or_na(near)
  list(cause = found$cause, cause_line = found$line, cause_column = found$column,
       cause_excerpt = excerpt$text, cause_at = excerpt$at)
}

# The first line's first bytes as an excerpt's window, its first byte in
# the place of the brace.
opening_near <- function(first) {
  feed <- match(feed_byte, first)
  line <- if (is.na(feed)) first else first[seq_len(feed - 1L)]
  right <- line[-1L]
  cut <- is.na(feed) && length(first) > excerpt_width
  list(left = raw(), brace = first[1L], right = right[seq_len(min(length(right), excerpt_width))],
       left_cut = FALSE, right_cut = cut)
}
