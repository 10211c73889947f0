# The short words for each status code, 0 to 6.
status_meanings <- c(
  "complete",
  "cannot be opened",
  "does not begin with {\\rtf1",
  "nested too deep",
  "stray closing brace",
  "outer group never closed",
  "brace never closed"
)

#' The brace check's findings as a data frame
#'
#' Checks each file as [check_rtf_brackets()] does, without printing, and
#' returns what each check found, one row per file: a table to filter, keep
#' in a QC record or write to CSV.
#'
#' @inheritParams check_rtf_brackets
#' @return A data frame with one row per element of `path`, in the order
#'   given, and the columns
#'   * `path`: the path as given;
#'   * `status`: the status code (integer), as [check_rtf_brackets()]
#'     returns it;
#'   * `meaning`: the status in a few words: `"complete"`,
#'     `"cannot be opened"`, `"does not begin with {\rtf1"`,
#'     `"nested too deep"`, `"stray closing brace"`,
#'     `"outer group never closed"` or `"brace never closed"`;
#'   * `line`, `column`: where the finding that decides the status stands:
#'     the brace that completes the file (status 0), the stray closing brace
#'     (4), or the innermost brace left open (5 and 6); `NA` otherwise;
#'   * `lines`: the number of lines the check counted, `NA` where it stopped
#'     early or could not start;
#'   * `console`: the text the check would have printed, exactly.
#'
#'   Positions and line counts are doubles, exact up to 2^53, since files can
#'   hold more than 2^31 bytes.
#' @seealso [assert_rtf_brackets()] to fail on any file that does not
#'   balance.
#' @export
#' @examples
#' files <- system.file("extdata",
#'   c("report-table.rtf", "unclosed-group.rtf", "stray-brace.rtf"),
#'   package = "quillmark"
#' )
#' findings <- rtf_bracket_findings(files)
#' findings[, c("status", "meaning", "line", "column", "lines")]
#'
#' # The files that need attention, with where to look.
#' findings[findings$status != 0, c("path", "meaning", "line", "column")]
rtf_bracket_findings <- function(path) {
  check_path_arg(path)
  checks <- check_and_capture(native_paths(path))
  positions <- read_findings(checks$status, checks$console, path)
  data.frame(
    path = path,
    status = checks$status,
    meaning = status_meanings[checks$status + 1L],
    line = positions$line,
    column = positions$column,
    lines = positions$lines,
    console = checks$console,
    stringsAsFactors = FALSE
  )
}

# Where each check's deciding finding stands, and its line count, read back
# from its console text. The messages are fixed, so each status has its one
# place to look: the completion message (0), the stray brace, which ends the
# text (4), or the innermost brace left open, just before the line count
# (5, 6). Text that may hold a path (status 1) is never read.
read_findings <- function(status, console, path) {
  positions <- list(
    list(0L, "RTF file is complete with closing '\\}' at line ([0-9]+), column ([0-9]+)\\.\n"),
    list(4L, "Line ([0-9]+), column ([0-9]+): '\\}' without prior '\\{'\\.\nStopping processing\\.\n$"),
    list(5:6, "at line ([0-9]+), column ([0-9]+) was never closed\\.\nRTF file has [0-9]+ lines in total\\.\n$")
  )
  line <- column <- lines <- rep(NA_real_, length(status))
  for (position in positions) {
    rows <- which(status %in% position[[1]])
    numbers <- read_numbers(console[rows], position[[2]], 2L, path[rows])
    line[rows] <- numbers[, 1]
    column[rows] <- numbers[, 2]
  }
  counted <- which(status %in% c(0L, 5L, 6L))
  lines[counted] <- read_numbers(console[counted], "RTF file has ([0-9]+) lines in total\\.\n$", 1L, path[counted])[, 1]
  list(line = line, column = column, lines = lines)
}

# The `count` numbers that `pattern` captures in each text, as a matrix of
# doubles; every text must match.
read_numbers <- function(texts, pattern, count, paths) {
  match <- regexpr(pattern, texts, perl = TRUE, useBytes = TRUE)
  unread <- match == -1L
  if (any(unread)) {
    stop("Internal error: the findings for ", paths[which(unread)[1L]], " could not be read.", call. = FALSE)
  }
  starts <- attr(match, "capture.start")
  digits <- substring(texts, starts, starts + attr(match, "capture.length") - 1L)
  matrix(as.numeric(digits), ncol = count)
}

#' Stop unless the braces of every RTF file balance
#'
#' Checks each file as [rtf_bracket_findings()] does and raises an error
#' unless every one of them has status 0, so that a reporting pipeline stops
#' before it hands on a faulty file.
#'
#' @inheritParams check_rtf_brackets
#' @return `path`, invisibly, when every file has status 0.
#' @section Errors:
#' Otherwise an error of class `quillmark_unbalanced` (then `error` and
#' `condition`) whose message lists the failing files with what was found
#' and where, the first 10 of them and then how many more. Its `findings`
#' element holds the whole table of [rtf_bracket_findings()], passing files
#' included.
#' @export
#' @examples
#' report <- system.file("extdata", "report-table.rtf", package = "quillmark")
#' assert_rtf_brackets(report)
#'
#' files <- system.file("extdata",
#'   c("report-table.rtf", "unclosed-group.rtf", "stray-brace.rtf"),
#'   package = "quillmark"
#' )
#' result <- tryCatch(assert_rtf_brackets(files), quillmark_unbalanced = function(e) e)
#' conditionMessage(result)
#' result$findings[, c("path", "status", "meaning")]
assert_rtf_brackets <- function(path) {
  findings <- rtf_bracket_findings(path)
  failing <- findings[findings$status != 0L, , drop = FALSE]
  if (nrow(failing) == 0L) {
    return(invisible(path))
  }
  shown <- failing[seq_len(min(nrow(failing), 10L)), , drop = FALSE]
  where <- ifelse(is.na(shown$line), "", sprintf(" at line %.0f, column %.0f", shown$line, shown$column))
  more <- nrow(failing) - nrow(shown)
  message <- paste(c(
    sprintf("%d of %d RTF file%s failed the brace check:", nrow(failing), nrow(findings),
            if (nrow(findings) == 1L) "" else "s"),
    sprintf("* %s: %s%s", shown$path, shown$meaning, where),
    if (more > 0L) sprintf("... and %d more.", more)
  ), collapse = "\n")
  stop(structure(
    class = c("quillmark_unbalanced", "error", "condition"),
    list(message = message, call = NULL, findings = findings)
  ))
}
