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
# The file is read in the blocks of follow_blocks(). In each block the
# screens of warning_screen.R find the stretches where a sign may stand,
# and each sign's judge reads a stretch as a window with `warning_context`
# bytes on each side, taken from the blocks around where a stretch meets a
# block's edge, so that a sign across the edge is seen whole; a sign
# belongs to the block its first byte stands in.

# Bytes of context a sign needs on each side: the excerpt's width and a
# path's extent, with room to spare.
warning_context <- 256L
# Keys held until the end of the file (words after `\\`, scripts of \uN):
# at most this many, so that memory stays bounded whatever the file holds.
warning_key_cap <- 256L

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

# The warnings of what `reader` reads, for a check that gave `status` and
# whose outer group first closed at `completion` (its line and column, or
# NULL where it never closed): a list of `count` and `first`, the first
# place (`offset`, `line`, `column`, `excerpt`, `at` and `warning`), NULL
# where there is none, and `all`, every place kept (see kept_places()), in
# the order of the file. `screen = FALSE` judges every block whole, as the
# option quillmark.screen_blocks = FALSE does, for the tests of the screens.
text_warnings_of <- function(reader, status, completion = NULL,
                             screen = !isFALSE(getOption("quillmark.screen_blocks"))) {
  scan <- list(state = warning_start(status, completion, screen), step = warning_step)
  warning_end(confirm_markup_words(reader, follow_blocks(reader, list(scan), with_braces = FALSE)[[1L]]))
}

# What the scan holds from block to block: where the outer group closed,
# what the file declares, the `\bin` data still ahead, the first typed '{'
# and the '}' that pairs with it, the words after `\\` still to be found
# as markup, and the signs found so far.
warning_start <- function(status, completion, screen) {
  list(
    status = status, screen = screen,
    closed_at = completion, completion = NULL, blocks = 0L, end = NULL,
    typed_open = NULL, pair = NULL, pair_depth = 0, after_close = NULL,
    bins = list(from = numeric(), until = numeric()), path_until = 0,
    path_spans = list(from = numeric(), to = numeric()),
    code_page = NA_real_, double_byte = FALSE, other_uc = FALSE, invalid_high = 0,
    font_charsets = numeric(), default_font = NA_character_,
    words = character(), word_blocks = integer(), word_uses = numeric(), used_scripts = character(), held = list(),
    count = 0, first = NULL,
    found = list(), kept = 0
  )
}

# The scan brought up to date with one block, of which it judges the
# stretches around what the screens find, each with up to
# `warning_context` bytes on each side.
warning_step <- function(state, block, braces, place) {
  state$blocks <- state$blocks + 1L
  view <- block_view(block, place)
  if (is.null(state$completion) && !is.null(state$closed_at)) {
    state$completion <- place_of_line_column(view, state$closed_at[1L], state$closed_at[2L])
  }
  last <- length(block)
  if (!is.null(state$completion)) last <- min(last, state$completion$offset - place$offset + 1)
  if (last >= 1) {
    matches <- if (state$screen) screen_matches(view) else NULL
    screens <- warning_screens()
    for (name in names(screens)) {
      stretches <- if (state$screen) {
        screen_stretches(matches[[name]]$from, matches[[name]]$to)
      } else {
        list(from = 1L, to = length(block))
      }
      for (k in seq_along(stretches$from)) {
        if (stretches$from[k] > last) break
        window <- stretch_window(view, max(1L, stretches$from[k]), min(length(block), stretches$to[k]))
        braces <- NULL
        if (screens[[name]]$braces) {
          if (is.null(view$braces)) view$braces <- view_braces(view)
          braces <- braces_of(view$braces, window)
        }
        state <- screens[[name]]$judge(state, window, braces)
      }
    }
  }
  state <- markup_word_uses(state, view$string)
  state <- typed_word_uses(state, view)
  # A path's place is looked at by the judges of the blocks beside it at most.
  old <- state$path_spans$to < place$offset - 2 * warning_context
  state$path_spans <- list(from = state$path_spans$from[!old], to = state$path_spans$to[!old])
  state <- follow_pair(state, view)
  state$end <- list(offset = place$offset + length(block), line = place$line + length(place$feeds),
                    last_feed = if (length(place$feeds) > 0L) place$offset + place$feeds[length(place$feeds)] - 1 else
                      place$last_feed)
  after_close_sign(state, view)
}

# A block at `place` as the scan sees it: its bytes and the same as one
# string of bytes, up to `warning_context` bytes of the blocks on each
# side, and where it stands.
block_view <- function(block, place) {
  list(block = block, string = bytes_string(block), before = last_bytes(raw(), place$before, warning_context),
       after = place$after[seq_len(min(length(place$after), warning_context))], place = place,
       final = length(place$after) == 0L)
}

# The offset, line and column of the byte at `line` and `column`, where the
# block of the view holds it, else NULL.
place_of_line_column <- function(view, line, column) {
  place <- view$place
  ahead <- line - place$line
  if (ahead < 0 || ahead > length(place$feeds)) {
    return(NULL)
  }
  line_start <- if (ahead == 0) place$last_feed + 1 else place$offset + place$feeds[ahead]
  offset <- line_start + column - 1
  if (offset < place$offset || offset >= place$offset + length(view$block)) {
    return(NULL)
  }
  list(offset = offset, line = line, column = column)
}

# The stretch of a view's block from place `from` to `to` as a window that
# a judge reads: its bytes with `warning_context` more on each side, taken
# from the blocks around where they go on, as raw and as a string, where
# they stand, the range to judge, and whether the file ends with it.
stretch_window <- function(view, from, to) {
  block <- view$block
  place <- view$place
  first <- max(1L, from - warning_context)
  last <- min(length(block), to + warning_context)
  before <- if (from - warning_context < 1L) last_bytes(raw(), view$before, warning_context - from + 1L) else raw()
  after <- if (to + warning_context > length(block)) {
    view$after[seq_len(min(length(view$after), to + warning_context - length(block)))]
  } else {
    raw()
  }
  text <- c(before, block[first:last], after)
  start <- place$offset + first - 1 - length(before)
  # The line feeds of the window, and the place of its first byte.
  in_block <- place$feeds[place$feeds >= first & place$feeds <= last] - first + 1L + length(before)
  in_before <- grepRaw(feed_byte, before, fixed = TRUE, all = TRUE)
  in_after <- grepRaw(feed_byte, after, fixed = TRUE, all = TRUE) + length(text) - length(after)
  feeds <- c(in_before, in_block, in_after)
  feeds_before <- findInterval(first - 1L, place$feeds)
  window_place <- list(offset = start, line = place$line + feeds_before - length(in_before),
                       last_feed = if (feeds_before > 0L) place$offset + place$feeds[feeds_before] - 1 else
                         place$last_feed, feeds = feeds)
  escaped <- if (length(before) > 0L) FALSE else if (first > 1L) is_escaped(block, first, place$carry) else place$carry
  list(text = text, string = bytes_string(text), start = start, place = window_place,
       from = from - first + 1L + length(before), to = to - first + 1L + length(before),
       final = view$final && last == length(block) && length(after) == length(view$after), escaped = escaped)
}

# The braces of a view's block that count, with their depths from 0 at
# its start, found once for the judges that read them and the pair's search.
view_braces <- function(view) {
  block_braces(view$block, list(offset = view$place$offset, depth = 0, carry = view$place$carry))
}

# The braces of a window, of those of its view's block (see warning_screens()).
braces_of <- function(braces, window) {
  inside <- braces$offset >= window$start & braces$offset < window$start + length(window$text)
  list(offset = braces$offset[inside], kind = braces$kind[inside], depth = braces$depth[inside])
}

# The offset, line and column of a byte in a window.
brace_place <- function(window, offset) {
  c(list(offset = offset), line_column(window$text, window$place, offset))
}

# The control words of a window, as control_words() gives them.
window_words <- function(window) {
  prefix <- if (window$escaped) "\\" else ""
  control_words(paste0(prefix, window$string), nchar(prefix))
}

# Whether each place `at` of a window is one to judge: in its range, before
# the outer group closed, and not in `\bin` data.
to_judge <- function(state, window, at) {
  offsets <- window$start + at - 1
  last <- if (is.null(state$completion)) Inf else state$completion$offset
  at >= window$from & at <= window$to & offsets <= last & !in_binary(state, offsets)
}

# Whether each code point is a digit of some form (superscript,
# subscript, fraction, circled or full width), whose fallback a digit is.
digit_like <- function(code) {
  code %in% c(0xb2, 0xb3, 0xb9, 0xbc, 0xbd, 0xbe) | (code >= 0x2070 & code <= 0x209f) |
    (code >= 0x2150 & code <= 0x218f) | (code >= 0x2460 & code <= 0x24ff) | (code >= 0x2776 & code <= 0x2793) |
    (code >= 0xff10 & code <= 0xff19)
}

# The '}' that closes the first typed '{', once it is known: the braces
# after it are followed block by block, by their depth below it.
follow_pair <- function(state, view) {
  if (is.null(state$typed_open) || !is.null(state$pair)) {
    return(state)
  }
  place <- view$place
  braces <- if (is.null(view$braces)) view_braces(view) else view$braces
  after <- braces$offset > state$typed_open$offset
  if (!any(after)) {
    return(state)
  }
  depth <- state$pair_depth + cumsum(braces$kind[after])
  closes <- which(depth < 0)
  if (length(closes) == 0L) {
    state$pair_depth <- depth[length(depth)]
    return(state)
  }
  offset <- braces$offset[after][closes[1L]]
  state$pair <- c(list(offset = offset), line_column(view$block, place, offset))
  # The text between the two, where both stand on one line in the block,
  # or the bytes kept before it.
  text <- c(view$before, view$block)
  start <- place$offset - length(view$before)
  from <- state$typed_open$offset - start + 2
  to <- offset - start
  if (from >= 1 && to - from < excerpt_width &&
        !any(text[seq.int(from, length.out = to - from + 1)] %in% c(feed_byte, return_byte, as.raw(0L)))) {
    state$pair$between <- rawToChar(text[seq.int(from, length.out = to - from + 1)])
  }
  state
}

# Whether the file uses each word after `\\` that a sign is held for as
# markup, after one backslash that follows no other: each is looked for in
# every block from the one it was met in on.
markup_word_uses <- function(state, string) {
  pending <- setdiff(took_keys(state), state$words)
  for (word in pending) {
    if (grepl(sprintf("(?<!\\\\)\\\\%s(?![A-Za-z0-9]|-[0-9])", word), string, perl = TRUE, useBytes = TRUE)) {
      state$words <- c(state$words, word)
    }
  }
  state
}

# The words that signs after `\\` are held for.
took_keys <- function(state) {
  keys <- as.character(names(state$held))
  substring(keys[startsWith(keys, "took:")], 6L)
}

# The words after `\\` that no block from the one they were met in on uses
# as markup, looked for in the blocks before it, read again through `reader`:
# only a file of several blocks with such a word needs it.
confirm_markup_words <- function(reader, state) {
  pending <- setdiff(took_keys(state), state$words)
  pending <- pending[state$word_blocks[pending] > 1L]
  typed <- grep("^word:", names(state$held), value = TRUE)
  typed <- typed[state$word_blocks[typed] > 1L]
  if (length(pending) + length(typed) == 0L) {
    return(state)
  }
  # A word cut at a block's edge is whole with the bytes kept of the block before.
  size <- block_size()
  end <- (max(state$word_blocks[c(pending, typed)]) - 1) * size
  kept <- raw()
  block <- 0L
  at <- 0
  while (at < end && length(setdiff(pending, state$words)) + length(typed) > 0L) {
    bytes <- read_bytes(reader, at, min(size, end - at))
    block <- block + 1L
    # A file that has shrunk since ends the look; its identity says so after.
    at <- if (length(bytes) > 0L) at + length(bytes) else end
    state <- markup_word_uses(state, bytes_string(c(kept, bytes)))
    # The uses of a typed word in the blocks before the one it was met in.
    typed <- typed[state$word_blocks[typed] > block]
    state <- count_word_uses(state, c(kept, bytes), length(kept), substring(typed, 6L))
    kept <- last_bytes(raw(), bytes, 64L)
  }
  state
}

# Bytes as one string, a NUL as 0x01, which no sign needs; marked as bytes
# where it holds bytes from 0x80 up.
bytes_string <- function(bytes) {
  # Setting the low bit of each NUL alone costs half of assigning to them.
  if (length(grepRaw(as.raw(0L), bytes, fixed = TRUE)) > 0L) bytes <- bytes | as.raw(bytes == as.raw(0L))
  string <- rawToChar(bytes)
  # Marking a string of ASCII alone costs a second pass for nothing, and
  # so the mark tells whether the string holds such bytes.
  if (grepl("[\\x80-\\xff]", string, perl = TRUE, useBytes = TRUE)) Encoding(string) <- "bytes"
  string
}

# Whether a string of bytes_string() holds bytes from 0x80 up.
has_high_bytes <- function(string) Encoding(string) == "bytes"

# Each run of backslashes before letters in `string`: where the run's last
# backslash stands, the run's length, whether it begins a control word (an
# odd run), the letters, the number after them and where the word ends, as
# places in the window (`shift` bytes of `string` stand before it).
control_words <- function(string, shift) {
  # A '-' is a number's only with a digit after it.
  found <- gregexpr("(?<!\\\\)(\\\\+)([A-Za-z]{1,32})((?:-?[0-9]{1,10})?)", string, perl = TRUE,
                    useBytes = TRUE)[[1L]]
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

# What the file declares in a window: its code page, its fonts' character
# sets, the \uc it sets and its `\bin` data.
declaring <- function(state, window, braces) {
  words <- window_words(window)
  state <- binary_regions(state, words, window)
  # Only what a reader reads declares: nothing after the outer group, or in `\bin` data.
  judged <- to_judge(state, window, words$at)
  state <- font_charsets(state, words, judged)
  declarations(state, words[judged, , drop = FALSE])
}

# Each font's character set, given after its number in the font table: the
# number may stand before the range judged.
font_charsets <- function(state, words, judged) {
  control <- words$control & nzchar(words$number)
  fonts <- which(control & words$letters == "f")
  for (k in which(control & judged & words$letters == "fcharset")) {
    font <- fonts[fonts < k]
    if (length(font) > 0L) state$font_charsets[words$number[font[length(font)]]] <- as.numeric(words$number[k])
  }
  state
}

# The code page the file declares, its fonts' character sets and the \uc
# it sets.
declarations <- function(state, words) {
  control <- words[words$control, , drop = FALSE]
  page <- control$number[control$letters == "ansicpg" & nzchar(control$number)]
  if (is.na(state$code_page) && length(page) > 0L) state$code_page <- as.numeric(page[1L])
  charsets <- suppressWarnings(as.numeric(control$number[control$letters == "fcharset"]))
  if (any(charsets %in% double_byte_charsets)) state$double_byte <- TRUE
  default <- control$number[control$letters == "deff" & nzchar(control$number)]
  if (is.na(state$default_font) && length(default) > 0L) state$default_font <- default[1L]
  if (any(control$letters == "uc" & control$number != "1")) state$other_uc <- TRUE
  state
}

# The data of each \binN: the N bytes after the word and the one blank that
# may end it are no text.
binary_regions <- function(state, words, window) {
  # A '-' with no digit after it is no number: such a \bin holds no data.
  for (k in which(words$control & words$letters == "bin" & grepl("[0-9]", words$number))) {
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
  kept <- kept_places(state, window, at, kind, detail)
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
  kept <- kept_places(state, window, at, kind, detail)
  held$places <- c(held$places, kept)
  state$kept <- state$kept + length(kept)
  state$held[[key]] <- held
  state
}

# Bytes from 0x80 up: each run of characters in valid UTF-8, and how many
# bytes stand outside such runs. Bytes after the outer group closed are no
# text.
utf8_signs <- function(state, window, braces) {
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
  state$invalid_high <- state$invalid_high + sum(to_judge(state, window, setdiff(high, covered)))
  # A run begins where no character ends right before it.
  begins <- which(!(lead - 1L) %in% ends)
  run_ends <- ends[c(begins[-1L] - 1L, length(lead))]
  shown <- to_judge(state, window, lead[begins])
  runs <- lead[begins][shown]
  run_ends <- run_ends[shown]
  # Each run is held under the font it is shown in, as far as the window tells.
  fonts <- run_fonts(window, runs)
  for (font in unique(fonts)) {
    mine <- which(fonts == font)
    state <- hold_signs(state, window, runs[mine], paste0("utf8:", font), "utf8",
                        function(k) list(bytes = window$text[runs[mine[k]]:run_ends[mine[k]]], font = font))
  }
  state
}

# The number of the font that the last `\fN` before each place `at` of a
# window sets, "" where none does.
run_fonts <- function(window, at) {
  switches <- regmatches_at(window$string, "(?<!\\\\)\\\\f[0-9]+(?![0-9])")
  last <- findInterval(at, switches$at)
  ifelse(last > 0L, substring(switches$text[pmax(last, 1L)], 3L), "")
}

# A control word typed in a path: after a drive, after the `\\` of a
# network path, or between a word and more of the path. A path is one
# place, however many of its backslashes begin words.
path_signs <- function(state, window, braces) {
  words <- window_words(window)
  # Only a word after a colon, or after text that no word ends, can be one.
  text <- window$text
  before_byte <- text[pmax(1L, words$at - 1L)]
  after_word <- c(FALSE, words$control[-nrow(words)] & words$end[-nrow(words)] == words$at[-1L] - 1L)
  candidate <- words$at > 1L & (before_byte == as.raw(0x3a) | (before_byte %in% path_bytes & !after_word &
                                                                 !words$letters %in% text_end_words))
  control <- which(words$control & candidate & to_judge(state, window, words$at))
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
  at <- words$at[control[drive | network | between]]
  if (length(at) == 0L) {
    return(state)
  }
  ends <- at + path_after_bytes(string, at) - 1L
  # A path is warned once, at its first backslash: the others are its own.
  first <- logical(length(at))
  until <- state$path_until
  for (k in seq_along(at)) {
    if (window$start + at[k] - 1 < until) next
    first[k] <- TRUE
    until <- window$start + ends[k]
  }
  state$path_until <- until
  at <- at[first]
  ends <- ends[first]
  state$path_spans$from <- c(state$path_spans$from, window$start + at - 1)
  state$path_spans$to <- c(state$path_spans$to, window$start + ends - 1)
  # Only the paths whose places are kept are cut out of the text.
  add_signs(state, window, at, "path", function(i) as_text(path_token(string, at[i], ends[i])))
}

# Bytes of the window's string as text of the native encoding.
as_text <- function(string) {
  Encoding(string) <- "unknown"
  string
}

# The bytes of a path before a backslash: letters, digits and ._/$-.
path_bytes <- charToRaw("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/$-")

# The path around a backslash at `at`, whose path ends at `end` (as
# path_after_bytes() finds it): from the blank or brace before it, less a
# writer's words that end the text.
path_token <- function(string, at, end) {
  left <- substring(string, max(1L, at - 128L), at - 1L)
  before <- regmatches(left, regexpr("[^ \t\r\n{}\"(]*$", left))
  after <- substring(string, at, end)
  sub(sprintf("(\\\\(%s)-?[0-9]*)+$", paste(text_end_words, collapse = "|")), "", paste0(before, after))
}

# How many bytes of a path stand from each backslash at `at` to the blank,
# brace or quote after it, up to 256.
path_after_bytes <- function(string, at) {
  right <- substring(string, at, at + 255L)
  attr(regexpr("^[^ \t\r\n{}\")]*", right, useBytes = TRUE), "match.length")
}

# `\\` after text and right before a word that the file uses as markup:
# a word with a number, or of three letters or more, in lower case.
took_signs <- function(state, window, braces) {
  words <- window_words(window)
  first_backslash <- words$at - words$run + 1L
  took <- which(!words$control & words$run >= 2L & first_backslash >= 2L & to_judge(state, window, first_backslash) &
                  (nzchar(words$number) | nchar(words$letters) >= 3L) & !grepl("[A-Z]", words$letters))
  if (length(took) == 0L) {
    return(state)
  }
  # A run of escaped words, or one beside an escaped brace, is markup
  # quoted as text (`\{\\rtf1\\ansi`).
  piece <- !words$control & words$run >= 2L
  first <- first_backslash
  quoted <- c(FALSE, piece[-nrow(words)] & words$end[-nrow(words)] == first[-1L] - 1L) |
    c(piece[-1L] & first[-1L] == words$end[-nrow(words)] + 1L, FALSE)
  text <- window$text
  size <- length(text)
  escaped_brace <- function(at) {
    inside <- pmin(size - 1L, pmax(1L, at))
    at >= 1L & at < size & text[inside] == backslash_byte & text[inside + 1L] %in% c(open_byte, close_byte)
  }
  quoted <- quoted | escaped_brace(first - 2L) | escaped_brace(words$end + 1L)
  for (k in took[!quoted[took]]) {
    if (text[first_backslash[k] - 1L] %in% c(blank_bytes, open_byte, close_byte)) next
    word <- as_text(paste0(words$letters[k], words$number[k]))
    if (!word %in% names(state$word_blocks)) state$word_blocks[word] <- state$blocks
    state <- hold_signs(state, window, first_backslash[k], paste0("took:", word), "took", function(i) word)
  }
  state
}

# \uN that cannot be what was meant.
unicode_signs <- function(state, window, braces) {
  words <- window_words(window)
  u <- which(words$control & words$letters == "u" & nzchar(words$number) & to_judge(state, window, words$at))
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
  # A digit alone is a fallback only of a character that is a digit.
  no_fallback <- !hex & !misread & (grepl("^ [A-Za-z0-9]{2}", after) |
                                      (grepl("^ [0-9]", after) & !digit_like(value %% 65536)))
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
open_signs <- function(state, window, braces) {
  opens <- braces$kind == 1L
  at <- braces$offset[opens] - window$start + 1
  depths <- braces$depth[opens]
  # A '{' right before a control word is the writer's.
  size <- length(window$text)
  keep <- to_judge(state, window, at) & (at == size | window$text[pmin(at + 1L, size)] != backslash_byte)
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

# The first text after the outer group closed, in a file that passed, in
# the block of a view.
after_close_sign <- function(state, view) {
  if (state$status != status_complete || is.null(state$completion) || !is.null(state$after_close)) {
    return(state)
  }
  from <- max(1, state$completion$offset - view$place$offset + 2)
  if (from > length(view$block)) {
    return(state)
  }
  range <- seq.int(from, length(view$block))
  text <- range[!(view$block[range] %in% blank_bytes)]
  if (length(text) > 0L) {
    window <- stretch_window(view, text[1L], text[1L])
    state$after_close <- sign_place(window, window$from, "after", NULL)
  }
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
  if (startsWith(key, "utf8:")) {
    charset <- font_charset(state, substring(key, 6L))
    # A font of the default character set is shown in the reader's own
    # code page: a reader on a UTF-8 system shows the text as typed.
    return(state$invalid_high == 0 && !state$double_byte &&
             !(state$code_page %in% c(utf8_code_page, double_byte_code_pages)) &&
             (is.na(charset) || charset == 0 || charset %in% names(charset_code_pages)))
  }
  if (key == "fallback") {
    return(!state$other_uc)
  }
  if (startsWith(key, "took:")) {
    return(substring(key, 6L) %in% state$words)
  }
  if (startsWith(key, "word:")) {
    return(typed_word_stands(state, key))
  }
  script <- substring(key, 8L)
  !script %in% state$used_scripts && !(script == "Arabic" && identical(state$code_page, 1256))
}

# Typed text as a sentence can show it: as its characters where it is
# UTF-8, else with each byte past ASCII as its value in hex, as an excerpt
# shows it, so that no pattern meets a byte that is no character.
readable_text <- function(text) {
  if (!is.character(text)) {
    return(text)
  }
  Encoding(text) <- "bytes"
  bytes <- charToRaw(text)
  text <- if (validUTF8(text)) rawToChar(bytes) else paste(show_bytes(bytes), collapse = "")
  Encoding(text) <- "UTF-8"
  text
}

# What a reader will show instead, and why, with the fix, as one sentence.
warning_sentence <- function(place, state) {
  detail <- readable_text(place$detail)
  switch(place$kind,
    utf8 = utf8_sentence(detail, state),
    path = dropped_words_sentence(detail),
    word = dropped_words_sentence(detail),
    symbol = {
      symbol <- regmatches(detail, regexpr("(?<!\\\\)(?:\\\\\\\\)*\\K\\\\[^A-Za-z]", detail, perl = TRUE))
      sprintf(paste("in \"%s\", a backslash begins a control symbol that no reader knows, so a reader drops \"%s\"",
                    "and shows \"%s\": escape the backslash as \"\\\\\""), detail, symbol,
              sub(symbol, "", detail, fixed = TRUE))
    },
    whole = open_sentence(detail, detail$between),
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
    fallback = sprintf(paste("\"\\u%s\" has no fallback character after it, so a reader takes %s as its",
                             "fallback and drops it: write \"\\u%s? %s\""), detail$number,
                       if (nchar(detail$word) == 1L) sprintf("\"%s\"", detail$word) else
                         sprintf("the \"%s\" of \"%s\"", substr(detail$word, 1L, 1L), detail$word),
                       detail$number, detail$word),
    open = open_sentence(state$pair, state$pair$between),
    after = {
      closed <- state$completion
      bytes <- state$end$offset - place$offset
      # The last line that holds a byte.
      last_line <- state$end$line - (state$end$last_feed == state$end$offset - 1)
      lines <- last_line - place$line + 1
      sprintf(paste("the outer group closed at line %.0f, column %.0f, and a reader shows nothing after it: the",
                    "%.0f %s on %.0f %s from here on %s never shown; a '}' too many before it, or a '{'",
                    "lost, closed it early"), closed$line, closed$column, bytes, plural(bytes, "byte"), lines,
              plural(lines, "line"), if (bytes == 1) "is" else "are")
    }
  )
}

# What a reader shows of `text`, whose backslashes begin control words
# that no reader knows, and why.
dropped_words_sentence <- function(text) {
  word <- "(?<!\\\\)(?:\\\\\\\\)*\\K\\\\[A-Za-z]+-?[0-9]*"
  dropped <- regmatches(text, gregexpr(word, text, perl = TRUE))[[1L]]
  shown <- gsub("\\\\\\\\", "\\\\", gsub("(?<!\\\\)((?:\\\\\\\\)*)\\\\[A-Za-z]+-?[0-9]* ?", "\\1", text, perl = TRUE))
  sprintf(paste("in \"%s\", a backslash begins %s that no reader knows, so a reader drops %s and shows",
                "\"%s\": escape each backslash as \"\\\\\""),
          text, if (length(dropped) == 1L) "a control word" else "control words",
          paste0("\"", dropped, "\"", collapse = " and "), shown)
}

# The bytes of a run of UTF-8 in a file of an 8-bit code page: its first
# three characters at most.
utf8_sentence <- function(detail, state) {
  bytes <- detail$bytes
  charset <- font_charset(state, detail$font)
  page <- if (!is.na(charset) && charset != 0) charset_code_pages[[as.character(charset)]] else
    if (is.na(state$code_page)) 1252 else state$code_page
  why <- if (!is.na(charset) && charset != 0) {
    sprintf("the font \\f%s is read in the 8-bit code page %.0f of its character set %.0f",
            if (nzchar(detail$font)) detail$font else state$default_font, page, charset)
  } else {
    sprintf("the file is read in the 8-bit code page %.0f, %s", page,
            if (is.na(state$code_page)) "as it declares no other" else "as it declares")
  }
  text <- rawToChar(bytes)
  Encoding(text) <- "UTF-8"
  codes <- utf8ToInt(text)
  codes <- codes[seq_len(min(3L, length(codes)))]
  bytes <- charToRaw(intToUtf8(codes))
  text <- intToUtf8(codes)
  # A code page that this system cannot convert from is shown as a count.
  misread <- tryCatch(iconv(rawToChar(bytes), sprintf("CP%.0f", page), "UTF-8"), error = function(e) NA_character_)
  sprintf("the bytes %s are UTF-8 for \"%s\" (%s), but %s, so every reader shows %s: write %s as \"%s\"",
          paste(toupper(as.character(bytes)), collapse = " "), text, paste(sprintf("U+%04X", codes), collapse = " "),
          why, if (is.na(misread)) sprintf("%d characters of that code page", length(bytes)) else
            sprintf("\"%s\"", misread),
          if (length(codes) == 1L) "it" else "them", paste0(unicode_escape(codes), collapse = ""))
}

# The character set of font `font` (of the default font where "" is
# given), NA where the file does not say.
font_charset <- function(state, font) {
  if (!nzchar(font)) font <- state$default_font
  if (is.na(font)) NA_real_ else unname(state$font_charsets[font])
}

# The 8-bit code page of each font character set other than the ANSI one.
charset_code_pages <- c(`161` = 1253, `162` = 1254, `163` = 1258, `177` = 1255, `178` = 1256, `186` = 1257,
                        `204` = 1251, `222` = 874, `238` = 1250)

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
  between <- readable_text(between)
  if (!is.null(between) && !grepl("\\", between, fixed = TRUE)) {
    return(sprintf(paste("a '{' typed in the text opens a group that the '}' at line %.0f, column %.0f closes, so",
                         "a reader shows neither brace of \"{%s}\": escape them as \"\\{\" and \"\\}\""),
                   pair$line, pair$column, between))
  }
  sprintf(paste("a '{' typed in the text opens a group that a reader closes with the '}' at line %.0f, column %.0f:",
                "the brace is not shown, and the groups after it close one level off until a '}' typed later evens",
                "the count; escape a typed '{' as \"\\{\" and a typed '}' as \"\\}\""), pair$line, pair$column)
}

# The warning columns of the files of a batch that passed (`status` 0),
# as warning_columns() gives them from each one's scan: each is read again
# only while it is the regular file whose identity was that of `identity`
# (as file_identities() gives them for the batch), NA where it is not. A
# file that fits in one block is read whole, and is clean at once where no
# screen finds anything in it and nothing but blanks follows the '}' that
# completed it; `quick = FALSE` takes every file through the scan of its
# blocks.
passing_warnings <- function(native, identity, line, column, lines,
                             quick = !isFALSE(getOption("quillmark.quick_scan"))) {
  found <- vector("list", length(native))
  whole <- if (quick) which(identity$type %in% "file" & identity$size <= block_size()) else integer()
  if (length(whole) > 0L) {
    found[whole] <- whole_file_warnings(native[whole], lapply(identity, `[`, whole), line[whole], column[whole],
                                        lines[whole])
  }
  for (i in setdiff(seq_along(native), whole)) {
    completion <- c(line[i], column[i])
    found[i] <- list(reread(native[[i]], identity_at(identity, i),
                            function(reader) text_warnings_of(reader, status_complete, completion)))
  }
  found
}

# The warnings of small files that passed, each read whole once: what is
# not clean at once is scanned from the bytes read. NULL for a file that is
# no longer the regular file whose identity was `identity`, asked for all
# of them right before they are read and again after.
whole_file_warnings <- function(files, identity, line, column, lines) {
  found <- vector("list", length(files))
  same <- same_identities(files, identity)
  bytes <- vector("list", length(files))
  bytes[same] <- lapply(files[same], function(file) tryCatch(brio::read_file_raw(file), error = function(e) NULL))
  read <- which(same & !vapply(bytes, is.null, NA))
  read <- read[same_identities(files[read], lapply(identity, `[`, read))]
  clear <- screens_clear(bytes[read])
  for (k in seq_along(read)) {
    i <- read[k]
    if (clear[k] && ends_at_completion(bytes[[i]], line[i], column[i], lines[i])) {
      found[[i]] <- list(count = 0, first = NULL, all = list())
      next
    }
    found[[i]] <- local({
      con <- rawConnection(bytes[[i]], open = "rb")
      on.exit(close(con))
      text_warnings_of(new_reader(con), status_complete, c(line[i], column[i]))
    })
  }
  found
}

# The warning columns from what each file's scan found (as
# text_warnings_of() gives it, NULL where the file was not read): the first
# warning, its place and excerpt, and the count; `read`, FALSE for files
# whose text was not read through, whose count is 0.
warning_columns <- function(found, read) {
  column_of <- function(name, missing) {
    vapply(found, function(scan) if (is.null(scan$first)) missing else scan$first[[name]], missing)
  }
  count <- vapply(found, function(scan) if (is.null(scan)) NA_real_ else scan$count, 0)
  count[!read] <- 0
  columns <- data.frame(warning = column_of("warning", NA_character_), warning_line = column_of("line", NA_real_),
                        warning_column = column_of("column", NA_real_),
                        warning_excerpt = column_of("excerpt", NA_character_),
                        warning_at = column_of("at", NA_integer_), warnings = count, stringsAsFactors = FALSE)
  # Every place of each file, for rtf_text_warnings().
  attr(columns, "places") <- lapply(found, function(scan) scan$all)
  columns
}

# Whether each file's identity is still `identity` (as file_identities()
# gives it), asked for all at once.
same_identities <- function(files, identity) {
  if (length(files) == 0L) {
    return(logical())
  }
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
