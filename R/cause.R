# Why a file failed, from one more reading of it right after its check:
# the text around the brace that decided the status (the excerpt), and the
# byte that most likely broke the file (the cause), each rule in a file of
# its own: cause_start.R (statuses 1 to 3), cause_stray.R (4) and
# cause_open.R (5 and 6), with the signs of typed text in cause_signs.R.

# The columns of a failing check that come from reading it again: the
# excerpt of its deciding brace at `line` and `column` (`text`, `at`) and
# the cause with where it stands and its excerpt. The file is read again
# only while it is the regular file whose identity was `before`.
failure_findings <- function(file, before, status, console, line, column) {
  none <- list(text = NA_character_, at = NA_integer_, cause = NA_character_, cause_line = NA_real_,
               cause_column = NA_real_, cause_excerpt = NA_character_, cause_at = NA_integer_)
  if (status == status_cannot_open) {
    none$cause <- cannot_open_cause(file)
    return(none)
  }
  if (status == status_bad_opening && isTRUE(before$isdir)) {
    none$cause <- "it is a folder, not a file"
    return(none)
  }
  if (status == status_bad_opening && identical(before$size, 0)) {
    none$cause <- "the file is empty"
    return(none)
  }
  found <- reread(file, before, function(con) read_failure(con, status, console, line, column))
  if (is.null(found)) {
    return(none)
  }
  excerpt <- excerpt_or_na(found$near)
  cause <- found$cause
  if (is.null(cause)) {
    return(utils::modifyList(none, excerpt))
  }
  cause_excerpt <- excerpt_or_na(cause$near)
  c(excerpt, list(cause = cause$cause, cause_line = cause$line, cause_column = cause$column,
                  cause_excerpt = cause_excerpt$text, cause_at = cause_excerpt$at))
}

# One reading of a failing file through `con`: the window of bytes around
# its deciding brace (`near`, NULL where it is no longer there) and its
# likely cause (NULL where the file no longer holds what the status says).
read_failure <- function(con, status, console, line, column) {
  if (status == status_bad_opening) {
    first <- readBin(con, "raw", excerpt_width + 1L)
    cause <- bad_opening_cause(first, function() braces_would_balance(con, first))
    return(list(near = NULL, cause = list(cause = cause, line = 1, column = 1, near = opening_near(first))))
  }
  consumers <- list(rule = rule_scan(status, open_count(console)))
  brace <- excerpt_braces[as.character(status)]
  if (!is.na(brace)) consumers$excerpt <- excerpt_scan(line, column, charToRaw(brace))
  found <- follow_blocks(con, consumers)
  list(near = found$excerpt$near, cause = rule_cause(con, status, found$rule))
}

# The number of braces a check's console text says were left open.
open_count <- function(console) lengths(regmatches(console, gregexpr("was never closed", console, fixed = TRUE)))

# What the rule of a failing status (3 to 6) follows the blocks for.
rule_scan <- function(status, open_count) {
  if (status == status_too_deep) {
    deep_scan()
  } else if (status == status_stray_close) {
    stray_scan()
  } else {
    open_scan(open_count)
  }
}

# The likely cause from what rule_scan() found, reading parts of the file
# again through `con` where the rule needs them.
rule_cause <- function(con, status, found) {
  if (status == status_too_deep) {
    deep_cause(found)
  } else if (status == status_stray_close) {
    stray_cause(con, found)
  } else {
    open_cause(con, found, status)
  }
}

# The likely cause of a failing status (3 to 6) in what `con` reads, as
# read_failure() gives it.
likely_cause <- function(con, status, open_count) {
  found <- follow_blocks(con, list(rule = rule_scan(status, open_count)))
  rule_cause(con, status, found$rule)
}

# A cause standing at a place that byte_at() gave.
cause_at <- function(place, cause) {
  list(cause = cause, line = place$line, column = place$column, byte = place$byte, near = place$near)
}

# A place in words.
where <- function(place) sprintf("line %.0f, column %.0f", place$line, place$column)
