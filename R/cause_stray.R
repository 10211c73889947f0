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

# Follows a failing file's blocks up to where the outer group closes (its
# `completion`), keeping the last group opened directly in it (`group`)
# and where that group closed (`close`).
stray_scan <- function() {
  list(state = list(group = NULL, close = NULL, completion = NULL, done = FALSE), step = stray_step)
}

stray_step <- function(state, block, braces, place) {
  completion <- which(braces$depth == 0L)
  if (length(completion) > 0L) braces <- braces[seq_len(completion[1L]), , drop = FALSE]
  kept <- 0L
  groups <- which(braces$kind == 1L & braces$depth == 2L)
  if (length(groups) > 0L) {
    kept <- groups[length(groups)]
    state$group <- byte_at(block, place, braces$at[kept])
    state$close <- NULL
  }
  closes <- which(braces$kind == -1L & braces$depth == 1L & seq_len(nrow(braces)) > kept)
  if (!is.null(state$group) && is.null(state$close) && length(closes) > 0L) {
    state$close <- byte_at(block, place, braces$at[closes[1L]])
  }
  if (length(completion) > 0L) {
    state$completion <- byte_at(block, place, braces$at[completion[1L]])
    state$done <- TRUE
  }
  state
}

# The cause from what stray_scan() found, reading the stretch again through
# `con` for a sign of typed text; NULL where the file's outer group no
# longer closes.
stray_cause <- function(con, found) {
  if (is.null(found$completion)) {
    return(NULL)
  }
  if (is.null(found$group) || is.null(found$close)) {
    return(cause_at(found$completion, paste(
      "the outer group closes here, before the rest of the file, with no group opened inside it:",
      "a '}' too many, or a '{' lost, before this one")))
  }
  fault <- find_sign(con, found$group, status_stray_close, found$close$offset)
  if (is.null(fault)) {
    # From the first brace after the opening characters.
    first <- list(offset = nchar(rtf_opening), resume = file_start)
    fault <- find_sign(con, first, status_stray_close, found$completion$offset, nearest_end = TRUE)
  }
  if (!is.null(fault)) {
    return(cause_at(fault, fault$cause))
  }
  cause_at(found$close, sprintf(paste(
    "the group opened at %s closes here, early: a '}' too many inside it, or a '{' lost,",
    "makes every later '}' close one level too far out"), where(found$group)))
}
