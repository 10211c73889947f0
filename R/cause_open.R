# The likely cause of braces left open at the end (status 5 and 6).
#
# One '{' too many (a '{' typed into the text), or one '}' lost (escaped by
# a '\' that ended the text): every later '}' closes the group one level
# out from the one it was written for, so the innermost brace left open at
# the end lost its '}' to the last group opened directly inside it. The
# fault lies inside that group, from its '{' to the end of the file. With
# no group opened inside it, its own '}' is missing: the file ends inside
# it.

# Reads a failing file back from its end, where the check left `open_count`
# braces open on its line `lines`, for what the rule needs: the file's last
# byte that is not a blank (`last_text`), and the last group opened directly
# inside the innermost brace left open (`group`), or, where none opened
# after it, that brace itself (`innermost`). Each is kept as the block it
# stands in, that block's place and its place in the block.
open_walk <- function(reader, open_count, lines) {
  walk <- list(state = list(open_count = open_count, innermost = NULL, group = NULL, last_text = NULL, done = FALSE),
               step = open_walk_step)
  found <- walk_back(reader, reader$size, open_count, lines, walk)
  # The bytes around each place, with the line feed before its block found.
  spots <- lapply(found[c("innermost", "group", "last_text", "table", "sibling")], function(spot) {
    if (!is.null(spot)) byte_at(spot$block, with_last_feed(reader, spot$place), spot$j)
  })
  if (!is.null(spots$table)) spots$table[c("table", "kind")] <- found$table[c("table", "kind")]
  spots
}

open_walk_step <- function(state, block, braces, place) {
  if (is.null(state$last_text)) {
    text <- last_text_byte(block)
    if (!is.na(text)) state$last_text <- list(block = block, place = place, j = text)
  }
  opens <- braces$kind == 1L
  # Back from the end, the innermost brace left open is the first '{' that
  # leaves `open_count` open, and a group opened inside it is a '{' one
  # level deeper met before it.
  innermost <- which(opens & braces$depth == state$open_count)
  after <- if (length(innermost) > 0L) innermost[length(innermost)] else 0L
  groups <- which(opens & braces$depth == state$open_count + 1L & seq_along(opens) > after)
  if (length(groups) > 0L) {
    g <- groups[length(groups)]
    state$group <- list(block = block, place = place, j = braces$at[g])
    if (length(groups) > 1L) {
      state$sibling <- list(block = block, place = place, j = braces$at[groups[length(groups) - 1L]])
    }
    table <- table_close(block, braces, g)
    if (!is.null(table)) state$table <- c(list(block = block, place = place), table)
    state$done <- TRUE
  } else if (after > 0L) {
    state$innermost <- list(block = block, place = place, j = braces$at[after])
    state$done <- TRUE
  }
  state
}

# The cause from what open_walk() found, with the innermost brace left open
# (as excerpt_scan() finds it), reading the stretch again through `reader` for
# a sign of typed text; NULL where the file no longer holds a brace left
# open. The check counted `lines` lines in the file, and `open_count` braces
# left open.
open_cause <- function(reader, found, innermost, status, lines, open_count = 1L) {
  last <- found$last_text
  if (is.null(innermost) || is.null(last)) {
    return(NULL)
  }
  if (is.null(found$group) && innermost$offset == last$offset) {
    return(cause_at(innermost, paste("the file ends right after this '{', which nothing closes:",
                                     "a '{' typed at the end, or the file was cut short")))
  }
  written <- ends_as_written(reader, last)
  if (last$byte != close_byte) {
    return(ends_in_text(last, innermost, written))
  }
  from <- if (is.null(found$group)) innermost else found$group
  grouped <- if (open_count == 1L) group_proposals(reader, found)
  signs <- find_sign(reader, from, status, Inf)
  signs <- c(signs, repeat_proposals(grouped$repeated, signs))
  ends <- function(cut) {
    proposal(last, sprintf("the file ends inside the group opened at %s, whose own '}' is missing: %s",
                           where(innermost), if (cut) "it may have been cut short after a '}'" else
                             "most likely the file's last '}'"), "structure")
  }
  shift <- shift_cause(reader, 1L, lines, probes = vapply(c(signs, grouped$shaped, list(ends(FALSE))), `[[`, 0,
                                                          "offset"))
  # Markup that shifts is a brace lost, not a copy cut short: a copy cut
  # short ends, but what it holds sits where its writer put it. A file that
  # ends right at a '}' says it was cut only with more than one brace left
  # open, which no one lost '}' leaves: many writers end a file at its last
  # '}', and a cut seldom falls right after one.
  shifted <- shift_proposals(shift)
  cut <- !written && length(shifted) == 0L && open_count > 1L
  proposals <- c(signs, shifted, grouped$shaped, list(ends(cut)))
  # A repair from the last group opened directly in the innermost brace
  # left open balances the file; one before it closes that brace early.
  # With more than one brace left open, no one repair balances it.
  arbitrate(proposals, c(if (open_count > 1L) 0 else from$offset, Inf), shift$probes)
}

# The cause of a file whose last byte that is not a blank (`last`, as
# byte_at() gives it) is no '}', inside the group opened at `innermost`:
# cut short, or, where it ends as `written`, without its last '}'.
ends_in_text <- function(last, innermost, written) {
  if (!written) {
    return(cause_at(last, sprintf("the file ends here, inside the group opened at %s: it may have been cut short",
                                  where(innermost))))
  }
  cause_at(last, sprintf(paste("the file ends here, after the writer's last markup, without the '}' that",
                               "closes the group opened at %s: that '}' is most likely missing"), where(innermost)))
}

# What the last group opened directly in the innermost brace left open
# tells, of what open_walk() `found`, with one brace left open: the group
# like it before it says where it went on past its end, or where a '{' too
# many opened (`repeated`, as repeat_open_fault() gives it, weighed after
# the signs of typed text, which tell a typed '{' of a gap from the
# writer's), and a table of the head that runs on says where it should
# have closed (`shaped`, a list of proposals).
group_proposals <- function(reader, found) {
  if (is.null(found$group)) {
    return(list())
  }
  list(repeated = repeat_open_fault(reader, found$sibling, found$group),
       shaped = if (!is.null(found$table)) {
         list(proposal(found$table, sprintf(table_said[[found$table$kind]], found$table$table, where(found$group)),
                       "grammar"))
       })
}

# Whether a file ends as its writer ends one, not cut short: a blank after
# its last byte that is not a blank (`last`, as byte_at() gives it), which
# is a '}' or ends a control word that ends a paragraph, a row or a
# section. A copy cut short ends mid-markup or mid-text, or right at a
# brace.
ends_as_written <- function(reader, last) {
  if (reader$size <= last$offset + 1) {
    return(FALSE)
  }
  line <- c(last$near$left, last$byte)
  last$byte == close_byte ||
    grepl("\\\\(par|row|sect|page|cell|nestrow|nestcell|lastrow)$", rawToChar(line[line != as.raw(0)]), useBytes = TRUE)
}
