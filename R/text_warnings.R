# Text that a reader shows otherwise than it was typed, in a file whose
# braces may well balance. A reader drops a control word it does not know,
# takes a pair of braces as a group, shows bytes in the file's code page and
# reads nothing after the outer group's '}'. The signs are kept to what
# writers do not write:
# * a run of bytes that is valid UTF-8 in a file of an 8-bit code page, where
#   no byte from 0x80 up stands outside such runs (outside `\bin` data and
#   after the outer group): writers that declare a code page write its bytes
#   or escape them as \'hh and \uN;
# * a backslash typed in a path: a control word after a drive (`C:\data`),
#   after the `\\` that opens a network path (`\\server\share`), or between
#   a word and more of the path (`adam\adsl.sas7bdat`); writers put their
#   own words after a brace, another word or a line's start, and after text
#   only where it ends (`15\cell`, `Total\par`);
# * `\\` followed at once by a control word that the file uses as markup
#   elsewhere (`Demographics\\b0\par`): a backslash typed at the end of a text
#   that took the writer's own, which then shows as text;
# * a '{' typed in the text: after text, or a blank after text, and before
#   text; writers begin their own groups with a control word (`{\b`) or wrap
#   a cell's text right after a control word (`\intbl {Placebo}`);
# * text after the outer group closed, which no reader shows;
# * a \uN that cannot be what was meant: the hex number of a character read
#   as decimal (`\u2265`, U+08D9, in a script the file uses nowhere else),
#   hex digits after a number that makes a control character (`\u00b5`), or
#   no fallback character after it, so that the first letter of the next word
#   is taken as one (`\u8805 marks`).
#
# The file is read in the blocks of follow_blocks(); each sign is judged
# in a window of the block with `warning_context` bytes of the block before
# it, and signs in the last `warning_context` bytes of a block are judged
# with the next one, so that a sign across a block's edge is seen whole.

# Bytes of context a sign needs on each side: the excerpt's width and a
# path's extent, with room to spare.
warning_context <- 256L
# Keys held until the end of the file (words after `\\`, scripts of \uN):
# at most this many, so that memory stays bounded whatever the file holds.
warning_key_cap <- 256L

# Control words that writers put right after text, where it ends; after a
# drive they are the writer's, not a path.
text_end_words <- c("par", "pard", "line", "tab", "cell", "row", "sect", "page", "plain", "b", "i", "ul",
                    "ulnone", "strike", "super", "sub", "nosupersub", "scaps", "caps", "v", "cf", "f", "fs",
                    "highlight", "cb", "lang", "lquote", "rquote", "ldblquote", "rdblquote", "bullet", "endash",
                    "emdash", "nestcell", "nestrow", "lastrow", "intbl", "u")

# Code pages of two bytes a character, where bytes from 0x80 up form pairs
# that can look like UTF-8; and font character sets of the same kind.
double_byte_code_pages <- c(932, 936, 949, 950, 1361)
double_byte_charsets <- c(128, 129, 130, 134, 136)
utf8_code_page <- 65001

# Scripts that the decimal reading of a hex number from 2000 to 2799 (U+07D0
# to U+0AEF) falls into, by the ranges of their blocks, with the blocks a
# file may use for the same script's text.
script_ranges <- data.frame(
  from = c(0x0600, 0x0700, 0x0750, 0x0780, 0x07c0, 0x0800, 0x0840, 0x0860, 0x0870, 0x0900, 0x0980, 0x0a00,
           0x0a80),
  to = c(0x06ff, 0x074f, 0x077f, 0x07bf, 0x07ff, 0x083f, 0x085f, 0x086f, 0x08ff, 0x097f, 0x09ff, 0x0a7f, 0x0aff),
  name = c("Arabic", "Syriac", "Arabic", "Thaana", "NKo", "Samaritan", "Mandaic", "Syriac", "Arabic", "Devanagari",
           "Bengali", "Gurmukhi", "Gujarati"),
  stringsAsFactors = FALSE
)
script_of <- function(code) {
  row <- findInterval(code, script_ranges$from)
  inside <- row > 0L & code <= script_ranges$to[pmax(row, 1L)]
  ifelse(inside, script_ranges$name[pmax(row, 1L)], NA_character_)
}

# The warnings of what `con` reads, for a check that gave `status`: a list
# of `count` and `first`, the first place (`offset`, `line`, `column`,
# `excerpt`, `at` and `warning`), NULL where there is none, and `all`, every
# place kept (see keep_places()), in the order of the file.
text_warnings_of <- function(con, status) {
  warning_end(follow_blocks(con, list(list(state = warning_start(status), step = warning_step)))[[1L]])
}

# What the scan holds from block to block: the end of the block before (the
# bytes kept of it, their place, whether they follow an odd run of
# backslashes, and its braces not yet judged), what the file declares, and
# the signs found so far.
warning_start <- function(status) {
  list(
    status = status,
    carry = raw(), carry_place = list(offset = 0, line = 1, last_feed = -1), carry_escaped = FALSE,
    done = 0, next_place = list(offset = 0, line = 1, last_feed = -1),
    braces = list(offset = numeric(), kind = integer(), depth = integer()),
    completion = NULL, typed_open = NULL, pair = NULL, after_close = NULL,
    bins = list(from = numeric(), until = numeric()), path_until = 0,
    code_page = NA_real_, double_byte = FALSE, other_uc = FALSE, invalid_high = 0,
    words = character(), used_scripts = character(), held = list(), count = 0, first = NULL,
    found = list(), kept = 0
  )
}

# The scan brought up to date with one block; `final` where nothing follows.
warning_step <- function(state, block, braces, place, final = length(place$after) == 0L) {
  text <- c(state$carry, block)
  start <- place$offset - length(state$carry)
  text_place <- c(state$carry_place, list(feeds = grepRaw(feed_byte, text, fixed = TRUE, all = TRUE)))
  from <- state$done - start + 1
  to <- if (final) length(text) else max(from - 1, length(text) - warning_context)
  window <- list(text = text, place = text_place, start = start, from = from, to = to, final = final)
  # The braces of the window not yet judged, with this block's.
  all_braces <- list(offset = c(state$braces$offset, braces$offset), kind = c(state$braces$kind, braces$kind),
                     depth = c(state$braces$depth, braces$depth))
  if (is.null(state$completion) && any(braces$depth == 0L)) {
    state$completion <- brace_place(window, braces$offset[which(braces$depth == 0L)[1L]])
  }
  if (to >= from) {
    state <- window_signs(state, window, all_braces)
  }
  state <- follow_pair(state, window, all_braces)
  # What the next block needs of this one.
  keep_from <- max(1, to + 1 - warning_context)
  state$done <- start + to
  undecided <- all_braces$offset >= state$done
  state$braces <- lapply(all_braces, function(column) column[undecided])
  state$carry_escaped <- if (keep_from > 1) is_escaped(text, keep_from, state$carry_escaped) else state$carry_escaped
  at_keep <- line_column(text, text_place, start + keep_from - 1)
  state$carry_place <- list(offset = start + keep_from - 1, line = at_keep$line,
                            last_feed = start + keep_from - 1 - at_keep$column)
  state$carry <- text[seq.int(keep_from, length.out = length(text) - keep_from + 1)]
  feeds <- text_place$feeds
  state$next_place <- list(offset = start + length(text), line = text_place$line + length(feeds),
                           last_feed = if (length(feeds) > 0L) start + feeds[length(feeds)] - 1 else
                             text_place$last_feed)
  live <- state$bins$until > state$done
  state$bins <- list(from = state$bins$from[live], until = state$bins$until[live])
  state
}

# The offset, line and column of a byte in the window.
brace_place <- function(window, offset) {
  c(list(offset = offset), line_column(window$text, window$place, offset))
}

# The '}' that closes the first typed '{', once it is known; the braces
# after it are looked at block by block.
follow_pair <- function(state, window, braces) {
  if (is.null(state$typed_open) || !is.null(state$pair)) {
    return(state)
  }
  closes <- which(braces$kind == -1L & braces$depth == state$typed_open$depth - 1L &
                    braces$offset > state$typed_open$offset)
  if (length(closes) > 0L) {
    state$pair <- brace_place(window, braces$offset[closes[1L]])
    # The text between the two, where both stand in the window on one line.
    from <- state$typed_open$offset - window$start + 2
    to <- state$pair$offset - window$start
    if (from >= 1 && to - from < excerpt_width && !any(window$text[seq.int(from, length.out = to - from + 1)] %in%
                                                         c(feed_byte, as.raw(0x0d), as.raw(0L)))) {
      state$pair$between <- rawToChar(window$text[seq.int(from, length.out = to - from + 1)])
    }
  }
  state
}

# Every sign whose first byte stands in the window's range. Where no byte
# a sign needs is in the window, only what the file declares and the words
# it uses as markup are taken from it.
window_signs <- function(state, window, braces) {
  # The window as one string (a NUL byte as 0x01), marked as bytes, so that
  # places in it count bytes, not characters; a backslash before it stands
  # for an odd run of them that ends where it begins.
  bytes <- window$text
  bytes[bytes == as.raw(0L)] <- as.raw(1L)
  window$string <- rawToChar(bytes)
  Encoding(window$string) <- "bytes"
  prefix <- if (state$carry_escaped) "\\" else ""
  if (!may_hold_sign(window$string)) {
    if (any(vapply(declaring_words, grepl, NA, window$string, fixed = TRUE, useBytes = TRUE))) {
      words <- control_words(paste0(prefix, window$string), nchar(prefix))
      state <- binary_regions(declarations(state, words), words, window)
    }
    state <- markup_words(state, window$string)
    return(after_close_sign(state, window))
  }
  words <- control_words(paste0(prefix, window$string), nchar(prefix))
  state <- declarations(state, words)
  state <- markup_words(state, window$string)
  state <- binary_regions(state, words, window)
  # Nothing after the outer group closed is shown, nor \bin data.
  last <- if (is.null(state$completion)) Inf else state$completion$offset
  in_range <- function(at) {
    offsets <- window$start + at - 1
    at >= window$from & at <= window$to & offsets <= last & !in_binary(state, offsets)
  }
  state <- utf8_signs(state, window, in_range)
  state <- path_signs(state, words, window, in_range)
  state <- took_signs(state, words, window, in_range)
  state <- unicode_signs(state, words, window, in_range)
  state <- open_signs(state, window, braces, in_range)
  after_close_sign(state, window)
}

# The words whose declarations matter: the code page, the fonts' character
# sets, \uc and \bin.
declaring_words <- c("\\ansicpg", "\\fcharset", "\\uc", "\\bin")

# The words in lower case that the window uses as markup: after one
# backslash that follows no other.
markup_words <- function(state, string) {
  if (length(state$words) >= 16L * warning_key_cap) {
    return(state)
  }
  found <- regmatches(string, gregexpr("(?<!\\\\)\\\\\\K[a-z]+", string, perl = TRUE, useBytes = TRUE))[[1L]]
  state$words <- union(state$words, as_text(unique(found)))
  state
}

# Each run of backslashes before letters in `string`: where the run's last
# backslash stands, the run's length, whether it begins a control word (an
# odd run), the letters, the number after them and where the word ends, as
# places in the window (`shift` bytes of `string` stand before it).
control_words <- function(string, shift) {
  found <- gregexpr("(?<!\\\\)(\\\\+)([A-Za-z]{1,32})(-?[0-9]{0,10})", string, perl = TRUE, useBytes = TRUE)[[1L]]
  if (found[1L] == -1L) {
    return(data.frame(at = integer(), run = integer(), control = logical(), letters = character(),
                      number = character(), end = integer(), stringsAsFactors = FALSE))
  }
  starts <- attr(found, "capture.start")
  lengths <- attr(found, "capture.length")
  run <- as.integer(lengths[, 1L])
  data.frame(at = as.integer(starts[, 2L]) - 1L - shift, run = run, control = run %% 2L == 1L,
             letters = substring(string, starts[, 2L], starts[, 2L] + lengths[, 2L] - 1L),
             number = substring(string, starts[, 3L], starts[, 3L] + lengths[, 3L] - 1L),
             end = as.integer(starts[, 3L] + lengths[, 3L]) - 1L - shift, stringsAsFactors = FALSE)
}

# The code page the file declares, its fonts' character sets and the \uc
# it sets.
declarations <- function(state, words) {
  control <- words[words$control, , drop = FALSE]
  page <- control$number[control$letters == "ansicpg" & nzchar(control$number)]
  if (is.na(state$code_page) && length(page) > 0L) state$code_page <- as.numeric(page[1L])
  charsets <- suppressWarnings(as.numeric(control$number[control$letters == "fcharset"]))
  if (any(charsets %in% double_byte_charsets)) state$double_byte <- TRUE
  if (any(control$letters == "uc" & control$number != "1")) state$other_uc <- TRUE
  state
}

# The data of each \binN: the N bytes after the word and the one blank that
# may end it are no text.
binary_regions <- function(state, words, window) {
  for (k in which(words$control & words$letters == "bin" & nzchar(words$number))) {
    offset <- window$start + words$at[k] - 1
    if (words$at[k] < window$from || in_binary(state, offset)) next
    end <- words$end[k]
    blank <- end < length(window$text) && window$text[end + 1L] == as.raw(0x20)
    data_from <- window$start + end + blank
    state$bins$from <- c(state$bins$from, data_from)
    state$bins$until <- c(state$bins$until, data_from + max(0, as.numeric(words$number[k])))
  }
  state
}

in_binary <- function(state, offsets) {
  inside <- logical(length(offsets))
  for (k in seq_along(state$bins$from)) {
    inside <- inside | (offsets >= state$bins$from[k] & offsets < state$bins$until[k])
  }
  inside
}

# The excerpt of the line around the byte at `at` in the window.
window_excerpt <- function(window, at) {
  text <- window$text
  feeds <- window$place$feeds
  before <- feeds[feeds < at]
  after <- feeds[feeds > at]
  line_start <- if (length(before) > 0L) before[length(before)] + 1L else 1L
  line_end <- if (length(after) > 0L) after[1L] - 1L else length(text)
  left_from <- max(line_start, at - excerpt_width)
  right_to <- min(line_end, at + excerpt_width)
  line_before_window <- length(before) == 0L && window$place$last_feed < window$start - 1
  near <- list(left = text[seq.int(left_from, length.out = at - left_from)], brace = text[at],
               right = text[seq.int(at + 1L, length.out = right_to - at)],
               left_cut = left_from > line_start || line_before_window,
               right_cut = right_to < line_end || (length(after) == 0L && !window$final))
  format_excerpt(near)
}

# A sign's place: its offset, line and column, and its excerpt.
sign_place <- function(window, at, kind, detail) {
  excerpt <- window_excerpt(window, at)
  c(brace_place(window, window$start + at - 1),
    list(excerpt = excerpt$text, at = excerpt$at, kind = kind, detail = detail))
}

# Signs found for sure, at the places `at`: counted, and the first kept
# where it is the file's first (`detail` says what it shows).
add_signs <- function(state, window, at, kind, detail = function(k) NULL) {
  state$count <- state$count + length(at)
  if (length(at) > 0L && is.null(state$first)) {
    state$first <- sign_place(window, at[1L], kind, detail(1L))
  }
  kept <- keep_places(state, window, at, kind, detail)
  state$found <- c(state$found, kept)
  state$kept <- state$kept + length(kept)
  state
}

# Signs that the rest of the file decides, held under `key`: counted, and
# the first place kept.
hold_signs <- function(state, window, at, key, kind, detail = function(k) NULL) {
  if (length(at) == 0L) {
    return(state)
  }
  held <- state$held[[key]]
  if (is.null(held)) {
    if (length(state$held) >= warning_key_cap) return(state)
    held <- list(count = 0, first = sign_place(window, at[1L], kind, detail(1L)), places = list())
  }
  held$count <- held$count + length(at)
  kept <- keep_places(state, window, at, kind, detail)
  held$places <- c(held$places, kept)
  state$kept <- state$kept + length(kept)
  state$held[[key]] <- held
  state
}

# Bytes from 0x80 up: each run of characters in valid UTF-8, and how many
# bytes stand outside such runs. Bytes after the outer group closed are no
# text.
utf8_signs <- function(state, window, in_range) {
  codes <- as.integer(window$text)
  high <- which(codes >= 0x80L)
  if (length(high) == 0L) {
    return(state)
  }
  lead <- high[codes[high] >= 0xc2L & codes[high] <= 0xf4L]
  lead_code <- codes[lead]
  size <- 2L + (lead_code >= 0xe0L) + (lead_code >= 0xf0L)
  code_at <- function(k) {
    place <- lead + k
    ifelse(place <= length(codes), codes[pmin(place, length(codes))], -1L)
  }
  # The second byte's range is narrower after E0, ED, F0 and F4.
  low <- ifelse(lead_code == 0xe0L, 0xa0L, ifelse(lead_code == 0xf0L, 0x90L, 0x80L))
  top <- ifelse(lead_code == 0xedL, 0x9fL, ifelse(lead_code == 0xf4L, 0x8fL, 0xbfL))
  continues <- function(k) code_at(k) >= 0x80L & code_at(k) <= 0xbfL
  valid <- code_at(1L) >= low & code_at(1L) <= top & (size < 3L | continues(2L)) & (size < 4L | continues(3L))
  lead <- lead[valid]
  size <- size[valid]
  ends <- lead + size - 1L
  covered <- c(lead, lead + 1L, (lead + 2L)[size >= 3L], (lead + 3L)[size >= 4L])
  state$invalid_high <- state$invalid_high + sum(in_range(setdiff(high, covered)))
  # A run begins where no character ends right before it.
  begins <- which(!(lead - 1L) %in% ends)
  run_ends <- ends[c(begins[-1L] - 1L, length(lead))]
  shown <- in_range(lead[begins])
  runs <- lead[begins][shown]
  run_ends <- run_ends[shown]
  hold_signs(state, window, runs, "utf8", "utf8", function(k) window$text[runs[k]:run_ends[k]])
}

# A control word typed in a path: after a drive, after the `\\` of a
# network path, or between a word and more of the path. A path is one
# place, however many of its backslashes begin words.
path_signs <- function(state, words, window, in_range) {
  # Only a word after a colon, or after text that no word ends, can be one.
  text <- window$text
  before_byte <- text[pmax(1L, words$at - 1L)]
  after_word <- c(FALSE, words$control[-nrow(words)] & words$end[-nrow(words)] == words$at[-1L] - 1L)
  candidate <- words$at > 1L & (before_byte == as.raw(0x3a) | (before_byte %in% path_bytes & !after_word &
                                                                 !words$letters %in% text_end_words))
  control <- which(words$control & candidate & in_range(words$at))
  if (length(control) == 0L) {
    return(state)
  }
  string <- window$string
  before <- sub("^.*[\r\n]", "", substring(string, pmax(1L, words$at[control] - 64L), words$at[control] - 1L))
  after <- substring(string, words$end[control] + 1L, words$end[control] + 64L)
  writers <- words$letters[control] %in% text_end_words
  drive <- grepl("(^|[^A-Za-z0-9])[A-Za-z]:$", before) & (!writers | grepl("^[./_][A-Za-z0-9]", after))
  network <- grepl("(^|[ \t(\"'=])(\\\\\\\\)+[A-Za-z0-9._$-]+$", before) & !writers
  more_of_path <- grepl("^(\\\\[A-Za-z]+)*(-?[0-9]+)?[./_][A-Za-z0-9]", after) | grepl("^-[A-Za-z]", after)
  after_word <- grepl("(^|[^\\\\])(\\\\\\\\)*\\\\[A-Za-z]+-?[0-9]*$", before)
  between <- grepl("[A-Za-z0-9._/-]$", before) & !after_word & more_of_path & !writers
  for (k in control[drive | network | between]) {
    if (window$start + words$at[k] - 1 < state$path_until) next
    token <- path_token(string, words$at[k])
    state$path_until <- window$start + token$end
    state <- add_signs(state, window, words$at[k], "path", function(i) as_text(token$text))
  }
  state
}

# Bytes of the window's string as text of the native encoding.
as_text <- function(string) {
  Encoding(string) <- "unknown"
  string
}

# The bytes of a path before a backslash: letters, digits and ._/$-.
path_bytes <- charToRaw("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/$-")

# The path around a backslash at `at`: from the blank or brace before it to
# the one after it, less a writer's words that end the text.
path_token <- function(string, at) {
  left <- substring(string, max(1L, at - 128L), at - 1L)
  right <- substring(string, at, at + 255L)
  before <- regmatches(left, regexpr("[^ \t\r\n{}\"(]*$", left))
  after <- regmatches(right, regexpr("^[^ \t\r\n{}\")]*", right))
  text <- sub(sprintf("(\\\\(%s)-?[0-9]*)+$", paste(text_end_words, collapse = "|")), "", paste0(before, after))
  list(text = text, end = at + nchar(after, "bytes") - 1L)
}

# `\\` after text and right before a word that the file uses as markup:
# a word with a number, or of three letters or more, in lower case.
took_signs <- function(state, words, window, in_range) {
  first_backslash <- words$at - words$run + 1L
  took <- which(!words$control & words$run >= 2L & first_backslash >= 2L & in_range(first_backslash) &
                  (nzchar(words$number) | nchar(words$letters) >= 3L) & !grepl("[A-Z]", words$letters))
  for (k in took) {
    if (window$text[first_backslash[k] - 1L] %in% c(blank_bytes, open_byte, close_byte)) next
    word <- as_text(paste0(words$letters[k], words$number[k]))
    state <- hold_signs(state, window, first_backslash[k], paste0("took:", words$letters[k]), "took",
                        function(i) word)
  }
  state
}

# \uN that cannot be what was meant.
unicode_signs <- function(state, words, window, in_range) {
  u <- which(words$control & words$letters == "u" & nzchar(words$number) & in_range(words$at))
  if (length(u) == 0L) {
    return(state)
  }
  number <- words$number[u]
  value <- as.numeric(number)
  after <- substring(window$string, words$end[u] + 1L, words$end[u] + 16L)
  # Hex digits after a number that makes a control character.
  hex_rest <- regmatches(after, regexpr("^[0-9A-Fa-f]*", after))
  wanted <- pmax(0L, 4L - nchar(number))
  hex <- value < 32 & nchar(hex_rest) >= wanted & grepl("[A-Fa-f]", substr(hex_rest, 1L, wanted))
  # The hex number of a symbol, read as decimal.
  misread <- !hex & grepl("^2[0-7][0-9][0-9]$", number)
  scripts <- script_of(value)
  # No fallback: a blank, then a word or a number, whose first character is
  # taken as one.
  no_fallback <- !hex & !misread & grepl("^ [A-Za-z0-9]{2}", after)
  state$used_scripts <- union(state$used_scripts, scripts[!misread & !is.na(scripts)])
  typed_hex <- paste0(number, substr(hex_rest, 1L, wanted))
  state <- add_signs(state, window, words$at[u[hex]], "hex", function(k) typed_hex[hex][k])
  for (k in which(misread & !is.na(scripts))) {
    state <- hold_signs(state, window, words$at[u[k]], paste0("script:", scripts[k]), "misread",
                        function(i) list(number = number[k], script = scripts[k]))
  }
  fallback <- which(no_fallback)
  word <- as_text(sub("^ ([A-Za-z0-9]+).*$", "\\1", after[fallback]))
  hold_signs(state, window, words$at[u[fallback]], "fallback", "fallback",
             function(k) list(number = number[fallback[k]], word = word[k]))
}

# A '{' typed in the text: after text on its line, or a blank after text,
# and before text.
open_signs <- function(state, window, braces, in_range) {
  opens <- braces$kind == 1L
  at <- braces$offset[opens] - window$start + 1
  depths <- braces$depth[opens]
  # A '{' right before a control word is the writer's.
  keep <- in_range(at) & (at == length(window$text) | window$text[pmin(at + 1L, length(window$text))] != backslash_byte)
  at <- at[keep]
  depths <- depths[keep]
  if (length(at) == 0L) {
    return(state)
  }
  string <- window$string
  before <- sub("[ \t]+$", "", sub("^.*[\r\n]", "", substring(string, pmax(1L, at - 64L), at - 1L)))
  after <- substring(string, at + 1L, at + 64L)
  ends_in_word <- grepl("(^|[^\\\\])(\\\\\\\\)*\\\\([A-Za-z]+-?[0-9]*|\\*)$", before)
  typed <- which(nzchar(before) & !grepl("[{};]$", before) & !ends_in_word &
                   grepl("^[ \t\r\n]*[^ \t\r\n\\\\{}]", after))
  if (length(typed) > 0L && is.null(state$typed_open)) {
    state$typed_open <- list(offset = window$start + at[typed[1L]] - 1, depth = depths[typed[1L]])
  }
  add_signs(state, window, at[typed], "open")
}

# The first text after the outer group closed, in a file that passed.
after_close_sign <- function(state, window) {
  if (state$status != status_complete || is.null(state$completion) || !is.null(state$after_close)) {
    return(state)
  }
  from <- max(window$from, state$completion$offset - window$start + 2)
  if (from > window$to) {
    return(state)
  }
  range <- seq.int(from, window$to)
  text <- range[!(window$text[range] %in% blank_bytes)]
  if (length(text) > 0L) state$after_close <- sign_place(window, text[1L], "after", NULL)
  state
}

# The count and the first place, with its warning.
warning_end <- function(state) {
  count <- state$count
  places <- if (is.null(state$first)) list() else list(state$first)
  all <- state$found
  for (key in names(state$held)) {
    if (!held_stands(state, key)) next
    count <- count + state$held[[key]]$count
    places[[length(places) + 1L]] <- state$held[[key]]$first
    all <- c(all, state$held[[key]]$places)
  }
  if (!is.null(state$after_close)) {
    count <- count + 1
    places[[length(places) + 1L]] <- state$after_close
    all <- c(all, list(state$after_close))
  }
  if (length(places) == 0L) {
    return(list(count = 0, first = NULL, all = list()))
  }
  first <- places[[which.min(vapply(places, function(place) place$offset, 0))]]
  first$warning <- warning_sentence(first, state)
  list(count = count, first = first, all = place_sentences(all, first, state))
}

# Whether the signs held under `key` stand, now that the whole file is known.
held_stands <- function(state, key) {
  if (key == "utf8") {
    return(state$invalid_high == 0 && !state$double_byte &&
             !(state$code_page %in% c(utf8_code_page, double_byte_code_pages)))
  }
  if (key == "fallback") {
    return(!state$other_uc)
  }
  if (startsWith(key, "took:")) {
    return(substring(key, 6L) %in% state$words)
  }
  script <- substring(key, 8L)
  !script %in% state$used_scripts && !(script == "Arabic" && identical(state$code_page, 1256))
}

# What a reader will show instead, and why, with the fix, as one sentence.
warning_sentence <- function(place, state) {
  detail <- place$detail
  switch(place$kind,
    utf8 = utf8_sentence(detail, state$code_page),
    path = {
      word <- "(?<!\\\\)(?:\\\\\\\\)*\\K\\\\[A-Za-z]+-?[0-9]*"
      dropped <- regmatches(detail, gregexpr(word, detail, perl = TRUE))[[1L]]
      shown <- gsub("\\\\\\\\", "\\\\", gsub("(?<!\\\\)((?:\\\\\\\\)*)\\\\[A-Za-z]+-?[0-9]* ?", "\\1", detail,
                                           perl = TRUE))
      sprintf(paste("in \"%s\", a backslash begins %s that no reader knows, so a reader drops %s and shows",
                    "\"%s\": escape each backslash as \"\\\\\""),
              detail, if (length(dropped) == 1L) "a control word" else "control words",
              paste0("\"", dropped, "\"", collapse = " and "), shown)
    },
    took = sprintf(paste("the text ends in a backslash, which pairs with the one that begins the writer's \"\\%s\"",
                         "after it: a reader shows \"\\%s\" as text and never reads the control word; escape the",
                         "typed backslash as \"\\\\\""), detail, detail),
    hex = {
      number <- sub("[A-Fa-f].*$", "", detail)
      rest <- substring(detail, nchar(number) + 1L)
      sprintf(paste("\"\\u%s\" reads as \"\\u%s\", the control character U+%04X, with \"%s\" as its fallback, so a",
                    "reader shows only \"%s\": write the character U+%s in decimal, as \"\\u%d?\""),
              detail, number, as.integer(number), substr(rest, 1L, 1L), substring(rest, 2L), toupper(detail),
              strtoi(detail, 16L))
    },
    misread = {
      code <- strtoi(detail$number, 16L)
      sprintf(paste("\"\\u%s\" reads as the decimal number %s, U+%04X, a letter of the %s script that nothing else",
                    "in the file uses: if %s is the hex number of U+%s, write it in decimal, as \"\\u%d?\""),
              detail$number, detail$number, as.integer(detail$number), detail$script, detail$number,
              detail$number, code)
    },
    fallback = sprintf(paste("\"\\u%s\" has no fallback character after it, so a reader takes the \"%s\" of \"%s\"",
                             "as its fallback and drops it: write \"\\u%s? %s\""), detail$number,
                       substr(detail$word, 1L, 1L), detail$word, detail$number, detail$word),
    open = open_sentence(state$pair, state$pair$between),
    after = {
      closed <- state$completion
      bytes <- state$next_place$offset - place$offset
      # The last line that holds a byte.
      last_line <- state$next_place$line - (state$next_place$last_feed == state$next_place$offset - 1)
      lines <- last_line - place$line + 1
      sprintf(paste("the outer group closed at line %.0f, column %.0f, and a reader shows nothing after it: the",
                    "%.0f %s on %.0f %s from here on are never shown; a '}' too many before it, or a '{'",
                    "lost, closed it early"), closed$line, closed$column, bytes, plural(bytes, "byte"), lines,
              plural(lines, "line"))
    }
  )
}

# The bytes of a run of UTF-8 in a file of an 8-bit code page: its first
# three characters at most.
utf8_sentence <- function(bytes, code_page) {
  page <- if (is.na(code_page)) 1252 else code_page
  text <- rawToChar(bytes)
  Encoding(text) <- "UTF-8"
  codes <- utf8ToInt(text)
  codes <- codes[seq_len(min(3L, length(codes)))]
  bytes <- charToRaw(intToUtf8(codes))
  text <- intToUtf8(codes)
  misread <- iconv(rawToChar(bytes), sprintf("CP%.0f", page), "UTF-8")
  sprintf(paste("the bytes %s are UTF-8 for \"%s\" (%s), but the file is read in the 8-bit code page %.0f, so a",
                "reader shows %s: write %s as \"%s\""),
          paste(toupper(as.character(bytes)), collapse = " "), text, paste(sprintf("U+%04X", codes), collapse = " "),
          page, if (is.na(misread)) sprintf("%d characters of that code page", length(bytes)) else
            sprintf("\"%s\"", misread),
          if (length(codes) == 1L) "it" else "them", paste0(unicode_escape(codes), collapse = ""))
}

# The \uN escape of each code point: a signed 16-bit number, and two of
# them, a surrogate pair, beyond U+FFFF.
unicode_escape <- function(codes) {
  vapply(codes, function(code) {
    units <- if (code > 0xffff) {
      c(0xd800 + (code - 0x10000) %/% 1024, 0xdc00 + (code - 0x10000) %% 1024)
    } else {
      code
    }
    paste0("\\u", ifelse(units > 32767, units - 65536, units), "?", collapse = "")
  }, "")
}

# A typed '{' with the '}' that pairs with it, where one does: on the same
# line with no markup between, a reader shows neither brace; elsewhere it
# pairs the '{' with a '}' of its own, and the groups after it close one
# level off until a typed '}' evens the count.
open_sentence <- function(pair, between) {
  if (is.null(pair)) {
    return(paste("a '{' typed in the text opens a group that nothing closes, so a reader does not show it and",
                 "takes the rest of the text into that group: escape it as \"\\{\""))
  }
  if (!is.null(between) && !grepl("\\", between, fixed = TRUE)) {
    return(sprintf(paste("a '{' typed in the text opens a group that the '}' at line %.0f, column %.0f closes, so",
                         "a reader shows neither brace of \"{%s}\": escape them as \"\\{\" and \"\\}\""),
                   pair$line, pair$column, between))
  }
  sprintf(paste("a '{' typed in the text opens a group that a reader closes with the '}' at line %.0f, column %.0f:",
                "the brace is not shown, and the groups after it close one level off until a '}' typed later evens",
                "the count; escape a typed '{' as \"\\{\" and a typed '}' as \"\\}\""), pair$line, pair$column)
}

# What any sign needs, as patterns that each begin at a byte that is rare
# in RTF, so that a text without any is found clean at once: a byte from
# 0x80 up, a drive, a '{' before text, `\\` or `\u`, and a '.', '/', '_'
# or '-' right after the letters, and the number, of what may be a word.
possible_signs <- c(
  "[\\x80-\\xff]|:\\\\[A-Za-z]|\\{[^\\\\{}]",
  "\\\\[\\\\u]",
  paste0("(?<=[A-Za-z]", paste0("|[A-Za-z]", c("", "-"), "[0-9]{", rep(1:10, each = 2L), "}", collapse = ""),
         ")(?:[./_][A-Za-z0-9]|-[A-Za-z])")
)

# Whether each string holds what a sign needs.
may_hold_sign <- function(strings) {
  found <- logical(length(strings))
  for (pattern in possible_signs) {
    open <- which(!found)
    found[open] <- grepl(pattern, strings[open], perl = TRUE, useBytes = TRUE)
  }
  found
}

# The warning columns of a batch of checks: for each file whose text was
# read through (`status` 0, 4, 5 and 6), read again while it is the regular
# file whose identity was that of `identity` (as file_identities() gives
# them for the batch); NA for the others, and a count of 0
# for those that stopped before their text. A file that passed and fits in
# one block is read whole first and found clean at once where no byte of a
# sign is in it and nothing but blanks follows the '}' that completed it;
# `quick = FALSE` reads every file through the scan.
text_warning_columns <- function(native, status, identity, line, column, lines,
                                 quick = !isFALSE(getOption("quillmark.quick_scan"))) {
  count <- ifelse(status %in% status_read_through, NA_real_, 0)
  found <- vector("list", length(native))
  every <- vector("list", length(native))
  read <- which(status %in% status_read_through)
  clean <- logical(length(native))
  if (quick) {
    whole <- read[status[read] == status_complete & identity$type[read] %in% "file" &
                    identity$size[read] <= block_bytes]
    if (length(whole) > 0L) {
      clean[whole] <- clean_whole_files(native[whole], lapply(identity, `[`, whole), line[whole], column[whole],
                                        lines[whole])
    }
    count[clean] <- 0
  }
  for (i in setdiff(read, which(clean))) {
    result <- reread(native[[i]], identity_at(identity, i), function(con) text_warnings_of(con, status[i]))
    if (!is.null(result)) {
      count[i] <- result$count
      found[i] <- list(result$first)
      every[i] <- list(result$all)
    }
  }
  column_of <- function(name, missing) {
    vapply(found, function(first) if (is.null(first)) missing else first[[name]], missing)
  }
  columns <- data.frame(warning = column_of("warning", NA_character_), warning_line = column_of("line", NA_real_),
                        warning_column = column_of("column", NA_real_),
                        warning_excerpt = column_of("excerpt", NA_character_),
                        warning_at = column_of("at", NA_integer_), warnings = count, stringsAsFactors = FALSE)
  # Every place of each file, for rtf_text_warnings().
  attr(columns, "places") <- every
  columns
}

# Whether each file, read whole, is clean for sure; only while it is still
# the file whose identity was `identity`.
clean_whole_files <- function(files, identity, line, column, lines) {
  bytes <- lapply(files, function(file) tryCatch(brio::read_file_raw(file), error = function(e) raw()))
  # A NUL byte within a file is read as 0x01, which no sign needs either.
  strings <- tryCatch(vapply(bytes, rawToChar, ""), error = function(e) {
    vapply(bytes, function(b) rawToChar(replace(b, b == as.raw(0L), as.raw(1L))), "")
  })
  ends <- !may_hold_sign(strings)
  for (i in which(ends)) ends[i] <- ends_at_completion(bytes[[i]], line[i], column[i], lines[i])
  ends & same_identities(files, identity)
}

# Whether each file's identity is still `identity` (as file_identities()
# gives it), asked for all at once.
same_identities <- function(files, identity) {
  now <- file_identities(files)
  same <- lapply(names(identity), function(field) {
    !is.na(now[[field]]) & !is.na(identity[[field]]) & now[[field]] == identity[[field]]
  })
  Reduce(`&`, same)
}

# Whether the last byte of `bytes` that is not a blank is the '}' at `line`
# and `column` that completed the file, of `lines` lines.
ends_at_completion <- function(bytes, line, column, lines) {
  # Writers end a file with at most a few blanks.
  tail_from <- max(1L, length(bytes) - 7L)
  text <- which(!(bytes[seq.int(tail_from, length.out = length(bytes) - tail_from + 1L)] %in% blank_bytes))
  last <- if (length(text) > 0L) tail_from + text[length(text)] - 1L else last_text_byte(bytes)
  if (is.na(last) || bytes[last] != close_byte) {
    return(FALSE)
  }
  tail_feeds <- sum(bytes[seq.int(last, length(bytes))] == feed_byte)
  line_start <- last - column + 1
  line_start >= 1 && lines - tail_feeds == line && (line_start == 1 || bytes[line_start - 1] == feed_byte) &&
    !any(bytes[seq.int(line_start, last)] == feed_byte)
}

# Whether each row is of a file that passed with warnings: a file that
# failed has its cause already.
passed_with_warnings <- function(findings) {
  if (is.null(findings$warnings)) {
    return(logical(nrow(findings)))
  }
  findings$status == status_complete & !is.na(findings$warnings) & findings$warnings > 0
}

# `warnings`, the argument of the assertion and the expectation, checked.
check_warnings_arg <- function(warnings) {
  choices <- c("warn", "fail", "ignore")
  if (!is.character(warnings) || length(warnings) != 1L || is.na(warnings) || !warnings %in% choices) {
    stop("`warnings` must be one of \"warn\", \"fail\" or \"ignore\", not ", describe_value(warnings),
         if (is.character(warnings) && length(warnings) == 1L && !is.na(warnings)) paste0(" \"", warnings, "\""),
         ".", call. = FALSE)
  }
  warnings
}
