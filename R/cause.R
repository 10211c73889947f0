# Why a file failed, from one more reading of it right after its check:
# the text around the brace that decided the status (the excerpt), and the
# byte that most likely broke the file (the cause), each rule in a file of
# its own: cause_start.R (statuses 1 to 3), cause_stray.R (4) and
# cause_open.R (5 and 6), with the signs of typed text in cause_signs.R.

# The columns of a failing check that come from reading it again: the
# excerpt of its deciding brace at `line` and `column` (`text`, `at`) and
# the cause with where it stands and its excerpt, and, with `warnings`,
# what the scan of its text found (`warning_scan`, as text_warnings_of()
# gives it) from the same reading. The file is read again only while it is
# the regular file whose identity was `before`.
failure_findings <- function(file, before, status, console, line, column, warnings = TRUE) {
  none <- list(text = NA_character_, at = NA_integer_, cause = NA_character_, cause_line = NA_real_,
               cause_column = NA_real_, cause_excerpt = NA_character_, cause_at = NA_integer_)
  if (status == status_cannot_open) {
    none$cause <- cannot_open_cause(file)
    return(none)
  }
  if (status == status_bad_opening && is_folder(before)) {
    none$cause <- "it is a folder, not a file"
    return(none)
  }
  if (status == status_bad_opening && isTRUE(before$type %in% c("character_device", "block_device"))) {
    none$cause <- "it is a device, not a file"
    return(none)
  }
  if (status == status_bad_opening && identical(before$size, 0)) {
    none$cause <- "the file is empty"
    return(none)
  }
  found <- reread(file, before, function(reader) {
    failure <- read_failure(reader, status, console, line, column)
    if (warnings && status %in% status_read_through) {
      failure$warning_scan <- text_warnings_of(reader, status, console_completion(console))
    }
    failure
  })
  if (is.null(found)) {
    return(none)
  }
  excerpt <- excerpt_or_na(found$near)
  cause <- found$cause
  if (is.null(cause)) {
    return(c(utils::modifyList(none, excerpt), list(warning_scan = found$warning_scan)))
  }
  cause_excerpt <- excerpt_or_na(cause$near)
  c(excerpt, list(cause = cause$cause, cause_line = cause$line, cause_column = cause$column,
                  cause_excerpt = cause_excerpt$text, cause_at = cause_excerpt$at, warning_scan = found$warning_scan))
}

# Where a check's console text says the outer group closed, its line and
# column, or NULL where it never closed.
console_completion <- function(console) {
  numbers <- console_numbers(console, "complete with closing '\\}' at line ([0-9]+), column ([0-9]+)")
  if (length(numbers) == 2L) numbers
}

# One reading of a failing file through `reader`, by what its check printed
# (`console`) and the place of the brace that decided its status (`line`,
# `column`): the window of bytes around that brace (`near`, NULL where it
# is no longer there) and the likely cause (NULL where the file no longer
# holds what the status says). Each rule reads only as much as it needs:
# nesting too deep is found from the file's start, a stray brace back from
# where the outer group closed, and braces left open back from the end.
read_failure <- function(reader, status, console, line, column) {
  if (status == status_bad_opening) {
    first <- read_bytes(reader, 0, excerpt_width + 1L)
    cause <- bad_opening_cause(first, function() braces_would_balance(reader, first))
    return(list(near = NULL, cause = list(cause = cause, line = 1, column = 1, near = opening_near(first))))
  }
  if (status == status_too_deep) {
    return(list(near = NULL, cause = deep_cause(follow_blocks(reader, list(deep_scan()))[[1]])))
  }
  if (status == status_stray_close) {
    completion <- console_numbers(console, "complete with closing '\\}' at line ([0-9]+), column ([0-9]+)")
    found <- follow_blocks(reader, list(completion = excerpt_scan(completion[1], completion[2], close_byte),
                                     excerpt = excerpt_scan(line, column, close_byte)), with_braces = FALSE)
    return(list(near = found$excerpt$found$near, cause = stray_cause(reader, found$completion$found)))
  }
  lines <- console_numbers(console, "RTF file has ([0-9]+) lines in total")
  found <- open_walk(reader, open_count(console), lines)
  innermost <- found$innermost
  # Where a group opened after it, the innermost brace left open is found
  # from the start, by its line.
  if (is.null(innermost) || innermost$line != line || innermost$column != column) {
    innermost <- follow_blocks(reader, list(excerpt_scan(line, column, open_byte)), with_braces = FALSE)[[1]]$found
  }
  list(near = innermost$near, cause = open_cause(reader, found, innermost, status, lines, open_count(console)))
}

# The numbers that `pattern` captures in a check's console text.
console_numbers <- function(console, pattern) as.numeric(regmatches(console, regexec(pattern, console))[[1]][-1L])

# The number of braces a check's console text says were left open.
open_count <- function(console) lengths(regmatches(console, gregexpr("was never closed", console, fixed = TRUE)))

# A cause standing at a place that byte_at() gave.
cause_at <- function(place, cause) {
  list(cause = cause, line = place$line, column = place$column, byte = place$byte, near = place$near)
}

# A place in words.
where <- function(place) sprintf("line %.0f, column %.0f", place$line, place$column)
