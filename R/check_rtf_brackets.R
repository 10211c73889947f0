#' Check that the curly braces of RTF files balance
#'
#' Reads each file once and reports on the console whether its braces
#' balance: the file must begin with `{\rtf1`, every brace that is not
#' escaped by a backslash needs a partner, and the group opened by the first
#' character must close. A backslash escapes the one character after it, so
#' `\{` is text while `\\{` is an escaped backslash followed by a brace that
#' counts.
#'
#' Each finding is printed as it is met:
#'
#' * `RTF file is complete with closing '}' at line L, column C.` where the
#'   outermost group first closes;
#' * `Line L, column C: '}' without prior '{'.` followed by
#'   `Stopping processing.` for a closing brace with nothing open;
#' * `Opening '{' of RTF file at line L, column C was never closed.` for
#'   each brace still open at the end of the file, outermost first;
#' * `RTF file has N lines in total.` at the end of the file.
#'
#' Lines and columns count from 1, and every byte takes one column. At most
#' 999 braces can be open at once.
#'
#' @section Status codes:
#' \tabular{rl}{
#'   0 \tab the outermost group closed and no brace was open at the end \cr
#'   1 \tab the file could not be opened \cr
#'   2 \tab the file does not begin with `{\rtf1` \cr
#'   3 \tab a brace was opened while 999 were open; checking stopped \cr
#'   4 \tab a closing brace had no opening partner; checking stopped \cr
#'   5 \tab only the outermost group was still open at the end \cr
#'   6 \tab another brace was still open at the end \cr
#' }
#' A check never raises an R error for a faulty or missing file: the status
#' says what was found.
#'
#' @param path A character vector of one or more paths to RTF files. A
#'   leading `~` is expanded as by [path.expand()] and the paths are put in
#'   the native encoding; they are otherwise used as given.
#' @return Invisibly, an integer vector of status codes, one per file, named
#'   by `path`.
#' @export
#' @examples
#' report <- system.file("extdata", "report-table.rtf", package = "quillmark")
#' check_rtf_brackets(report)
#'
#' files <- system.file("extdata",
#'   c("report-table.rtf", "unclosed-group.rtf", "stray-brace.rtf"),
#'   package = "quillmark"
#' )
#' status <- check_rtf_brackets(files)
#' status[status != 0]
check_rtf_brackets <- function(path) {
  check_path_arg(path)
  # Only a leading tilde is expanded: any other path goes to the routine as given.
  tilde <- startsWith(path, "~")
  expanded <- path
  expanded[tilde] <- path.expand(path[tilde])
  native <- enc2native(expanded)
  status <- vapply(native, check_one_file, integer(1), USE.NAMES = FALSE)
  names(status) <- path
  invisible(status)
}

check_one_file <- function(file) {
  .C("check_rtf_brackets", file, status = NA_integer_, NAOK = TRUE,
    PACKAGE = "quillmark"
  )$status
}

check_path_arg <- function(path) {
  if (!is.character(path)) {
    stop("`path` must be a character vector of file paths, not ", describe_type(path), ".",
      call. = FALSE
    )
  }
  if (length(path) == 0L) {
    stop("`path` must hold at least one file path; it has length 0.", call. = FALSE)
  }
  missing <- which(is.na(path))
  if (length(missing) > 0L) {
    stop("`path` must not be NA; element ", missing[1L], " is.", call. = FALSE)
  }
}

describe_type <- function(x) {
  if (is.null(x)) {
    "NULL"
  } else if (is.factor(x)) {
    "a factor"
  } else if (is.list(x)) {
    "a list"
  } else if (is.logical(x)) {
    "a logical vector"
  } else if (is.numeric(x)) {
    "a numeric vector"
  } else {
    paste0("an object of type ", typeof(x))
  }
}
