# The report that a table of findings prints as: a line with the counts,
# then each file as an entry that begins with its mark and its place
# (`path:line:column`), the likely cause first. Every line fits the width
# asked for; the text is plain, and print() alone adds colour and links,
# where the console shows them (see console_style.R).

#' @rdname rtf_bracket_findings
#' @param x A table of findings.
#' @param n How many failing files, and how many passing ones, to show at
#'   most; `Inf` shows them all.
#' @param width The width of the report in characters: every line fits it.
#' @param style `"report"`, the report as described above, or `"lines"`,
#'   one line per file in the order of the table, its mark, place and what
#'   was found (`path:line:column: what`), for a log to scan or to search; these
#'   lines are never wrapped or cut.
#' @param ... Passed on to [format()] or [print()] where the table lacks the
#'   columns of a report.
#' @export
format.quillmark_findings <- function(x, n = 10L, width = getOption("width"), style = c("report", "lines"), ...) {
  check_count_arg(n, "n")
  check_count_arg(width, "width")
  style <- check_style_arg(style)
  if (!is_report(x)) {
    return(format(as.data.frame(x), ...))
  }
  plain_lines(report_entries(x, n, n, width, style))
}

#' @rdname rtf_bracket_findings
#' @export
print.quillmark_findings <- function(x, n = 10L, width = getOption("width"), style = c("report", "lines"), ...) {
  check_count_arg(n, "n")
  check_count_arg(width, "width")
  style <- check_style_arg(style)
  if (is_report(x)) {
    cat(styled_lines(report_entries(x, n, n, width, style), stdout()), sep = "\n")
  } else {
    print(as.data.frame(x), ...)
  }
  invisible(x)
}

check_style_arg <- function(style) {
  if (identical(style, c("report", "lines"))) {
    return("report")
  }
  if (!is.character(style) || length(style) != 1L || is.na(style) || !style %in% c("report", "lines")) {
    stop("`style` must be \"report\" or \"lines\", not ", describe_value(style),
         if (is.character(style) && length(style) == 1L && !is.na(style)) paste0(" \"", style, "\""), ".",
         call. = FALSE)
  }
  style
}

# Whether a table of findings holds the columns a report needs.
is_report <- function(x) all(c("path", "status") %in% names(x))

# The report as a list of entries, each with its `lines` and, for a file,
# its `mark` and `place`: the heading, the first `failing_n` failing files,
# the first `failing_n` that passed with warnings, then the first
# `passing_n` that passed, each group with how many more there are. As
# lines, one entry per file in the order of the table.
report_entries <- function(x, failing_n, passing_n, width, style = "report") {
  failed <- x$status != status_complete
  warned <- passed_with_warnings(x)
  if (style == "lines") {
    return(lapply(seq_len(nrow(x)), function(i) file_entry(x[i, , drop = FALSE], failed[i], warned[i], Inf, TRUE)))
  }
  group <- function(rows, n, kind) {
    shown <- rows[seq_len(min(length(rows), n))]
    c(lapply(shown, function(i) file_entry(x[i, , drop = FALSE], failed[i], warned[i], width, FALSE)),
      more_entry(length(rows) - length(shown), kind, "print(n = Inf) shows them all.", width))
  }
  c(list(text_entry(report_heading(x), width)),
    group(which(failed), failing_n, "failing"),
    group(which(warned), failing_n, "warned"),
    group(which(!failed & !warned), passing_n, "passing"))
}

# The report's first line: how many files, and how many passed and failed.
report_heading <- function(x) {
  failed <- sum(x$status != status_complete)
  warned <- sum(passed_with_warnings(x))
  template <- if (warned > 0L) {
    "RTF brace check of {files} file{?s}: {passed} passed, {warned} passed with warnings, {failed} failed"
  } else {
    "RTF brace check of {files} file{?s}: {passed} passed, {failed} failed"
  }
  counted(template, files = nrow(x), passed = nrow(x) - failed - warned, warned = warned, failed = failed)
}

# The entry that says how many `kind` files are left out, if any.
more_entry <- function(count, kind, where, width) {
  if (count > 0L) {
    list(text_entry(paste(counted("... and {count} more {kind} {cli::qty(count)}file{?s};", count = count,
                                  kind = kind), where), width))
  }
}

text_entry <- function(text, width) list(lines = wrap_text(text, width))

# One file's entry: its first line, the mark, the place and what was found,
# then, in a report, the likely cause with its excerpt, then the routine's
# own finding with its excerpt where it stands elsewhere; or the first
# warning and its excerpt. `one_line` gives the first line alone.
file_entry <- function(row, failed, warned, width, one_line) {
  has <- function(name) !is.null(row[[name]]) && !is.na(row[[name]])
  path <- shown_path(row$path)
  where <- function(line, column) if (has(line)) c(row[[line]], row[[column]])
  if (failed) {
    mark <- "failed"
    found <- where("line", "column")
    cause_at <- where("cause_line", "cause_column")
    at <- cause_at %||% found
    meaning <- if (has("meaning")) row$meaning else status_meanings[row$status + 1L]
    elsewhere <- !is.null(found) && !is.null(cause_at) && !identical(found, cause_at)
    what <- if (elsewhere) sprintf("%s, found at line %.0f, column %.0f", meaning, found[1], found[2]) else meaning
  } else if (warned) {
    mark <- "warned"
    at <- where("warning_line", "warning_column")
    others <- row$warnings - 1
    what <- paste0("text a reader will show otherwise", if (others > 0) {
      counted(" (and {count}{cli::qty(others)} more: rtf_text_warnings() lists {?it/them})",
              count = sprintf("%.0f", others), others = others)
    })
  } else {
    mark <- "passed"
    at <- NULL
    what <- if (has("lines")) {
      counted("complete, {count}{cli::qty(lines)} line{?s}", count = sprintf("%.0f", row$lines), lines = row$lines)
    } else {
      "complete"
    }
  }
  place <- if (is.null(at)) path else sprintf("%s:%.0f:%.0f", path, at[1], at[2])
  first <- paste0(mark_symbol(mark), " ", place, ": ", what)
  lines <- if (one_line) first else wrap_text(first, width, keep = place)
  if (!one_line && failed) {
    lines <- c(lines, failing_details(row, has, elsewhere, width))
  } else if (!one_line && warned) {
    lines <- c(lines, wrap_text(row$warning, width, indent = 4L),
               if (has("warning_excerpt")) fitted_excerpt_lines(row$warning_excerpt, row$warning_at, width))
  }
  list(lines = lines, mark = mark, place = place, path = row$path, at = at)
}

# Under a failing file's first line: the likely cause and its excerpt, then
# the excerpt of the routine's finding, unless the cause stands at it.
failing_details <- function(row, has, elsewhere, width) {
  cause <- if (has("cause")) {
    c(wrap_text(paste("likely cause:", row$cause), width, indent = 4L),
      if (has("cause_excerpt")) fitted_excerpt_lines(row$cause_excerpt, row$cause_at, width))
  }
  finding <- if (has("excerpt") && (elsewhere || !has("cause_excerpt"))) {
    c(if (!is.null(cause)) wrap_text(sprintf("found at line %.0f, column %.0f:", row$line, row$column), width,
                                     indent = 4L),
      fitted_excerpt_lines(row$excerpt, row$excerpt_at, width))
  }
  c(cause, finding)
}

# `template` with the values of `...` in its braces and its plurals, by cli
# (a count such as a line count is given as text, `qty()` says its number).
counted <- function(template, ...) cli::pluralize(template, .envir = list2env(list(...), parent = baseenv()))

# The mark that begins each kind of file's entry.
mark_symbol <- function(mark) {
  switch(mark, failed = cli::symbol$cross, warned = cli::symbol$warning, passed = cli::symbol$tick)
}

# `text` wrapped to `width` with cli, every line but the first indented by
# four more than `indent`; a word wider than the line (a long path) is
# broken. `keep`, where given, is not broken at its blanks.
wrap_text <- function(text, width, indent = 0L, keep = NULL) {
  hold <- "\001"
  if (!is.null(keep) && grepl(" ", keep, fixed = TRUE)) {
    text <- sub(keep, gsub(" ", hold, keep, fixed = TRUE), text, fixed = TRUE)
  }
  exdent <- indent + if (indent > 0L) 0L else 4L
  # cli, as strwrap(), keeps each line narrower than its width.
  lines <- as.character(cli::ansi_strwrap(text, width = width + 1L, indent = indent, exdent = exdent))
  lines <- unlist(lapply(lines, break_wide, width = width, exdent = exdent), use.names = FALSE)
  gsub(hold, " ", lines, fixed = TRUE)
}

# A line wider than `width`, in pieces that fit it.
break_wide <- function(line, width, exdent) {
  if (nchar(line) <= width) {
    return(line)
  }
  room <- max(1L, width - exdent)
  rest <- substring(line, width + 1L)
  starts <- seq(1L, nchar(rest), by = room)
  c(substr(line, 1L, width), paste0(strrep(" ", exdent), substring(rest, starts, starts + room - 1L)))
}

# The lines of the entries, as text.
plain_lines <- function(entries) unlist(lapply(entries, `[[`, "lines"), use.names = FALSE)

# A path as a person reads it: an empty one is shown as "", and a byte that
# is no character of the session's encoding (a name written in another
# encoding) as its value in hex, as in <e9>, as the excerpts show it.
shown_path <- function(path) {
  path <- as.character(path)
  if (!nzchar(path)) {
    return("\"\"")
  }
  if (validEnc(path)) path else iconv(path, "", "", sub = "byte")
}

# Stops unless `x` is one whole number of at least 1, or Inf.
check_count_arg <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 1 || (is.finite(x) && x != round(x))) {
    given <- if (is.numeric(x) && length(x) == 1L) format(x) else describe_value(x)
    stop("`", name, "` must be a whole number of at least 1, or Inf, not ", given, ".", call. = FALSE)
  }
}
