# Where a table of a file's head most likely lost a brace: a reader reads
# the font table, the style sheet and the colour table by a grammar that
# every writer follows, so what a table cannot hold shows where it, or
# one of its entries, should have closed.

# The first control word of `bytes` from place `i` on: its letters and
# number, or NA where a control word does not begin there.
word_at <- function(bytes, i) {
  piece <- bytes[seq.int(i, min(length(bytes), i + 47L))]
  piece <- rawToChar(piece[piece != as.raw(0L)])
  found <- regmatches(piece, regexpr("^\\\\[A-Za-z]{1,32}(-?[0-9]{1,10})?", piece, useBytes = TRUE))
  if (length(found) == 0L) NA_character_ else substring(found, 2L)
}

# The tables of a file's head, by the control word that opens each: the
# pattern of the first control word of each of its entries, where its
# entries are groups (an entry ends in ';' too), or of the words it holds
# itself, where they are not.
head_tables <- list(
  fonttbl = list(entry = "^f[0-9]", words = NULL),
  stylesheet = list(entry = "^([sdt]?s[0-9]|cs[0-9]|ts[0-9]|\\*)", words = NULL),
  colortbl = list(entry = NULL, words = "^(red|green|blue|ctint|cshade|c[a-z]*(dark|light)[a-z]*|caccent[a-z]*)$")
)

# What table_close() finds, as a cause's sentence, by its `kind`, with the
# table's word and where it opened.
table_said <- c(
  foreign = "a '}' is most likely missing here: what follows is no entry of the '\\%s' opened at %s",
  nested = "a '}' is most likely missing here: an entry of the '\\%s' opened at %s opens inside the one before it",
  extra = "this '{' is most likely one too many: it opens no entry of the '\\%s' opened at %s"
)

# In a block and its `braces`, for the group that opens at brace `g` with
# a head table's word and runs on: where the table most likely lost its
# '}' (or an entry its own), as a place in the block, the word of the
# table, and the `kind` of what stands there (a name of `table_said`);
# NULL where the block shows nothing the table cannot hold. A reader's
# grammar, not a writer's habit: an entry holds no entry, and a table
# holds nothing but its entries.
table_close <- function(block, braces, g) {
  table <- word_at(block, braces$at[g] + 1L)
  rule <- if (!is.na(table)) head_tables[[table]]
  if (is.null(rule)) {
    return(NULL)
  }
  found <- table_groups_close(block, braces, g, rule)
  word <- table_word_close(block, braces, g, if (is.null(found)) length(block) else found$j, table, rule)
  if (!is.null(word)) found <- word
  if (!is.null(found)) c(found, table = table)
}

# The first group in the table at brace `g` that its `rule` does not let it
# hold, as table_close() gives it, without the table's word.
table_groups_close <- function(block, braces, g, rule) {
  depth <- braces$depth[g]
  later <- seq.int(g + 1L, length.out = max(0L, nrow(braces) - g))
  opens <- later[braces$kind[later] == 1L]
  # Where the depth falls back out of the table, the rest is not in it.
  out <- later[braces$depth[later] < depth]
  if (length(out) > 0L) opens <- opens[opens < out[1L]]
  first <- vapply(braces$at[opens] + 1L, function(i) {
    if (identical(block[i + 0:1], charToRaw("\\*"))) "*" else word_at(block, i)
  }, "")
  by_word <- !is.na(first) & grepl(if (is.null(rule$entry)) "$^" else rule$entry, first)
  # Another table of the head is no entry, though it ends in ';' too.
  is_entry <- by_word | (!is.null(rule$entry) & !first %in% names(head_tables) &
                           vapply(opens, ends_in_semicolon, NA, block = block, braces = braces))
  nested <- braces$depth[opens] == depth + 2 & by_word
  bad <- which(nested | (braces$depth[opens] == depth + 1 & !is_entry))
  if (length(bad) == 0L) {
    return(NULL)
  }
  at <- braces$at[opens[bad[1L]]]
  # A '{' that opens no entry but holds one right after it is one too many.
  if (!nested[bad[1L]] && identical(block[at + 1L], as.raw(0x7bL))) {
    return(list(j = at, kind = "extra"))
  }
  list(j = before_blanks(block, at), kind = if (nested[bad[1L]]) "nested" else "foreign")
}

# Whether the group that opens at brace `o` closes right after a ';', as
# a table's entries do.
ends_in_semicolon <- function(o, block, braces) {
  close <- which(seq_along(braces$kind) > o & braces$depth == braces$depth[o] - 1)
  length(close) > 0L && identical(block[before_blanks(block, braces$at[close[1L]]) - 1L], as.raw(0x3bL))
}

# The first control word that stands in the table opened at brace `g`
# itself, before place `to`, and that the table does not hold by its
# `rule`, as table_close() gives it, without the table's word: a table of
# entries holds none once an entry has closed; another table holds the
# words of `rule$words`.
table_word_close <- function(block, braces, g, to, table, rule) {
  depth <- braces$depth[g]
  from <- braces$at[g]
  if (!is.null(rule$entry)) {
    entries <- which(seq_along(braces$kind) > g & braces$kind == -1L & braces$depth == depth)
    if (length(entries) == 0L) {
      return(NULL)
    }
    from <- braces$at[entries[1L]]
  }
  piece <- block[seq.int(from + 1L, max(from + 1L, min(to, from + 4096L)))]
  piece <- rawToChar(piece[piece != as.raw(0L)])
  words <- gregexpr("\\\\[a-z]+", piece, useBytes = TRUE)[[1L]]
  at <- from + as.integer(words)
  names <- substring(piece, words + 1L, words + attr(words, "match.length") - 1L)
  inside <- words > 0L & at < to & braces$depth[pmax(1L, findInterval(at, braces$at))] == depth
  odd <- which(inside & names != table & (is.null(rule$words) | !grepl(if (is.null(rule$words)) "" else rule$words,
                                                                        names)))
  if (length(odd) > 0L) list(j = before_blanks(block, at[odd[1L]]), kind = "foreign")
}

# Place `i` of a block, moved back over the blanks and line ends before
# it: a writer closes a table or an entry right after its last byte.
before_blanks <- function(block, i) {
  while (i > 1L && as.integer(block[i - 1L]) %in% c(0x20L, 0x09L, 0x0aL, 0x0dL)) i <- i - 1L
  i
}

# What table_early_close() finds, as a cause's sentence, by its `kind`, with
# the table's word and where it opened.
early_said <- c(
  lost_open = paste("a '{' is most likely missing here: this entry of the '\\%s' opened at %s has none of its own,",
                    "so that its '}' closes the table early"),
  unopened = "a '{' is most likely missing here: '\\%s' begins a group of its own, and stands after no '{'",
  extra_close = "this '}' is most likely one too many: it closes the '\\%s' opened at %s before its entries end"
)

# Reads the first block of the file that `con` reads for a table of the
# head that closes before its entries end (after its '}', the next group
# is one of its entries, or an entry's words stand in it after an entry's
# group), and for a word of the head that begins a group but stands after
# no '{'. Each place of a fault, as byte_at() gives it, with the `kind` of
# fault (a name of `early_said`), the table's word and where it opened
# (`opened`, NULL for a word after no '{').
table_early_close <- function(con) {
  seek(con, 0, rw = "read")
  step <- function(state, block, braces, place) {
    list(found = Filter(Negate(is.null), list(early_close_in(block, braces, place), unopened_in(block, place))),
         done = TRUE)
  }
  follow_blocks(con, list(list(state = list(done = FALSE), step = step)))[[1L]]$found
}

# The words of the head that begin a group of their own.
group_words <- c(names(head_tables), "info", "header", "headerl", "headerr", "headerf", "footer", "footerl",
                 "footerr", "footerf")

# The first word of `group_words` in the head of a block that stands after
# no '{', as table_early_close() gives it.
unopened_in <- function(block, place) {
  head <- block[seq_len(min(length(block), head_bytes))]
  text <- rawToChar(head[head != as.raw(0L)])
  found <- gregexpr(sprintf("(?<![{\\\\])\\\\(%s)(?![a-z])", paste(group_words, collapse = "|")), text,
                    perl = TRUE, useBytes = TRUE)[[1L]]
  if (found[1L] == -1L || any(head == as.raw(0L))) {
    return(NULL)
  }
  word <- substring(text, found[1L] + 1L, found[1L] + attr(found, "match.length")[1L] - 1L)
  c(byte_at(block, place, found[1L]), list(kind = "unopened", table = word, opened = NULL))
}

# The tables of the head read up to this many bytes into the file.
head_bytes <- 65536L

early_close_in <- function(block, braces, place) {
  for (t in which(braces$kind == 1L & braces$at <= head_bytes)) {
    found <- early_close_of(block, braces, t, place)
    if (!is.null(found)) {
      return(found)
    }
  }
  NULL
}

# early_close_in() of the table that opens at brace `t`, or NULL where the
# group there is no table of entries or closes where it should.
early_close_of <- function(block, braces, t, place) {
  table <- word_at(block, braces$at[t] + 1L)
  rule <- if (!is.na(table)) head_tables[[table]]
  depth <- braces$depth[t]
  close <- which(seq_along(braces$kind) > t & braces$depth == depth - 1)
  if (is.null(rule$entry) || length(close) == 0L) {
    return(NULL)
  }
  close <- close[1L]
  after <- close + 1L
  before <- close - 1L
  # An entry's words in the table itself, after an entry's group.
  unbraced <- braces$kind[before] == -1L && braces$depth[before] == depth &&
    has_word(block, braces$at[before] + 1L, braces$at[close] - 1L)
  if (!unbraced && (after > nrow(braces) || braces$kind[after] != 1L ||
                      !grepl(rule$entry, word_at(block, braces$at[after] + 1L)))) {
    return(NULL)
  }
  doubled <- !unbraced && braces$kind[before] == -1L &&
    before_blanks(block, braces$at[close]) == braces$at[before] + 1L
  j <- if (doubled) braces$at[close] else entry_start(block, braces, t, before, table)
  c(byte_at(block, place, j), list(kind = if (doubled) "extra_close" else "lost_open", table = table,
                                   opened = byte_at(block, place, braces$at[t])))
}

# Whether a control word stands from place `from` of a block to `to`.
has_word <- function(block, from, to) {
  piece <- block[seq.int(from, length.out = max(0L, to - from + 1L))]
  grepl("\\\\[a-z]", rawToChar(piece[piece != as.raw(0L)]), useBytes = TRUE)
}

# Where the entry whose '}' closed the table at brace `t` begins: after the
# brace `before` its '}', or after the table's own word where that is the
# table's '{', and the blanks there.
entry_start <- function(block, braces, t, before, table) {
  i <- if (before == t) braces$at[t] + nchar(table) + 2L else braces$at[before] + 1L
  while (i < length(block) && as.integer(block[i]) %in% c(0x20L, 0x09L, 0x0aL, 0x0dL)) i <- i + 1L
  i
}
