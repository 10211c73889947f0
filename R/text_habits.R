# Signs that the file's own habits decide: what a writer writes as markup
# it writes the same way all through the file, and what the user typed
# stands apart from it.
# * A control word typed in text: right after a word of text (`N\A`,
#   `Placebo\Vehicle`, `Events\nSafety Population`), or after a blank and
#   right before punctuation (`\d+`). A word with a capital letter is never
#   markup; one in lower case is a sign where text goes on right after it
#   and the file uses the same word, with the same number, nowhere else: a
#   reader drops a word it does not know, and the text of the word with it.
# * A pair of braces around a whole text, right after the writer's control
#   word: a whole cell (`\fs18 {missing}\cell`) where the cells around it
#   are not wrapped so, or a title's start (`\fs18 {Interim Analysis}
#   Safety`): a reader shows neither brace.

# Punctuation of text before a control word, and right after one (a '?'
# there is a \uN's fallback, a ';' ends a table's entry).
text_punctuation <- "!-/:<-@\\[\\]^_`|~"
after_word_punctuation <- "!-&(-/:<-=@\\[\\]^_`|~"

# A control word as typed text: a capital letter in it, or in lower case
# with punctuation right after it; after a word of text, also a blank and
# more text after it, or, where the word is none that every reader knows,
# the text's end: a '}', or a word that ends a paragraph, a cell or a row
# (`Headac\he}`, `fibrillatio\n\cell`), where a word processor's run of
# markup goes on with words of its own (`x\hich\af1 y`). A word of text
# stands after a blank, a line's start, a brace or a bracket, and may end
# in one punctuation.
typed_word_pattern <- local({
  capital_or_punctuation <- sprintf("[a-z]*+[A-Z]|[a-z]++(?:-?[0-9]++)?+[%s]", after_word_punctuation)
  ends <- c("par", "cell", "row", "line", "tab", "sect", "page", "nestcell", "nestrow", "lastrow")
  unknown_at_end <- sprintf("(?!(?:%s)(?![a-z]))[a-z]++(?:-?[0-9]++)?+(?= ?+(?:}|\\\\(?:%s)(?![a-z])))",
                            paste(reader_words, collapse = "|"), paste(ends, collapse = "|"))
  sprintf("[ \\t\\r\\n{}(](?:[A-Za-z0-9]++[%s]?+(\\\\(?:%s|[a-z]++(?:-?[0-9]++)?+ [A-Za-z0-9%s]|%s))|(\\\\(?:%s)))",
          text_punctuation, capital_or_punctuation, after_word_punctuation, unknown_at_end, capital_or_punctuation)
})

# The screen: where a control word may stand as typed text, but a word
# that every reader knows, which typed_word_signs() lets go.
typed_word_places <- function(input) {
  found <- typed_word_matches(input$string)
  keep_places(found, !word_letters(found$word) %in% reader_words)
}

# Each match of typed_word_pattern in `string`: where it begins and ends
# (`from`, `to`), and the place of its control word's backslash, the word
# with its number, and where that ends.
typed_word_matches <- function(string) {
  found <- gregexpr(typed_word_pattern, string, perl = TRUE, useBytes = TRUE)[[1L]]
  if (found[1L] == -1L) {
    return(list(from = integer(), to = integer(), at = integer(), word = character(), end = integer()))
  }
  starts <- attr(found, "capture.start")
  lengths <- attr(found, "capture.length")
  after_text <- starts[, 1L] > 0L
  at <- ifelse(after_text, starts[, 1L], starts[, 2L])
  piece <- substring(string, at, at + ifelse(after_text, lengths[, 1L], lengths[, 2L]) - 1L)
  word <- sub("^\\\\([A-Za-z]+-?[0-9]*).*$", "\\1", piece)
  list(from = as.integer(found), to = as.integer(found) + attr(found, "match.length") - 1L, at = as.integer(at),
       word = word, end = as.integer(at + nchar(word, "bytes")))
}

# The letters of control words given with their numbers.
word_letters <- function(word) sub("-?[0-9]*$", "", word)

# A control word typed in text, held under its word until the end of the
# file says whether the file uses it as markup elsewhere.
typed_word_signs <- function(state, window, braces) {
  words <- typed_word_matches(window$string)
  letters <- word_letters(words$word)
  keep <- to_judge(state, window, words$at) & !letters %in% reader_words & !(letters == "u" & letters != words$word)
  offsets <- window$start + words$at - 1
  # The paths' spans stand apart, in the order of the file.
  span <- findInterval(offsets, state$path_spans$from)
  keep <- keep & !(span > 0L & offsets <= state$path_spans$to[pmax(span, 1L)])
  kept <- which(keep)
  if (length(kept) == 0L) {
    return(state)
  }
  keys <- paste0("word:", words$word[kept])
  # The signs of each run of one word are held at once, in the order of the
  # file; only the places kept are cut out of the text.
  runs <- rle(keys)
  last <- cumsum(runs$lengths)
  for (r in seq_along(last)) {
    key <- runs$values[r]
    if (is.na(state$word_blocks[key])) state$word_blocks[key] <- state$blocks
    these <- kept[seq.int(last[r] - runs$lengths[r] + 1L, last[r])]
    state <- hold_signs(state, window, words$at[these], key, "word",
                        function(i) as_text(typed_word_token(window$string, words$at[these[i]], words$end[these[i]])))
  }
  state
}

# The text around a typed control word at `at`, ending at `end`: from the
# blank or brace before it to the one after it, and the word after it
# where a blank ends the control word, since a reader drops that blank too.
typed_word_token <- function(string, at, end) {
  left <- substring(string, max(1L, at - 128L), at - 1L)
  right <- substring(string, at, end + 128L)
  before <- regmatches(left, regexpr("[^ \t\r\n{}\"(]*$", left))
  word <- nchar(sub("^(\\\\[A-Za-z]+-?[0-9]*).*$", "\\1", right), "bytes")
  rest <- substring(right, word + 1L)
  # The blank that ends the control word, and the text up to the next one.
  after <- regmatches(rest, regexpr("^ ?[^ \t\r\n{}\\\\\")]*", rest))
  paste0(before, substring(right, 1L, word), after)
}

# How often each word held as typed text stands in the block of a view, as
# markup or not: a word stands as a sign only where the file holds it no
# more often than the signs held for it. Each is counted in the block its
# last byte stands in.
typed_word_uses <- function(state, view) {
  keys <- grep("^word:", names(state$held), value = TRUE)
  count_word_uses(state, c(last_bytes(raw(), view$before, 64L), view$block), min(64L, length(view$before)),
                  substring(keys, 6L))
}

# The uses of `words` in `bytes` whose last byte stands after the first
# `skip`, added to the counts of the state.
count_word_uses <- function(state, bytes, skip, words) {
  if (length(words) == 0L) {
    return(state)
  }
  pattern <- sprintf("(?<!\\\\)\\\\(?:%s)(?![A-Za-z0-9]|-[0-9])", paste(words, collapse = "|"))
  found <- regmatches_at(bytes_string(bytes), pattern)
  ends <- found$at + nchar(found$text, "bytes") - 1L
  counts <- table(substring(found$text[ends > skip], 2L))
  for (word in names(counts)) {
    key <- paste0("word:", word)
    state$word_uses[key] <- sum(state$word_uses[key], counts[[word]], na.rm = TRUE)
  }
  state
}

# Whether the signs held for a typed word stand: the file uses the word no
# more often than they are.
typed_word_stands <- function(state, key) {
  uses <- state$word_uses[key]
  is.na(uses) || uses <= state$held[[key]]$count
}

# A pair of braces around a whole text, after a control word and its blank:
# a cell whose text is all in the pair (the writer's own runs may close
# after it), or a pair and more text after it.
whole_braces_pattern <- paste0("\\{[^\\\\{}\\r\\n]{1,200}+\\}(?:[ \\t]*+(?:\\}[ \\t]*+)*+\\\\cell(?![a-z])|",
                               "[ \\t]++[A-Za-z0-9])")
# The screen: a whole cell only where no other wrapped cell stands near it,
# as whole_braces_signs() asks. A writer that wraps every cell has another
# wrapped cell that near each one, and so its cells are let go here.
whole_braces_places <- function(input) {
  found <- pattern_places(input$string, whole_braces_pattern)
  cell <- which(ends_in_cell(input$bytes, found$to))
  if (length(cell) == 0L) {
    return(found)
  }
  near <- logical(length(found$from))
  near[cell] <- wrapped_cell_near(pattern_places(input$string, wrapped_cell_pattern), found$from[cell])
  keep_places(found, !near)
}

# Whether each match of whole_braces_pattern that ends at `to` of `bytes` is
# a cell's: the other kind ends in text after a blank, never in `\cell`.
ends_in_cell <- function(bytes, to) byte_codes(bytes, to - 4L) == 0x5cL

# Whether a wrapped cell other than the one that begins at each place `at`
# stands wholly within `warning_context` of it, among the wrapped cells
# `wrapped` (places of wrapped_cell_pattern). Wrapped cells do not overlap:
# the nearest before a place and the nearest after it are the nearest of all.
# Every window that a judge reads holds that much on each side of what it
# judges, so that a cell's neighbours are the same in every window.
wrapped_cell_near <- function(wrapped, at) {
  if (length(wrapped$from) == 0L) {
    return(logical(length(at)))
  }
  own <- findInterval(at, wrapped$from)
  before <- own - (own > 0L & wrapped$from[pmax(own, 1L)] == at)
  near_before <- before > 0L & wrapped$from[pmax(before, 1L)] >= at - warning_context
  after <- own + 1L
  near_before | (after <= length(wrapped$from) &
                   wrapped$to[pmin(after, length(wrapped$to))] <= at + warning_context)
}

# A cell's text wrapped in a pair of braces of its own, as some writers
# wrap every cell's, and the end of any cell.
wrapped_cell_pattern <- "\\{[^\\\\{}\\r\\n]*+\\}[ \\t]*+(?:\\}[ \\t]*+)*+\\\\cell(?![a-z])"
cell_end_pattern <- "\\\\cell(?![a-z])"

# A pair of braces around a whole text: the '{' is the sign, and the '}'
# its pair, named in the warning.
whole_braces_signs <- function(state, window, braces) {
  found <- pattern_places(window$string, whole_braces_pattern)
  at <- found$from
  if (length(at) == 0L) {
    return(state)
  }
  keep <- to_judge(state, window, at) & !typed_open_before(window$string, at) &
    ends_in_control_word(window$string, at)
  if (!any(keep)) {
    return(state)
  }
  at <- at[keep]
  to <- found$to[keep]
  close <- at + regexpr("}", substring(window$string, at, to), fixed = TRUE) - 1L
  cell <- ends_in_cell(window$text, to)
  # A wrapped cell is the writer's where another cell near it is wrapped so
  # too, or where it is one of the few cells around.
  wrapped <- pattern_places(window$string, wrapped_cell_pattern)
  cell_ends <- pattern_places(window$string, cell_end_pattern)$from
  cells_near <- findInterval(at + warning_context, cell_ends) - findInterval(at - warning_context - 1L, cell_ends)
  alone <- !cell | (cells_near >= 3L & !wrapped_cell_near(wrapped, at))
  for (k in which(alone)) {
    pair <- brace_place(window, window$start + close[k] - 1)
    pair$between <- as_text(substring(window$string, at[k] + 1L, close[k] - 1L))
    state <- add_signs(state, window, at[k], "whole", function(i) pair)
  }
  state
}

# Whether the text before each place `at` ends in a control word, perhaps
# with one blank after it.
ends_in_control_word <- function(string, at) {
  before <- sub("[ \t]$", "", substring(string, pmax(1L, at - 64L), at - 1L))
  grepl("(^|[^\\\\])(\\\\\\\\)*\\\\[A-Za-z]+-?[0-9]*$", before)
}

# A control symbol typed in text: a backslash before a digit, a blank or
# punctuation that begins no symbol writers write (`\~`, `\-`, `\_`, `\*`,
# `\'`, `\:`, `\|`, and the escapes of a brace and a backslash). A reader
# drops the backslash and the character after it (`15.\5` shows "15.").
# The screen takes each backslash before such a byte, from the search for
# backslashes that every screen shares; the judge looks behind it.
typed_symbol_characters <- "0123456789 !\"#$%&()+,./;<=>?@[]^`"
typed_symbol_pattern <- paste0("(?<!\\\\)\\\\[", gsub("([]^[])", "\\\\\\1", typed_symbol_characters), "]")
# Whether each byte, by its code plus 1, begins a typed symbol after a backslash.
typed_symbol_codes <- replace(logical(256L), utf8ToInt(typed_symbol_characters) + 1L, TRUE)
typed_symbol_places <- function(input) {
  at <- input$slash[typed_symbol_codes[input$after + 1L]]
  list(from = at, to = at + 1L)
}

typed_symbol_signs <- function(state, window, braces) {
  found <- pattern_places(window$string, typed_symbol_pattern)
  at <- found$from[to_judge(state, window, found$from)]
  if (length(at) == 0L) {
    return(state)
  }
  # Right after a \uN, a symbol is its fallback, which a reader skips
  # (`\u8805\3`, as one writer writes ">=").
  at <- at[!grepl("(^|[^\\\\])\\\\u-?[0-9]+$", substring(window$string, pmax(1L, at - 16L), at - 1L))]
  # Only the places kept are cut out of the text.
  add_signs(state, window, at, "symbol", function(i) as_text(typed_symbol_token(window$string, at[i])))
}

# The text around a typed control symbol at `at`: from the blank or brace
# before it to the one after the character it takes.
typed_symbol_token <- function(string, at) {
  left <- substring(string, max(1L, at - 128L), at - 1L)
  right <- substring(string, at + 2L, at + 129L)
  paste0(regmatches(left, regexpr("[^ \t\r\n{}\\\\]*$", left)), substring(string, at, at + 1L),
         regmatches(right, regexpr("^[^ \t\r\n{}\\\\]*", right)))
}
