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
#' With more than one path, each file's findings follow a line that names
#' it, as given: `==> path <==`. With one path the console shows the
#' findings alone.
#'
#' Lines and columns count from 1, and every byte takes one column. At most
#' 999 braces can be open at once.
#'
#' @section Interrupting a check:
#' An interrupt (Ctrl-C, or the escape key in the R GUIs) stops a check between the
#' blocks it reads, after every mebibyte: a check of a very large file, of a
#' slow network drive or of a pipe that a program keeps writing stops within
#' a second. The file is closed first, then the interrupt goes on as from any
#' R code, so that `tryCatch(..., interrupt = )` can catch it; the call
#' returns no status. A read that waits on a pipe that sends nothing ends
#' only when the pipe sends or is closed.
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
#'   the native encoding (outside Windows, one that it cannot spell, as any
#'   name but ASCII in the C locale, in UTF-8); they are otherwise used as
#'   given.
#' @param quiet `TRUE` to print nothing; the value is the same.
#' @return Invisibly, an integer vector of status codes, one per file, named
#'   by `path`.
#' @seealso [rtf_bracket_findings()] for the findings as a data frame, and
#'   [assert_rtf_brackets()] to stop a pipeline on the first faulty batch.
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
#'
#' # Only the status, for a script that decides for itself what to say.
#' all(check_rtf_brackets(files, quiet = TRUE) == 0)
check_rtf_brackets <- function(path, quiet = FALSE) {
  check_path_arg(path)
  check_flag_arg(quiet, "quiet")
  native <- native_paths(path)
  if (quiet) {
    sink(nullfile())
    on.exit(sink(), add = TRUE)
  }
  several <- length(native) > 1L
  status <- integer(length(native))
  for (i in seq_along(native)) {
    if (several) writeLines(file_heading(path[i]))
    status[i] <- check_one_file(native[[i]])
  }
  names(status) <- path
  invisible(status)
}

# The line that names a file before its findings when several are checked,
# in the form that `head` and `tail` use for several files.
file_heading <- function(path) paste0("==> ", path, " <==")

# Only a leading tilde is expanded: any other path goes to the routine as given.
# Only a path marked as UTF-8 or latin1 is translated: one in the native
# encoding already (as list.files() gives a name in another encoding than
# the session's) is its file's bytes, which a translation would spell out
# as "<e9>".
native_paths <- function(path) {
  tilde <- startsWith(path, "~")
  path[tilde] <- path.expand(path[tilde])
  marked <- Encoding(path) %in% c("UTF-8", "latin1")
  path[marked] <- native_or_utf8(path[marked])
  path
}

# Each path in the native encoding; where the system names files by bytes, one
# that the native encoding cannot spell (any name but ASCII in the C locale)
# as its bytes in UTF-8, which name the file where a translation names none.
native_or_utf8 <- function(path) {
  native <- enc2native(path)
  if (.Platform$OS.type == "windows") {
    return(native) # nocov: Windows names files by characters, and every encoding spells them
  }
  utf8 <- enc2utf8(path)
  lost <- is.na(iconv(utf8, "UTF-8", "", sub = NA))
  native[lost] <- utf8[lost]
  Encoding(native) <- "unknown"
  native
}

check_one_file <- function(file) {
  .C("check_rtf_brackets", file, status = NA_integer_, NAOK = TRUE,
    PACKAGE = "quillmark"
  )$status
}

# Checks each file with the console diverted to one file, and right after
# the check of a file that failed calls `on_failure(i, status, console,
# identity)` with its status, the text it printed, exactly, and what the
# file was before the checks (see file_identities(), asked once for all the
# files, so that passing files cost no more than their check). Returns the
# statuses, each check's text, what `on_failure` returned for each failing
# file (NULL for the others), and the identities. `progress` is told how
# many files are done (see batch_progress()).
check_each <- function(native, on_failure, progress = function(done_files, done = FALSE) NULL) {
  log_file <- tempfile("quillmark-console-")
  log <- file(log_file, open = "w+b")
  on.exit(unlink(log_file), add = TRUE)
  on.exit(close(log), add = TRUE, after = FALSE)
  sinks <- sink.number()
  sink(log)
  on.exit(if (sink.number() > sinks) sink(), add = TRUE, after = FALSE)
  status <- integer(length(native))
  failures <- vector("list", length(native))
  # The bytes written to the log between two of its offsets.
  bytes_of <- function(from, to) {
    flush(log)
    seek(log, from, rw = "read")
    readBin(log, "raw", to - from)
  }
  # Where each check's text ends in the log, asked of the log only after a
  # failing check and after the last: the text of the passing checks in
  # between is told apart by its line feeds (see passing_ends()).
  ends <- rep(NA_real_, length(native))
  identities <- file_identities(native)
  last_failing <- 0L
  for (i in seq_along(native)) {
    status[i] <- check_one_file(native[[i]])
    if (status[i] != 0L) {
      ends[i] <- seek(log, rw = "write")
      since <- bytes_of(if (last_failing > 0L) ends[last_failing] else 0, ends[i])
      skip <- passing_text_bytes(since, i - last_failing - 1L)
      own <- since[seq.int(skip + 1, length.out = length(since) - skip)]
      # What is printed while the file is looked into (by a handler of a
      # condition, say) goes to the console, not into the checks' text.
      sink()
      failures[i] <- list(on_failure(i, status[i], rawToChar(own), identity_at(identities, i)))
      sink(log)
      last_failing <- i
    }
    progress(i)
  }
  ends[length(ends)] <- seek(log, rw = "write")
  bytes <- bytes_of(0, ends[length(ends)])
  ends <- passing_ends(ends, bytes)
  # The text of every check, read back at once.
  starts <- c(0, ends[-length(ends)])
  console <- vapply(seq_along(native), function(i) {
    rawToChar(bytes[seq.int(starts[i] + 1, length.out = ends[i] - starts[i])])
  }, "")
  list(status = status, console = console, failures = failures, identity = identities)
}

# A passing check prints two lines, the completion message and the line
# count, and never a path: so many line feeds end each passing check's text.
passing_check_lines <- 2L

# How many of `bytes`, the text of `count` passing checks and what follows,
# are the text of those checks.
passing_text_bytes <- function(bytes, count) {
  if (count == 0L) {
    return(0)
  }
  feeds <- which(bytes == as.raw(10L))
  if (length(feeds) < passing_check_lines * count) {
    stop("Internal error: the text of the passing checks could not be told apart.", call. = FALSE)
  }
  as.numeric(feeds[passing_check_lines * count])
}

# Every check's end in the log, from `ends`, known for the failing checks
# and the last one (NA for the others), and the log's `bytes`: a passing
# check ends at the second line feed after the end of the check before it.
passing_ends <- function(ends, bytes) {
  feeds <- as.numeric(which(bytes == as.raw(10L)))
  ends <- as.numeric(ends)
  known <- !is.na(ends)
  # The last check before each whose end is known, 0 for none.
  before <- c(0L, cummax(ifelse(known, seq_along(ends), 0L)))[seq_along(ends)]
  from <- c(0, ends)[before + 1L]
  unknown <- which(!known)
  ends[unknown] <- feeds[findInterval(from[unknown], feeds) + passing_check_lines * (unknown - before[unknown])]
  if (anyNA(ends) || is.unsorted(ends)) {
    stop("Internal error: the text of the passing checks could not be told apart.", call. = FALSE)
  }
  ends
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

check_flag_arg <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop("`", name, "` must be TRUE or FALSE, not ", describe_value(x), ".", call. = FALSE)
  }
}

describe_value <- function(x) {
  if (is.null(x)) {
    "NULL"
  } else if (is.logical(x) && length(x) == 1L) {
    format(x)
  } else if (is.atomic(x) && !is.factor(x) && length(x) != 1L) {
    paste0(describe_type(x), " of length ", length(x))
  } else {
    describe_type(x)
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
  } else if (is.character(x)) {
    "a character vector"
  } else {
    paste0("an object of type ", typeof(x))
  }
}
