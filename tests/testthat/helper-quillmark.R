# The opening characters of every RTF file.
rtf_head <- "{\\rtf1"

# Writes `content` byte for byte (character pieces and raw vectors, joined)
# to a temporary file that is removed when the calling test ends.
local_rtf <- function(..., env = parent.frame()) {
  path <- withr::local_tempfile(fileext = ".rtf", .local_envir = env)
  pieces <- lapply(list(...), function(piece) if (is.raw(piece)) piece else charToRaw(piece))
  writeBin(unlist(pieces, use.names = FALSE), path)
  path
}

# Runs `code` and returns what it printed on the console, exactly, with its value.
console_of <- function(code) {
  sink_file <- tempfile()
  on.exit(unlink(sink_file), add = TRUE)
  sink(sink_file)
  value <- tryCatch(code, finally = sink())
  size <- file.size(sink_file)
  text <- if (size > 0) readChar(sink_file, size, useBytes = TRUE) else ""
  list(text = text, value = value)
}

# The routine called directly through .C, as other callers do.
raw_check <- function(...) {
  .C("check_rtf_brackets", ..., PACKAGE = "quillmark")
}

complete_at <- function(line, column) {
  sprintf("RTF file is complete with closing '}' at line %s, column %s.\n", line, column)
}
never_closed <- function(line, column) {
  sprintf("Opening '{' of RTF file at line %s, column %s was never closed.\n", line, column)
}
stray_at <- function(line, column) {
  sprintf("Line %s, column %s: '}' without prior '{'.\nStopping processing.\n", line, column)
}
line_count <- function(lines) sprintf("RTF file has %s lines in total.\n", lines)
bad_opening <- "First 6 characters of RTF file must begin with '{\\rtf1'. Ending early.\n"
too_deep <- "Sorry. The maximum depth of 1000 curly brackets reached.\n"
cannot_open <- function(path) sprintf("Cannot open '%s' to check curly brackets\n", path)
# The line before each file's findings when several files are checked.
heading <- function(path) sprintf("==> %s <==\n", path)


# The number of open file descriptors of this process, where the system shows them.
open_descriptors <- function() {
  if (!dir.exists("/proc/self/fd")) {
    return(NA_integer_)
  }
  length(list.files("/proc/self/fd"))
}

# Files of more than 2^31 bytes: run when QUILLMARK_HUGE_TESTS=true.
skip_unless_huge <- function() {
  testthat::skip_if_not(identical(Sys.getenv("QUILLMARK_HUGE_TESTS"), "true"), "QUILLMARK_HUGE_TESTS is not true")
}
