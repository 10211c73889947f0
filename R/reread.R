# Reading a file again after its check, to show a person the text at a
# finding, is safe only where the file is still the one that was checked: a
# pipe or a device gives other bytes, or none, when it is opened again, and
# opening a named pipe a second time waits for a writer that may never come.

# What a file is, as far as R can tell without opening it: its size, type
# and times. A file that is rewritten or replaced changes its modification
# time or, on Unix, the time its inode last changed, which no program can
# set back. R does not report device and inode numbers.
file_identity <- function(file) {
  info <- suppressWarnings(file.info(file, extra_cols = FALSE))
  list(size = info$size, isdir = info$isdir, mode = unclass(info$mode),
       mtime = unclass(info$mtime), ctime = unclass(info$ctime))
}

# Whether `identity` is that of a regular file, to be read again. R reports
# no file type, but pipes, sockets and devices report a size of 0, and a
# file that the check found a brace in holds at least the opening characters.
is_regular_file <- function(identity) {
  !is.na(identity$size) && !identity$isdir && identity$size > 0
}

# Whether `file` is still the regular file whose identity was `before`.
is_same_regular_file <- function(file, before) {
  is_regular_file(before) && identical(file_identity(file), before)
}

# file() gives some descriptions a meaning of their own: "stdin" is the
# process's standard input, "clipboard" and the X11 selections (and on
# Windows "clipboard-128" and the like) the clipboard, "" an anonymous
# file, and "http://", "https://", "ftp://" and "file://" a URL. None of
# them starts with "./" or is an absolute path, so a relative path given
# that prefix always names a file.
as_plain_file <- function(file) {
  absolute <- if (.Platform$OS.type == "windows") "^([/\\\\]|[A-Za-z]:)" else "^/"
  if (grepl(absolute, file)) file else file.path(".", file)
}

# `file` opened for reading as bytes, as a file whatever its name.
open_plain <- function(file) file(as_plain_file(file), open = "rb", raw = TRUE)

# What `read(con)` gives on `file` opened again as bytes, or NULL: only
# while it is the regular file whose identity was `before`, and only if it
# still is after the read, so that nothing read from another file stands.
reread <- function(file, before, read) {
  if (!is_same_regular_file(file, before)) {
    return(NULL)
  }
  con <- tryCatch(suppressWarnings(open_plain(file)), error = function(e) NULL)
  if (is.null(con)) return(NULL) # nocov: it went between the two questions
  on.exit(close(con), add = TRUE)
  result <- read(con)
  if (identical(file_identity(file), before)) result
}

# The system's reason why `file` cannot be opened, in its own words.
open_failure <- function(file) {
  tryCatch(
    {
      close(open_plain(file)) # nocov start: it opens now
      "none: it opens now"    # nocov end
    },
    warning = function(w) sub("^.*: ", "", conditionMessage(w))
  )
}
