# What each sign of text a reader shows otherwise needs, as a screen that
# finds the few places where it may stand: a block of a writer's markup
# holds a hundred thousand control words, and judging them all in R costs
# a hundred times the check. A screen looks for bytes that are rare in
# markup, with the fixed searches and regular expressions that R runs at
# the speed of memory, and keeps the places whose neighbours allow the
# sign; its judge then looks only at the stretches around them. Every
# place where a judge can find a sign is found by its screen, and more.
#
# Each record: `find(input)`, the places in the bytes of a screen_input()
# where a match begins and ends, each match
# beginning at or before the byte that a sign would stand at and ending at
# or after it; `judge`, the rule that finds the signs in a stretch;
# `whole`, where given, which of whole files joined into one input may
# hold the sign, sharper than `find` can be on a block; `sign`, FALSE for
# what only declares how the rest of the file is read; `braces`, whether
# the judge reads the braces of its window, with their depths. The records
# are judged in this order on each block: what the file declares first,
# since `\bin` data holds no text.

# What every screen reads: the bytes, the same bytes as one string, and
# the backslashes before a byte that some sign may begin with, with that
# byte (0 after the last byte); and every backslash, with the byte after
# it. Most signs begin at a backslash, the commonest byte of markup, so
# they are all found from one search for it rather than by a search each;
# most backslashes of markup stand before a letter that begins no sign, and
# are let go at once.
screen_input <- function(bytes, string = bytes_string(bytes)) {
  slash <- grepRaw("\\", bytes, fixed = TRUE, all = TRUE)
  after <- as.integer(bytes[slash + 1L])
  kept <- which(slash_followers[after + 1L])
  list(bytes = bytes, string = string, slash = slash[kept], after = after[kept], every_slash = slash,
       every_after = after)
}

# The control words that declare how a file is read.
declared_words <- c("ansicpg", "fcharset", "deff", "uc", "bin")
# Whether each byte, by its code plus 1, may follow the backslash of a
# sign: a backslash (`\\` typed, a network path), the first letter of a
# declaring word or of `\u`, or a typed symbol.
slash_followers <- replace(logical(256L), c(0x5cL, utf8ToInt(paste(c(substr(declared_words, 1L, 1L), "u",
                                                                   typed_symbol_characters), collapse = ""))) + 1L,
                           TRUE)

# The backslashes of `input` that the letters of `name` follow, as places
# from the backslash to the name's last letter: of those kept for a sign,
# or of every backslash (`slash`, with the bytes after them, `after`).
slash_word_places <- function(name, input, slash = input$slash, after = input$after) {
  codes <- utf8ToInt(name)
  at <- slash[after == codes[1L]]
  for (k in seq_along(codes)[-1L]) at <- at[byte_codes(input$bytes, at + k) == codes[k]]
  list(from = at, to = at + length(codes))
}

# The backslashes of `input` that the byte `code` follows, as places of both.
slash_places <- function(input, code) {
  at <- input$slash[input$after == code]
  list(from = at, to = at + 1L)
}

# The places where a regular expression matches in `string`.
pattern_places <- function(string, pattern) {
  found <- gregexpr(pattern, string, perl = TRUE, useBytes = TRUE)[[1L]]
  if (found[1L] == -1L) {
    return(list(from = integer(), to = integer()))
  }
  from <- as.integer(found)
  list(from = from, to = from + attr(found, "match.length") - 1L)
}

# Places kept where `keep` holds.
keep_places <- function(places, keep) list(from = places$from[keep], to = places$to[keep])

# The places of both.
join_places <- function(a, b) list(from = c(a$from, b$from), to = c(a$to, b$to))

# The byte at each place, or `outside` where a place is not in `bytes`.
byte_codes <- function(bytes, at, outside = -1L) {
  if (length(at) == 0L) {
    return(integer())
  }
  if (min(at) >= 1L && max(at) <= length(bytes)) {
    return(as.integer(bytes[at]))
  }
  codes <- rep(outside, length(at))
  inside <- at >= 1L & at <= length(bytes)
  codes[inside] <- as.integer(bytes[at[inside]])
  codes
}

# Whether the byte at each place `at` of `bytes` is escaped whatever the
# bytes before them hold: an odd run of backslashes stands right before it
# and begins after their first byte. A writer's escaped text (`\{`,
# `\\u8805`) is let go so; a run that reaches back to the first byte is
# left to the judge, who reads it whole.
surely_escaped <- function(bytes, at) is_escaped(bytes, at, FALSE) & is_escaped(bytes, at, TRUE)

is_letter_code <- function(code) (code >= 0x41L & code <= 0x5aL) | (code >= 0x61L & code <= 0x7aL)
is_digit_code <- function(code) code >= 0x30L & code <= 0x39L

# Whether a control word, an odd run of backslashes and letters with
# perhaps a number, ends at each place `end` of `bytes`.
word_ends_at <- function(bytes, end) {
  ends <- logical(length(end))
  at <- end
  # Back over the number, then a '-', then the letters, to the backslash.
  moving <- which(is_digit_code(byte_codes(bytes, at)))
  for (step in 1:10) {
    if (length(moving) == 0L) break
    at[moving] <- at[moving] - 1L
    moving <- moving[is_digit_code(byte_codes(bytes, at[moving]))]
  }
  minus <- which(byte_codes(bytes, at) == 0x2dL)
  at[minus] <- at[minus] - 1L
  alive <- which(is_letter_code(byte_codes(bytes, at)))
  for (letters in 1:32) {
    if (length(alive) == 0L) break
    at[alive] <- at[alive] - 1L
    code <- byte_codes(bytes, at[alive])
    backslash <- code == 0x5cL
    ends[alive[backslash]] <- odd_run_ends_at(bytes, at[alive[backslash]])
    alive <- alive[is_letter_code(code)]
  }
  ends
}

# Whether the run of backslashes that ends at each place `at` is odd; a
# run longer than a window is taken as odd, which the judge then decides.
odd_run_ends_at <- function(bytes, at) {
  odd <- rep(TRUE, length(at))
  alive <- seq_along(at)
  for (run in 1:warning_context) {
    more <- byte_codes(bytes, at[alive] - run) == 0x5cL
    odd[alive[!more]] <- run %% 2L == 1L
    alive <- alive[more]
    if (length(alive) == 0L) break
  }
  odd
}

# The code page, the fonts' character sets and the default font, a \uc of
# other than 1, and \bin.
declare_places <- function(input) {
  bytes <- input$bytes
  found <- lapply(declared_words, slash_word_places, input = input)
  names(found) <- declared_words
  after <- byte_codes(bytes, found$uc$to + 1L)
  found$uc <- keep_places(found$uc, !is_letter_code(after) &
                            !(after == 0x31L & !is_digit_code(byte_codes(bytes, found$uc$to + 2L))))
  after <- byte_codes(bytes, found$bin$to + 1L)
  found$bin <- keep_places(found$bin, is_digit_code(after) | after == 0x2dL)
  Reduce(join_places, found)
}

# Runs of bytes from 0x80 up.
high_byte_places <- function(input) {
  if (!has_high_bytes(input$string)) {
    return(list(from = integer(), to = integer()))
  }
  pattern_places(input$string, "[\\x80-\\xff]+")
}

# The punctuation of a path right after a word: the word stands up to 32
# letters, a '-' and 10 digits before it. Its last letter, with up to two
# digits after it, is asked here, so that a number's decimals are let go
# at once; word_ends_at() asks the rest.
path_more_pattern <- paste0("(?<=[A-Za-z]|[A-Za-z]-|[A-Za-z][0-9]|[A-Za-z]-[0-9]|[A-Za-z][0-9]{2}|[A-Za-z]-[0-9]{2}|",
                            "[0-9]{3})(?:[./_](?=[A-Za-z0-9])|-(?=[A-Za-z]))")

# A control word typed in a path: after a drive, after the `\\` of a
# network path, or between a word and more of the path: a '.', '/' or '_'
# before a letter or digit, or a '-' before a letter, right after a word.
path_places <- function(input) {
  drive <- drive_places(input)
  more <- pattern_places(input$string, path_more_pattern)
  ends_word <- word_ends_at(input$bytes, more$from - 1L)
  # A path's words before its punctuation: the sign stands at the first.
  between <- list(from = pmax(1L, more$from[ends_word] - 128L), to = more$to[ends_word] + 1L)
  join_places(join_places(drive, between), network_places(input))
}

# A drive before a control word (`C:\data`): a letter after no other, but
# a writer's own word that ends a text, with no more of a path after it
# (`A:\line ADAE`), which path_signs() lets go.
drive_places <- function(input) {
  drive <- pattern_places(input$string, "(?<![A-Za-z0-9][A-Za-z])(?<=[A-Za-z]):\\\\(?=[A-Za-z])")
  if (length(drive$from) == 0L) {
    return(drive)
  }
  rest <- substring(input$string, drive$to + 1L, drive$to + 48L)
  writers <- sub("^([A-Za-z]+).*$", "\\1", rest) %in% text_end_words &
    !grepl("^[A-Za-z]+(?:-?[0-9]+)?[./_][A-Za-z0-9]", rest, perl = TRUE)
  keep_places(drive, !writers)
}

# The `\\` of a network path before a control word: `\\server\share`.
network_pattern <- "(?<![^ \\t\\r\\n(\"'=])\\\\\\\\[A-Za-z0-9._$-]+(?:\\\\\\\\)*\\\\[A-Za-z]"
network_places <- function(input) {
  pairs <- slash_places(input, 0x5cL)
  if (length(pairs$from) == 0L) {
    return(pairs)
  }
  # A network path begins after a blank, a bracket, a quote, '=' or a line's start.
  before <- byte_codes(input$bytes, pairs$from - 1L, 0x20L)
  shaped <- before %in% c(0x20L, 0x09L, 0x0aL, 0x0dL, 0x28L, 0x22L, 0x27L, 0x3dL) &
    grepl(paste0("^", network_pattern), substring(input$string, pairs$from, pairs$from + 80L), perl = TRUE,
          useBytes = TRUE)
  list(from = pairs$from[shaped], to = pairs$to[shaped] + 80L)
}

# Of the files joined in `input` (each beginning at `starts`) in which a
# word stands after `\\`, those that use such a word, with its number, as markup too, after
# one backslash that follows no other: no other can hold a sign of a typed
# backslash that took the writer's word.
took_in_files <- function(input, starts) {
  bytes <- input$bytes
  # The word after each `\\`, where the last backslash of a run stands before a letter.
  at <- input$slash[input$after == 0x5cL] + 2L
  at <- at[byte_codes(bytes, at) >= 0x61L & byte_codes(bytes, at) <= 0x7aL]
  if (length(at) == 0L) {
    return(integer())
  }
  pieces <- substring(input$string, at, at + warning_context - 1L)
  typed <- regmatches(pieces, regexpr("^[a-z]+(?:-?[0-9]+)?", pieces, perl = TRUE, useBytes = TRUE))
  typed_keys <- paste(findInterval(at, starts), typed)
  # The word as markup is looked for after every backslash: its first
  # letter may be one that the backslashes of `input` were not kept for.
  used_keys <- unlist(lapply(unique(typed), function(word) {
    from <- slash_word_places(word, input, input$every_slash, input$every_after)$from
    after <- byte_codes(bytes, from + nchar(word) + 1L)
    markup <- byte_codes(bytes, from - 1L) != 0x5cL & !is_letter_code(after) & !is_digit_code(after)
    paste(findInterval(from[markup], starts), rep(word, sum(markup)))
  }))
  unique(findInterval(at[typed_keys %in% used_keys], starts))
}

# Where a regular expression matches in `string`, and the text of each match.
regmatches_at <- function(string, pattern) {
  found <- gregexpr(pattern, string, perl = TRUE, useBytes = TRUE)[[1L]]
  if (found[1L] == -1L) {
    return(list(at = integer(), text = character()))
  }
  list(at = as.integer(found), text = substring(string, found, found + attr(found, "match.length") - 1L))
}

# `\\` after text, before letters.
took_places <- function(input) {
  pairs <- slash_places(input, 0x5cL)
  list(from = pairs$from, to = pairs$to + 1L)
}

# A \uN: a number below 32 before hex letters, the hex number of U+2000 to
# U+2799, no fallback before a word or a digit, or a letter of the scripts that such
# numbers fall into, which clears them.
unicode_pattern <- paste0(
  "\\\\u(?:-?[0-9]{1,3}[A-Fa-f]|2[0-7][0-9]{2}(?![0-9])|-?[0-9]+ [A-Za-z0-9]{2}|-?[0-9]+ [0-9]",
  "|(?:153[6-9]|15[4-9][0-9]|1[6-9][0-9]{2}|280[0-9]|281[0-5])(?![0-9]))"
)
unicode_places <- function(input) {
  u <- slash_places(input, 0x75L)
  after <- byte_codes(input$bytes, u$to + 1L)
  u <- keep_places(u, (is_digit_code(after) | after == 0x2dL) & !surely_escaped(input$bytes, u$from))
  if (length(u$from) == 0L) {
    return(u)
  }
  shaped <- grepl(paste0("^", unicode_pattern), substring(input$string, u$from, u$from + 24L), perl = TRUE,
                  useBytes = TRUE)
  list(from = u$from[shaped], to = u$to[shaped] + 16L)
}

# A '{' before text, not after a writer's control word, a brace or ';'.
open_pattern <- "\\{[ \\t\\r\\n]*[^ \\t\\r\\n\\\\{}]"
open_places <- function(input) {
  found <- pattern_places(input$string, open_pattern)
  keep_places(found, typed_open_before(input$string, found$from) & !surely_escaped(input$bytes, found$from))
}

# Whether the text before each '{' at `at` is text: not empty on its line,
# not ending in a brace, ';' or a control word.
typed_open_before <- function(string, at) {
  if (length(at) == 0L) {
    return(logical())
  }
  before <- sub("[ \t]+$", "", sub("^.*[\r\n]", "", substring(string, pmax(1L, at - 64L), at - 1L)))
  nzchar(before) & !grepl("[{};]$", before) & !grepl("(^|[^\\\\])(\\\\\\\\)*\\\\([A-Za-z]+-?[0-9]*|\\*)$", before)
}

# The records, made when asked, so that each holds the functions of the
# namespace as they stand then (as a coverage tool traces them).
warning_screens <- function() {
  list(
    declare = list(find = declare_places, judge = declaring, sign = FALSE, braces = FALSE),
    utf8 = list(find = high_byte_places, judge = utf8_signs, sign = TRUE, braces = FALSE),
    path = list(find = path_places, judge = path_signs, sign = TRUE, braces = FALSE),
    word = list(find = typed_word_places, judge = typed_word_signs, sign = TRUE, braces = FALSE),
    symbol = list(find = typed_symbol_places, judge = typed_symbol_signs, sign = TRUE, braces = FALSE),
    took = list(find = took_places, whole = took_in_files, judge = took_signs, sign = TRUE, braces = FALSE),
    unicode = list(find = unicode_places, judge = unicode_signs, sign = TRUE, braces = FALSE),
    open = list(find = open_places, judge = open_signs, sign = TRUE, braces = TRUE),
    whole = list(find = whole_braces_places, judge = whole_braces_signs, sign = TRUE, braces = FALSE)
  )
}

# The matches of every screen in the block of a view, cut to the block:
# the bytes across each of its edges are looked at too, so that a match
# that runs past the block's edge, or needs the bytes before it, is found.
# A sign that stands before the block is judged with the block before.
screen_matches <- function(view) {
  edge <- 64L
  n <- length(view$block)
  head <- c(last_bytes(raw(), view$before, edge), view$block[seq_len(min(n, edge))])
  tail <- c(view$block[seq.int(max(1L, n - edge + 1L), n)], view$after[seq_len(min(length(view$after), edge))])
  head_shift <- -(length(head) - min(n, edge))
  tail_shift <- max(0L, n - edge)
  inputs <- list(screen_input(view$block, view$string), screen_input(head), screen_input(tail))
  lapply(warning_screens(), function(screen) {
    places <- join_places(join_places(screen$find(inputs[[1L]]), shift_places(screen$find(inputs[[2L]]), head_shift)),
                          shift_places(screen$find(inputs[[3L]]), tail_shift))
    places <- keep_places(places, places$to >= 1L & places$from <= n)
    list(from = pmax(1L, places$from), to = pmin(n, places$to))
  })
}

shift_places <- function(places, by) list(from = places$from + by, to = places$to + by)

# Matches closer than this are judged in one stretch.
screen_gap_bytes <- 512L

# The stretches to judge around matches: `from` and `to` of each, each
# stretch from a match's first byte to the last byte of the last match
# that follows within screen_gap_bytes.
screen_stretches <- function(from, to) {
  if (length(from) == 0L) {
    return(list(from = integer(), to = integer()))
  }
  order <- order(from, method = "radix")
  from <- from[order]
  to <- cummax(to[order])
  starts <- c(TRUE, from[-1L] > to[-length(to)] + screen_gap_bytes)
  group <- cumsum(starts)
  list(from = from[starts], to = as.integer(tapply(to, group, max)))
}

# Whether no screen finds anything in each of `files`, the bytes of whole
# files that passed: such a file holds no sign but text after its outer
# group. The files are screened together, joined by line feeds into
# stretches of about a block, and each match is put down to the file it
# begins in.
screens_clear <- function(files) {
  clear <- rep(TRUE, length(files))
  sizes <- lengths(files) + 1
  batch <- findInterval(cumsum(sizes) - sizes, seq(0, sum(sizes), by = block_size()))
  for (part in split(seq_along(files), batch)) {
    joined <- unlist(lapply(files[part], function(bytes) c(bytes, feed_byte)), use.names = FALSE)
    starts <- cumsum(c(1, sizes[part][-length(part)]))
    input <- screen_input(joined)
    for (screen in Filter(function(screen) screen$sign, warning_screens())) {
      # A match may reach into the files beside its own: each it reaches is screened.
      places <- screen$find(input)
      first <- findInterval(places$from, starts)
      last <- findInterval(places$to, starts)
      hit <- unique(c(first, last, unlist(lapply(which(last > first + 1L), function(k) first[k]:last[k]))))
      if (!is.null(screen$whole) && length(hit) > 0L) hit <- intersect(hit, screen$whole(input, starts))
      clear[part[hit]] <- FALSE
    }
  }
  clear
}
