# Where a stray '}' broke the writer's repeated groups, read back from the
# '}' where the outer group closed early. Writers repeat their groups: a
# row `{\trowd ... \row}`, a paragraph `{\pard ... \par}`. That '}' was
# written to close the last of them, so the markup before it is the markup
# that stands before the '}' of the group like it before (the same control
# words back from there, at the same depths below each '}'), up to the
# fault: before it, the markup stands a level deeper than the same markup
# of the group before. The gap where the depths part holds the fault, and
# the braces of the same gap of the group before say which brace it is: a
# '}' more than there, one too many; a '{' fewer, one lost.

# The stretch read back from where the outer group closed: rows and
# paragraphs are short.
repeat_bytes <- 65536

# The place of the fault, read through `reader` back from where the outer
# group closed early (`completion`, as byte_at() gives it), with its
# `cause`, its gap's offsets (`span`) and its `fault` as fault_in_gap()
# says; NULL where no group before it ends in the same words, the two part
# in their words before their depths do, or the braces of the gap where
# the depths part do not tell.
repeat_fault <- function(reader, completion) {
  stretch <- repeat_stretch(reader, completion)
  if (is.null(stretch)) {
    return(NULL)
  }
  braces <- stretch$braces
  before <- close_before(stretch)
  if (is.na(before)) {
    return(NULL)
  }
  # Back from each '}', the same number of words.
  words <- stretch$words
  mine <- words[words$at < braces$at[nrow(braces)], ]
  theirs <- words[words$at < braces$at[before], ]
  n <- min(nrow(mine), nrow(theirs))
  back <- function(of) of[rev(seq.int(nrow(of) - n + 1L, nrow(of))), ]
  found <- fault_in_gap(stretch, back(mine), back(theirs))
  if (is.null(found)) {
    return(NULL)
  }
  c(byte_at(stretch$bytes, stretch$place, found$j),
    list(cause = sprintf(repeat_said[[found$fault]], where(completion),
                         where(byte_at(stretch$bytes, stretch$place, braces$at[before]))),
         span = stretch$place$offset + found$span - 1, fault = found$fault))
}

# The bytes read back from where the outer group closed early
# (`completion`), as their `place` in the file, with their braces and
# control words at their depths as the check counts them; NULL where the
# last byte is not that '}'.
repeat_stretch <- function(reader, completion) {
  from <- max(0, completion$offset - repeat_bytes)
  bytes <- read_bytes(reader, from, completion$offset - from + 1)
  kept <- read_bytes(reader, max(0, from - context_bytes), from - max(0, from - context_bytes))
  braces <- block_braces(bytes, list(offset = from, depth = 0, carry = odd_run_before(reader, from, kept)))
  last <- nrow(braces)
  if (last == 0L || braces$at[last] != length(bytes) || braces$kind[last] != -1L) {
    return(NULL) # nocov: the check found the outer group's '}' there
  }
  # The outer group's '}' leaves 0.
  braces$depth <- braces$depth - braces$depth[last]
  words <- lexed_words(bytes, 1L)
  before <- findInterval(words$at, braces$at)
  words$depth <- ifelse(before == 0L, braces$depth[1L] - braces$kind[1L], braces$depth[pmax(before, 1L)])
  feeds <- grepRaw(feed_byte, bytes, fixed = TRUE, all = TRUE)
  place <- with_last_feed(reader, list(offset = from, line = completion$line - length(feeds), last_feed = NA_real_,
                                       before = kept, after = raw(), feeds = feeds))
  list(bytes = bytes, place = place, braces = braces, words = words)
}

# The '}' of the group before, as a place in the stretch's braces: the last
# that closes a group opened directly in the outer group after the word
# that stands before the outer group's '}'; NA where none does.
close_before <- function(stretch) {
  braces <- stretch$braces
  words <- stretch$words
  last_word <- findInterval(braces$at[nrow(braces)], words$at)
  closes <- which(braces$kind == -1L & braces$depth == 1L)
  word_before <- findInterval(braces$at[closes], words$at)
  same <- closes[word_before > 0L & last_word > 0L & words$letters[pmax(word_before, 1L)] ==
                   words$letters[max(last_word, 1L)]]
  if (length(same) > 0L) same[length(same)] else NA_integer_
}

# The fault where the words back from the outer group's '}' (`mine`) and
# back from the '}' of the group before (`theirs`) part in depth, below
# the depth before each '}': its place `j` in the stretch and its `fault`
# ("extra_close" or "lost_open"), with the gap's first and last places
# (`span`); NULL where the words part first, or the braces of the gap do
# not tell.
fault_in_gap <- function(stretch, mine, theirs) {
  # Right before the '}' itself, the markup stands as before that of the
  # group before: where it does not, the '}' may close a group around the
  # two (a table whose own '{' was lost) rather than one like them.
  parts <- match(TRUE, (mine$depth - 1) != (theirs$depth - 2))
  if (is.na(parts) || parts == 1L || any(mine$letters[seq_len(parts - 1L)] != theirs$letters[seq_len(parts - 1L)])) {
    return(NULL)
  }
  # A '{' lost right after a control word lets the text run on into its
  # letters (`\ql{Fatigue}` read as `\qlFatigue`): the '{' stood after them.
  if (mine$letters[parts] != theirs$letters[parts]) {
    if (!startsWith(mine$letters[parts], theirs$letters[parts]) || nzchar(theirs$number[parts])) {
      return(NULL)
    }
    j <- mine$at[parts] + nchar(theirs$letters[parts]) + 1L
    return(list(j = j, fault = "lost_open", span = c(j, j)))
  }
  # The gap after the word where the depths part, up to the word after it.
  braces <- stretch$braces
  gap_of <- function(of) {
    inside <- braces$at > of$end[parts] & braces$at < of$at[parts - 1L]
    list(at = braces$at[inside], kind = braces$kind[inside], from = of$end[parts] + 1L, to = of$at[parts - 1L])
  }
  gap <- gap_of(mine)
  usual <- gap_of(theirs)
  more_closes <- sum(gap$kind == -1L) - sum(usual$kind == -1L)
  fewer_opens <- sum(usual$kind == 1L) - sum(gap$kind == 1L)
  span <- c(gap$from, gap$to)
  if (more_closes == 1L && fewer_opens == 0L) {
    return(list(j = extra_close_in(stretch$bytes, gap), fault = "extra_close", span = span))
  }
  if (fewer_opens == 1L && more_closes == 0L) {
    return(list(j = lost_open_in(stretch$bytes, gap, usual), fault = "lost_open", span = span))
  }
  NULL
}

repeat_said <- c(
  extra_close = paste("this '}' is most likely one too many: from here to where the outer group closes, at %s, the",
                      "markup stands a level shallower than the same markup before the '}' at %s"),
  lost_open = paste("a '{' is most likely missing here: from here to where the outer group closes, at %s, the markup",
                    "stands a level shallower than the same markup before the '}' at %s")
)

# The '}' too many of a gap of `bytes` (its braces, as repeat_fault()
# reads them): the second of two '}' side by side; else one that text
# follows, as a '}' typed into the text; else the gap's last '}'.
extra_close_in <- function(bytes, gap) {
  closes <- gap$at[gap$kind == -1L]
  doubled <- closes[(closes - 1L) %in% closes]
  typed <- closes[!(bytes[pmin(closes + 1L, length(bytes))] %in% c(blank_bytes, open_byte, close_byte, backslash_byte))]
  c(doubled, typed, closes[length(closes)])[1L]
}

# Where a gap of `bytes` (its braces, as repeat_fault() reads them) lost
# its '{', by where the same gap of the group before (`usual`) has it: at
# the start of the gap, past its blanks, where that one stands before any
# other byte of its gap; else before the '{' that begins the word after
# the gap, or at the gap's end.
lost_open_in <- function(bytes, gap, usual) {
  first_open <- usual$at[usual$kind == 1L][1L]
  ahead <- bytes[seq.int(usual$from, length.out = first_open - usual$from)]
  if (all(ahead %in% blank_bytes)) {
    at <- gap$from
    while (at < gap$to && bytes[at] %in% blank_bytes) at <- at + 1L
    return(at)
  }
  at <- gap$to
  while (at > gap$from && bytes[at - 1L] == open_byte) at <- at - 1L
  at
}

# For braces left open: where the last group opened directly in the
# innermost brace left open (`group`) parts from the group like it opened
# before it (`sibling`), each as byte_at() gives it, read forward through
# `reader` from the sibling's '{'. The two hold the same control words at
# the same depths up to the fault; where the sibling closes after its last
# word and the group does not, its '}' was lost there. The place of the
# fault with its `cause`, its gap's offsets (`span`) and its `fault` as
# open_fault_in() says, or NULL where the two part in their words first,
# or the braces do not tell.
repeat_open_fault <- function(reader, sibling, group) {
  if (is.null(sibling) || group$offset - sibling$offset >= repeat_bytes) {
    return(NULL)
  }
  bytes <- read_bytes(reader, sibling$offset, group$offset - sibling$offset + repeat_bytes)
  # The sibling's '{' stands where no backslash escapes it, and leaves 1.
  braces <- block_braces(bytes, list(offset = sibling$offset, depth = 0, carry = FALSE))
  own <- closing_braces(braces, 1L)
  opens <- match(group$offset - sibling$offset + 1, braces$at)
  if (is.na(own) || is.na(opens) || own >= opens || braces$depth[opens] != 1L) {
    return(NULL)
  }
  words <- lexed_words(bytes, 1L)
  words$depth <- braces$depth[pmax(findInterval(words$at, braces$at), 1L)]
  theirs <- words[words$at > braces$at[1L] & words$at < braces$at[own], ]
  mine <- words[words$at > braces$at[opens], ]
  m <- nrow(theirs)
  if (m == 0L || nrow(mine) <= m) {
    return(NULL)
  }
  found <- open_fault_in(bytes, braces, mine[seq_len(m + 1L), ], theirs, braces$at[c(opens, 1L, own)])
  if (is.null(found)) {
    return(NULL)
  }
  place <- list(offset = sibling$offset, line = sibling$line, last_feed = sibling$offset - sibling$column,
                before = raw(), after = raw(), feeds = grepRaw(feed_byte, bytes, fixed = TRUE, all = TRUE))
  c(byte_at(bytes, place, found$j), list(cause = sprintf(repeat_open_said[[found$fault]], where(group),
                                                        where(sibling)),
                                         span = sibling$offset + found$span - 1, fault = found$fault))
}

repeat_open_said <- c(
  lost_close = paste("a '}' is most likely missing here: the group opened at %s goes on here, where the group like it",
                     "opened at %s closes after the same markup"),
  extra_open = paste("this '{' is most likely one too many: from here, the markup of the group opened at %s stands a",
                     "level deeper than the same markup of the group like it opened at %s")
)

# The fault where the group's first words (`mine`, one more than the
# sibling holds) part in depth from the sibling's (`theirs`), where the
# group opens at place `at[1]` of `bytes` and the sibling opens at `at[2]`
# and closes at `at[3]`: its place `j` and its `fault` ("lost_close" or
# "extra_open"), with the gap's first and last places (`span`); NULL where
# the words part first or the braces do not tell.
open_fault_in <- function(bytes, braces, mine, theirs, at) {
  close <- at[3L]
  m <- nrow(theirs)
  parts <- match(TRUE, mine$depth[seq_len(m)] != theirs$depth)
  same_words <- function(k) all(mine$letters[seq_len(k)] == theirs$letters[seq_len(k)])
  count <- function(from, to, kind) sum(braces$kind[braces$at > from & braces$at < to] == kind)
  if (is.na(parts)) {
    # The same words at the same depths: the sibling's '}' after its last
    # word, which the group lacks before its next.
    if (!same_words(m) || count(mine$end[m], mine$at[m + 1L], -1L) != count(theirs$end[m], close + 1L, -1L) - 1L) {
      return(NULL)
    }
    return(list(j = after_text(bytes, mine$end[m] + 1L, mine$at[m + 1L]), fault = "lost_close",
                span = c(mine$end[m] + 1L, mine$at[m + 1L])))
  }
  if (!same_words(parts)) {
    return(NULL)
  }
  # The gap before the word where the depths part, from the word before it
  # or the group's own '{'.
  gap <- c(if (parts == 1L) at[1L] else mine$end[parts - 1L], mine$at[parts])
  usual <- c(if (parts == 1L) at[2L] else theirs$end[parts - 1L], theirs$at[parts])
  more_opens <- count(gap[1L], gap[2L], 1L) - count(usual[1L], usual[2L], 1L)
  fewer_closes <- count(usual[1L], usual[2L], -1L) - count(gap[1L], gap[2L], -1L)
  if (more_opens == 1L && fewer_closes == 0L) {
    at <- braces$at[braces$kind == 1L & braces$at > gap[1L] & braces$at < gap[2L]]
    doubled <- at[(at - 1L) %in% at]
    return(list(j = c(doubled, at[length(at)])[1L], fault = "extra_open", span = gap))
  }
  if (fewer_closes == 1L && more_opens == 0L) {
    return(list(j = after_text(bytes, gap[1L] + 1L, gap[2L]), fault = "lost_close", span = gap))
  }
  NULL
}

# Where a '}' lost in the gap of `bytes` from place `from` to the word at
# `to` stood: just after its last byte that is neither a blank nor a '{'
# (a '{' begins the next markup), or at its start.
after_text <- function(bytes, from, to) {
  gap <- bytes[seq.int(from, length.out = max(0L, to - from))]
  text <- which(!(gap %in% c(blank_bytes, open_byte)))
  from + if (length(text) > 0L) text[length(text)] else 0L
}

# A fault read against the group like it (`repeated`, as repeat_fault()
# or repeat_open_fault() give it) as a list of one proposal, with the
# rules' `signs` of typed text: none where a sign stands in its gap at the
# brace it says is one too many, for the sign tells which brace of the gap
# was typed, and how. A sign that a '}' was typed where the group like it
# says a '{' was lost is the sign mistaken: the gap holds the braces of
# the group before it, less one '{'.
repeat_proposals <- function(repeated, signs) {
  if (is.null(repeated)) {
    return(list())
  }
  extra <- c(extra_close = close_byte, extra_open = open_byte)[repeated$fault]
  agrees <- vapply(signs, function(sign) {
    sign$offset >= repeated$span[1L] && sign$offset <= repeated$span[2L] && identical(sign$byte, unname(extra))
  }, FALSE)
  if (any(agrees)) {
    return(list())
  }
  list(c(proposal(repeated, repeated$cause, "repeat"), fault = repeated$fault))
}
