# The likely cause of a stray closing brace (status 4).
#
# One '}' too many (typed into the text), or one '{' lost (escaped): the
# group that holds it closes early, every later '}' closes one level too
# far out, the outer group closes before the end and the file's last '}'
# is stray. The fault lies inside the last group opened directly in the
# outer group before it closed, up to that group's first '}' back to the
# outer group's depth, where it closed early. The groups inside a group
# that closed early then look opened in the outer group too, so where that
# stretch shows no sign, the sign is looked for back from where the outer
# group closed, in the last group that shows one.

# Reads a failing file back from where its outer group closed (its
# `completion`, as byte_at() gives it) for the last group opened directly
# in the outer group (`group`) and where that group closed (`close`).
stray_walk <- function(reader, completion) {
  walk <- list(state = list(group = NULL, close = NULL, done = FALSE), step = stray_walk_step)
  found <- walk_back(reader, completion$offset + 1, 0, completion$line, walk)
  lapply(found[c("group", "close")], function(spot) {
    if (!is.null(spot)) byte_at(spot$block, with_last_feed(reader, spot$place), spot$j)
  })
}

stray_walk_step <- function(state, block, braces, place) {
  groups <- which(braces$kind == 1L & braces$depth == 2L)
  last_group <- if (length(groups) > 0L) groups[length(groups)] else 0L
  # Back from the end, the first '}' after the group that returns to the
  # outer group's depth is the last one met.
  closes <- which(braces$kind == -1L & braces$depth == 1L & seq_len(nrow(braces)) > last_group)
  if (length(closes) > 0L) state$close <- list(block = block, place = place, j = braces$at[closes[1L]])
  if (last_group > 0L) {
    state$group <- list(block = block, place = place, j = braces$at[last_group])
    state$done <- TRUE
  }
  state
}

# The cause from where the outer group closed (`completion`, as
# excerpt_scan() finds it) and what stray_walk() found back from there,
# reading the stretch again through `reader` for signs of typed text and for
# where the markup shifts, weighed by arbitrate(); NULL where the file's
# outer group no longer closes there.
stray_cause <- function(reader, completion) {
  if (is.null(completion)) {
    return(NULL)
  }
  found <- stray_walk(reader, completion)
  if (is.null(found$group) || is.null(found$close)) {
    return(cause_at(completion, paste(
      "the outer group closes here, before the rest of the file, with no group opened inside it:",
      "a '}' too many, or a '{' lost, before this one")))
  }
  signs <- find_sign(reader, found$group, status_stray_close, found$close$offset)
  if (length(signs) == 0L) {
    # From the first brace after the opening characters.
    first <- list(offset = nchar(rtf_opening), resume = file_start)
    signs <- find_sign(reader, first, status_stray_close, completion$offset, nearest_end = TRUE)
  }
  # The group like the one that closed early says which brace of the gap
  # went wrong, where a sign sees only a '}' that may have been typed
  # elsewhere: it comes first, and wins a tie.
  proposals <- c(repeat_proposals(repeat_fault(reader, completion), signs), signs)
  if (text_runs_on(completion, found$close)) {
    proposals <- c(proposals, list(proposal(found$close, typed_close_cause, "medium")))
  }
  closes <- proposal(found$close, sprintf(paste(
    "the group opened at %s closes here, early: a '}' too many inside it, or a '{' lost,",
    "makes every later '}' close one level too far out"), where(found$group)), "structure")
  proposals <- c(proposals, lapply(table_early_close(reader), function(early) proposal(early, early$cause, "grammar")))
  shift <- shift_cause(reader, -1L, probes = vapply(c(proposals, list(closes)), `[[`, 0, "offset"))
  # A shift whose gap holds the early close names that '}' (the last proposal).
  shifted <- Filter(function(one) !closes_in_gap(one, found$close), shift_proposals(shift))
  proposals <- c(proposals, shifted, list(closes))
  # Any repair up to where the outer group closed early balances the file.
  arbitrate(proposals, c(0, completion$offset), shift$probes)
}

# Whether the text of the group that closed early (at `close`, as byte_at()
# gives it) runs on past its '}' to the '}' where the outer group closed
# (`completion`), on the same line, with text and no markup between: a
# '}' typed into a text closes its group there, and the text's own '}'
# then closes the outer group. A '}' doubled has no text between.
text_runs_on <- function(completion, close) {
  left <- completion$near$left
  since_close <- close$offset - (completion$offset - length(left))
  if (since_close < 0 || since_close >= length(left)) {
    return(FALSE)
  }
  between <- left[seq.int(since_close + 2L, length.out = length(left) - since_close - 1L)]
  any(!(between %in% blank_bytes)) && !any(between %in% c(backslash_byte, open_byte, close_byte))
}
