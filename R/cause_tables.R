# Where a table of a file's head most likely lost a brace: a reader reads
# the font table, the style sheet and the colour table by a grammar that
# every writer follows, so what a table cannot hold shows where it, or
# one of its entries, should have closed.

# The control words of a block from place `from` to its end, lexed once
# for the rules of this file: control_words() of them, the odd runs only,
# with places in the block and the `name` of each (letters and number).
lexed_words <- function(block, from) {
  words <- control_words(bytes_string(block[seq.int(from, length.out = length(block) - from + 1L)]), 0L)
  words <- words[words$control, ]
  words$at <- words$at + from - 1L
  words$name <- paste0(words$letters, words$number)
  words
}

# The name of the control word whose backslash stands at each place `at`
# of a block, as lexed_words() gives `words`, NA where none begins there;
# with `star`, "*" for `\*`.
names_at <- function(block, words, at, star = FALSE) {
  name <- words$name[match(at, words$at)]
  if (star) name[byte_codes(block, at) == 0x5cL & byte_codes(block, at + 1L) == 0x2aL] <- "*"
  name
}

# The '}' that closes each '{' of `opens` (places in `braces`, as
# block_braces() gives them), as a place in `braces`; NA where the block
# does not close it. A '{' that leaves depth d is closed by the first '}'
# after it that leaves d - 1.
closing_braces <- function(braces, opens) {
  closes <- which(braces$kind == -1L)
  span <- nrow(braces) + 1
  level <- braces$depth[closes]
  by_level <- order(level, closes)
  keys <- level[by_level] * span + closes[by_level]
  wanted <- braces$depth[opens] - 1
  k <- findInterval(wanted * span + opens, keys) + 1L
  found <- closes[by_level][k]
  found[k > length(keys) | level[by_level][pmin(k, length(keys))] != wanted] <- NA_integer_
  found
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
  words <- lexed_words(block, braces$at[g])
  table <- names_at(block, words, braces$at[g] + 1L)
  rule <- if (!is.na(table)) head_tables[[table]]
  if (is.null(rule)) {
    return(NULL)
  }
  found <- table_groups_close(block, braces, g, rule, words)
  word <- table_word_close(braces, g, if (is.null(found)) length(block) else found$j, table, rule, words, block)
  if (!is.null(word)) found <- word
  if (!is.null(found)) c(found, table = table)
}

# The first group in the table at brace `g` that its `rule` does not let it
# hold, as table_close() gives it, without the table's word.
table_groups_close <- function(block, braces, g, rule, words) {
  depth <- braces$depth[g]
  # The groups opened in the table, up to its own '}'.
  opens <- which(braces$kind == 1L & seq_along(braces$kind) > g &
                   seq_along(braces$kind) < min(closing_braces(braces, g), Inf, na.rm = TRUE))
  first <- names_at(block, words, braces$at[opens] + 1L, star = TRUE)
  by_word <- !is.na(first) & grepl(if (is.null(rule$entry)) "$^" else rule$entry, first)
  # Another table of the head is no entry, though it ends in ';' too.
  is_entry <- by_word | (!is.null(rule$entry) & !first %in% names(head_tables) &
                           ends_in_semicolon(block, braces, opens))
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

# Whether each group that opens at `opens` closes right after a ';', as a
# table's entries do.
ends_in_semicolon <- function(block, braces, opens) {
  close <- braces$at[closing_braces(braces, opens)]
  vapply(close, function(at) !is.na(at) && identical(block[before_blanks(block, at) - 1L], as.raw(0x3bL)), NA)
}

# The first control word that stands in the table opened at brace `g`
# itself, before place `to`, and that the table does not hold by its
# `rule`, as table_close() gives it, without the table's word: a table of
# entries holds none once an entry has closed; another table holds the
# words of `rule$words`.
table_word_close <- function(braces, g, to, table, rule, words, block) {
  depth <- braces$depth[g]
  from <- braces$at[g]
  if (!is.null(rule$entry)) {
    entries <- which(seq_along(braces$kind) > g & braces$kind == -1L & braces$depth == depth)
    if (length(entries) == 0L) {
      return(NULL)
    }
    from <- braces$at[entries[1L]]
  }
  at <- words$at
  inside <- at > from & at < min(to, from + 4097L) & braces$depth[pmax(1L, findInterval(at, braces$at))] == depth
  odd <- which(inside & words$letters != table & (is.null(rule$words) | !grepl(if (is.null(rule$words)) "" else
    rule$words, words$letters)))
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

# Reads the first block of the file that `reader` reads for a table of the
# head that closes before its entries end (after its '}', the next group
# is one of its entries, or an entry's words stand in it after an entry's
# group), and for a word of the head that begins a group but stands after
# no '{'. Each place of a fault, as byte_at() gives it, with its `cause`.
table_early_close <- function(reader) {
  step <- function(state, block, braces, place) {
    words <- lexed_words(block, 1L)
    list(found = Filter(Negate(is.null), list(early_close_in(block, braces, place, words),
                                              unopened_in(block, place, words))), done = TRUE)
  }
  follow_blocks(reader, list(list(state = list(done = FALSE), step = step)))[[1L]]$found
}

# The words of the head that begin a group of their own.
group_words <- c(names(head_tables), "info", "header", "headerl", "headerr", "headerf", "footer", "footerl",
                 "footerr", "footerf")

# The tables of the head read up to this many bytes into the file.
head_bytes <- 65536L

# The first word of `group_words` in the head of a block that stands after
# no '{', as table_early_close() gives it.
unopened_in <- function(block, place, words) {
  head <- block[seq_len(min(length(block), head_bytes))]
  found <- which(words$at <= length(head) & words$run == 1L & words$letters %in% group_words &
                   byte_codes(block, words$at - 1L) != 0x7bL)
  if (length(found) == 0L || any(head == as.raw(0L))) {
    return(NULL)
  }
  at <- words$at[found[1L]]
  c(byte_at(block, place, at), list(cause = sprintf(early_said[["unopened"]], words$letters[found[1L]])))
}

early_close_in <- function(block, braces, place, words) {
  opens <- which(braces$kind == 1L & braces$at <= head_bytes)
  tables <- names_at(block, words, braces$at[opens] + 1L)
  for (k in which(tables %in% names(Filter(function(rule) !is.null(rule$entry), head_tables)))) {
    found <- early_close_of(block, braces, opens[k], place, words, tables[k])
    if (!is.null(found)) {
      return(found)
    }
  }
  NULL
}

# early_close_in() of the table `table` that opens at brace `t`, or NULL
# where it closes where it should.
early_close_of <- function(block, braces, t, place, words, table) {
  rule <- head_tables[[table]]
  depth <- braces$depth[t]
  close <- closing_braces(braces, t)
  if (is.na(close)) {
    return(NULL)
  }
  after <- close + 1L
  before <- close - 1L
  # An entry's words in the table itself, after an entry's group; a
  # destination (`{\*\generator`) after the table is none of its entries,
  # nor is a run of text in its own group (`{\f0\fs18 text}`), which does
  # not end with the ';' after an entry's name where it closes in the block.
  unbraced <- braces$kind[before] == -1L && braces$depth[before] == depth &&
    any(words$at > braces$at[before] & words$at < braces$at[close])
  if (!unbraced && (after > nrow(braces) || braces$kind[after] != 1L ||
                      !grepl(rule$entry, names_at(block, words, braces$at[after] + 1L)) ||
                      !ends_as_entry(block, braces, after))) {
    return(NULL)
  }
  doubled <- !unbraced && braces$kind[before] == -1L &&
    before_blanks(block, braces$at[close]) == braces$at[before] + 1L
  j <- if (doubled) braces$at[close] else entry_start(block, braces, t, before, table)
  c(byte_at(block, place, j), list(cause = sprintf(early_said[[if (doubled) "extra_close" else "lost_open"]], table,
                                                   where(byte_at(block, place, braces$at[t])))))
}

# Whether the group that opens at brace `g` ends as a table's entries do,
# where it closes in the block.
ends_as_entry <- function(block, braces, g) {
  is.na(closing_braces(braces, g)) || ends_in_semicolon(block, braces, g)
}

# Where the entry whose '}' closed the table at brace `t` begins: after the
# brace `before` its '}', or after the table's own word where that is the
# table's '{', and the blanks there.
entry_start <- function(block, braces, t, before, table) {
  i <- if (before == t) braces$at[t] + nchar(table) + 2L else braces$at[before] + 1L
  while (i < length(block) && as.integer(block[i]) %in% c(0x20L, 0x09L, 0x0aL, 0x0dL)) i <- i + 1L
  i
}
