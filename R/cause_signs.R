# The signs of typed text at a brace: what RTF writers do not write. Their
# own groups begin with a control word ('{\'), font table entries end with
# ';', they write no empty groups, and text that they wrap in a group of its
# own ('{Placebo}') closes before any control word. Each sign is judged on a
# window of bytes around the brace at its 1-based place `i`; none looks
# further than `context_bytes` from it.

# Control words that structure a document, as opposed to formatting text: a
# group that holds one is the writer's, not a run of formatted text.
structure_words <- paste0("\\\\(cell|row|par|pard|intbl|trowd|sect|sectd|page|nestcell|nestrow|lastrow|",
                          "cellx[0-9]+)(?![a-zA-Z])")
# How far back text before a brace is read: a control word and the spaces
# after it, or a word of text.
text_before_bytes <- 64L
# How far back a control word right before a '}' is looked for.
control_before_bytes <- 32L
# How far after a '}' the next '}' is looked for, past spaces.
close_after_bytes <- 8L
# How far before a group's '{' the word of a field's instruction stands.
field_word_bytes <- 16L

# What each sign in the text says.
typed_open_cause <- "a '{' in the text opens a group that takes the closing '}' of the group around it"
lost_close_cause <- paste("a '\\' escapes the '}' that closes its group, which then takes the closing '}'",
                          "of the group around it")
lost_open_cause <- "a '\\' escapes the '{' that opens a group, so that every later '}' closes one level too far out"
typed_close_cause <- "a '}' in the text closes its group early, so that every later '}' closes one level too far out"

# The bytes of `window` from `from` to `to`, as text without NUL bytes.
window_text <- function(window, from, to) {
  from <- max(1L, from)
  to <- min(length(window), to)
  if (to < from) {
    return("")
  }
  bytes <- window[from:to]
  # Marked as bytes, so that patterns match byte by byte whatever the
  # locale: a file's bytes need not be text of the session's encoding.
  text <- rawToChar(bytes[bytes != as.raw(0)])
  Encoding(text) <- "bytes"
  text
}
# Where the line of place `i` begins, looking back at most `back` bytes.
window_line_start <- function(window, i, back) {
  from <- max(1L, i - back)
  feeds <- grepRaw(feed_byte, window[seq.int(from, length.out = i - from)], fixed = TRUE, all = TRUE)
  if (length(feeds) > 0L) from + feeds[length(feeds)] else from
}
# Where the line of place `i` ends, looking on at most `context_bytes`.
window_line_end <- function(window, i) {
  to <- min(length(window), i + context_bytes)
  feed <- match(feed_byte, window[seq.int(i, to)])
  if (is.na(feed)) to else i + feed - 2L
}
# The bytes after place `i`, at most `count` of them.
bytes_after <- function(window, i, count = context_bytes) {
  window[seq.int(i + 1L, length.out = max(0L, min(count, length(window) - i)))]
}
# Whether text, not a control word, a brace or a line end, follows `i`.
plain_after <- function(window, i) {
  i < length(window) && !(window[i + 1L] %in% c(backslash_byte, open_byte, close_byte, feed_byte, return_byte))
}
# Whether text stands before `i` on its line, not a control word or a brace.
plain_before <- function(window, i) {
  before <- sub(" +$", "", window_text(window, window_line_start(window, i, text_before_bytes), i - 1L))
  # A ';' ends an entry of the font or colour table, not text.
  nzchar(before) && !grepl("[{};]$", before) && !grepl("\\\\[a-zA-Z]+-?[0-9]*$", before)
}
# Whether the first byte after `i` past line ends is a backslash: the group
# begins with a control word, as writers begin theirs.
starts_control <- function(window, i) {
  rest <- bytes_after(window, i)
  rest <- rest[!(rest %in% c(feed_byte, return_byte))]
  length(rest) > 0L && rest[1L] == backslash_byte
}
# The first of '\', '{' and '}' after `i`, NA if none. Asked for every
# '{' of a stretch, so a few bytes are looked at first: markup is dense.
next_special <- function(window, i) {
  for (count in c(64L, context_bytes)) {
    rest <- bytes_after(window, i, count)
    hit <- match(TRUE, rest %in% c(backslash_byte, open_byte, close_byte))
    if (!is.na(hit)) {
      return(rawToChar(rest[hit]))
    }
    if (length(rest) < count) break
  }
  NA_character_
}
# Whether the byte at `place` is a letter or a digit.
is_word_byte <- function(window, place) {
  place >= 1L && place <= length(window) && grepl("[[:alnum:]]", rawToChar(window[place]), useBytes = TRUE)
}

# The cause an escaped brace at `i` gives, or NULL: a '\}' that no '\{'
# before it on its line pairs with (a '}' lost, status 5 and 6), or a '\{'
# that no '\}' after it on its line pairs with (a '{' lost, status 4).
escaped_brace_cause <- function(window, i, kind, status) {
  count <- function(text, pattern) lengths(regmatches(text, gregexpr(pattern, text, fixed = TRUE)))
  if (status != status_stray_close && kind == -1L) {
    before <- window_text(window, window_line_start(window, i, context_bytes), i - 2L)
    if (count(before, "\\{") <= count(before, "\\}")) return(lost_close_cause)
  }
  if (status == status_stray_close && kind == 1L) {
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

# Whether a '{' at each place `at` of `window` can be a sign at all: text
# follows it, or something other than a brace, a ';' or a line end stands
# before it (past spaces). A cheap test that passes over the writer's own
# groups, so that typed_open() is asked only of the rest.
may_be_typed_open <- function(window, at) {
  before <- at - 1L
  for (back in seq_len(text_before_bytes)) {
    spaces <- before >= 1L & window[pmax(before, 1L)] == as.raw(0x20)
    if (!any(spaces)) break
    before[spaces] <- before[spaces] - 1L
  }
  next_byte <- as.integer(window[pmin(at + 1L, length(window))])
  text_after <- at < length(window) & next_byte != 0x5cL & next_byte != 0x7bL & next_byte != 0x7dL &
    next_byte != 0x0aL & next_byte != 0x0dL
  last_byte <- as.integer(window[pmax(before, 1L)])
  text_after | (before >= 1L & last_byte != 0x7bL & last_byte != 0x7dL & last_byte != 0x3bL & last_byte != 0x0aL &
                  last_byte != 0x0dL & !ends_control_word(window, before, at - text_before_bytes))
}

# Whether a control word (a backslash, letters, and a number perhaps with a
# minus) ends at each place `at` of `window`, beginning no earlier than
# `from`: as in "\row {", where the writer's own group follows its markup.
ends_control_word <- function(window, at, from) {
  code <- function(places) as.integer(window[pmax(places, 1L)])
  is_between <- function(places, low, high) places >= 1L & code(places) >= low & code(places) <= high
  for (back in seq_len(control_before_bytes)) {
    digit <- is_between(at, 0x30L, 0x39L)
    if (!any(digit)) break
    at[digit] <- at[digit] - 1L
  }
  minus <- at >= 1L & code(at) == 0x2dL
  at[minus] <- at[minus] - 1L
  letters <- logical(length(at))
  for (back in seq_len(control_before_bytes)) {
    letter <- is_between(at, 0x41L, 0x5aL) | is_between(at, 0x61L, 0x7aL)
    if (!any(letter)) break
    letters <- letters | letter
    at[letter] <- at[letter] - 1L
  }
  letters & at >= from & at >= 1L & code(at) == 0x5cL
}

# How strongly a '}' at `i`, closing the group opened at `from`, looks
# typed: "strong" right after the '{' it closes (writers write no empty
# groups), between a control word and a word, or as close_after_text()
# says; NA for a field's instruction, as in {\\fldinst{page}}, which is
# the writer's. `from` is NA where the group opened before the window.
typed_close <- function(window, i, from) {
  if (!is.na(from) && from == i - 1L) {
    return("strong")
  }
  if (!plain_before(window, i)) {
    after_control <- grepl("\\\\[a-zA-Z]+-?[0-9]* ?$", window_text(window, i - control_before_bytes, i - 1L))
    return(if (after_control && is_word_byte(window, i + 1L)) "strong" else NA_character_)
  }
  if (!is.na(from) && grepl("fldinst *$", window_text(window, from - field_word_bytes, from - 1L))) {
    return(NA_character_)
  }
  close_after_text(window, i, from)
}

# How strongly a '}' after text looks typed: "strong" inside a word, or when
# its group holds structure or a group; "wrapper" when it closes a group of
# plain text and another '}' follows, as where a writer wraps each cell's
# text in a group; "medium" right before another '}'; NA otherwise.
close_after_text <- function(window, i, from) {
  then <- sub("^ +", "", window_text(window, i + 1L, i + close_after_bytes))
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

# The search for a sign from the brace at `kept` (as byte_at() gives it)
# to the offset `to`, read again through `reader`: the first "strong" sign,
# and the first "medium" one before it. With `nearest_end`, the first sign of each
# strength in the last of the stretch's outermost groups that holds one,
# since what follows a fault inside its group can look like one too.
# Returns the signs found as proposals (see cause_arbiter.R), the strong
# one first.
find_sign <- function(reader, kept, status, to, nearest_end = FALSE) {
  search <- list(from = kept$offset, to = to, status = status, nearest_end = nearest_end, opened = numeric(),
                 group = 0L, strong = NULL, medium = NULL, done = FALSE)
  found <- follow_blocks(reader, list(signs = list(state = search, step = sign_step)), start = kept$resume)$signs
  signs <- Filter(Negate(is.null), found[c("strong", "medium")])
  Map(function(sign, evidence) proposal(sign, sign$cause, evidence), signs, names(signs))
}

# find_sign() brought up to date with one block.
sign_step <- function(search, block, braces, place) {
  every <- c(braces$at, place$escaped_at)
  in_order <- order(every, method = "radix")
  escaped <- in_order > nrow(braces)
  every <- every[in_order]
  offsets <- place$offset + every - 1
  search$done <- any(offsets > search$to)
  inside <- offsets >= search$from & offsets <= search$to
  every <- every[inside]
  escaped <- escaped[inside]
  window <- c(place$before, block, place$after)
  shift <- length(place$before)
  window_start <- place$offset - shift
  opens <- !escaped & block[every] == open_byte
  stray <- search$status == status_stray_close
  # Without a stray brace only a '{' or an escaped brace can be a sign,
  # and no group is followed.
  if (!stray) {
    asked <- escaped | opens
    asked[opens] <- may_be_typed_open(window, every[opens] + shift)
    every <- every[asked]
    escaped <- escaped[asked]
    opens <- opens[asked]
  }
  for (k in seq_along(every)) {
    i <- every[k] + shift
    sign <- NA_character_
    if (escaped[k]) {
      cause <- escaped_brace_cause(window, i, if (window[i] == open_byte) 1L else -1L, search$status)
      if (!is.null(cause)) sign <- "strong"
      i <- i - 1L # at the backslash
    } else if (opens[k]) {
      search <- open_in_search(search, window_start + i - 1, stray)
      cause <- typed_open_cause
      if (!stray) sign <- typed_open(window, i)
    } else {
      # A '}' closes the innermost group opened in the stretch.
      from <- if (length(search$opened) > 0L) search$opened[length(search$opened)] - window_start + 1 else NA
      cause <- typed_close_cause
      sign <- typed_close(window, i, if (!is.na(from) && from >= 1) as.integer(from) else NA_integer_)
      search$opened <- search$opened[-length(search$opened)]
    }
    if (identical(sign, "wrapper")) sign <- if (search$nearest_end) NA_character_ else "strong"
    if (!is.na(sign)) {
      search <- keep_sign(search, sign, c(byte_at(block, place, i - shift), list(cause = cause)))
      if (sign == "strong" && !search$nearest_end) {
        search$done <- TRUE
        break
      }
    }
  }
  search
}

# `search` with the '{' at offset `at` opened: one of the stretch's
# outermost groups begins where none is open. Without a stray brace
# (`stray`) no '}' is followed, so only the first '{' is kept: the stack
# would grow with every '{' of the file.
open_in_search <- function(search, at, stray) {
  if (length(search$opened) == 0L) {
    search$group <- search$group + 1L
  } else if (!stray) {
    return(search)
  }
  search$opened <- c(search$opened, at)
  search
}

# The search with a sign of strength `sign` kept where it is the first of
# its strength, or, looking back from the end, the first in a later group.
keep_sign <- function(search, sign, found) {
  found$group <- search$group
  if (is.null(search[[sign]]) || (search$nearest_end && search[[sign]]$group < found$group)) {
    search[[sign]] <- found
  }
  search
}
