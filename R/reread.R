# Reading a file again after its check, to show a person the text at a
# finding, is safe only where the file is still the one that was checked: a
# pipe or a device gives other bytes, or none, when it is opened again, and
# opening a named pipe a second time waits for a writer that may never come.

# What each of `paths` is, from one call of the system's stat for them all:
# its type ("file", "directory", "socket", "FIFO", "character_device", ...,
# NA where it cannot be asked), the device and inode that name it, its size,
# and the times of its last change of content and of its inode, which a
# program cannot set back. A symbolic link is asked of the file it leads to,
# as opening it would reach; a link that leads nowhere, or round in a loop,
# has type NA. Returns a list of equally long vectors, one per field.
file_identities <- function(paths) {
  identities <- stat_paths(paths)
  links <- which(identities$type %in% "symlink")
  if (length(links) > 0L) {
    # The file a link leads to, or NA: fs would follow a loop of links for
    # ever, where the system's own resolution of a path stops.
    targets <- vapply(paths[links], function(path) {
      tryCatch(as.character(fs::path_real(path)), error = function(e) NA_character_)
    }, "")
    followed <- stat_paths(targets)
    for (field in names(identities)) identities[[field]][links] <- followed[[field]]
  }
  identities
}

# The fields of file_identities() from the system's stat of each path,
# without following links. A path that cannot be asked (missing, behind a
# folder that cannot be entered, or NA) gives NA in every field, never an
# error or a warning.
stat_paths <- function(paths) {
  asked <- !is.na(paths)
  # A plain data frame: making a tibble would take most of the time of a
  # question about one path.
  old <- options(fs.use_tibble = FALSE)
  on.exit(options(old), add = TRUE)
  info <- suppressWarnings(fs::file_info(as_fs_paths(ifelse(asked, paths, "")), fail = FALSE, follow = FALSE))
  identities <- list(type = as.character(info$type), device = info$device_id, inode = info$inode,
                     size = as.numeric(info$size), modified = as.numeric(info$modification_time),
                     changed = as.numeric(info$change_time))
  lapply(identities, function(field) replace(field, !asked, NA))
}

# Paths in the native encoding as fs takes them. fs reads a path as UTF-8
# and spells a byte that is not as "<e9>", which names no file; where the
# system names files by bytes, the bytes that the check opened are handed
# on as they are.
as_fs_paths <- function(paths) {
  if (.Platform$OS.type != "windows") Encoding(paths) <- "bytes"
  paths
}

# The identity of the `i`th path of `identities`, as file_identity() gives it.
identity_at <- function(identities, i) lapply(identities, `[[`, i)

# What `file` is now, as one record of file_identities().
file_identity <- function(file) identity_at(file_identities(file), 1L)

# Whether `identity` is that of a regular file, the only kind read again.
is_regular_file <- function(identity) identical(identity$type, "file")

# Whether `file` is still the regular file whose identity was `before`: the
# same file (device and inode), neither rewritten nor changed since.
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
  if (grepl(absolute, file, useBytes = TRUE)) file else paste0("./", file)
}

# `file` opened for reading as bytes, as a file whatever its name.
open_plain <- function(file) file(as_plain_file(file), open = "rb", raw = TRUE)

# What `read(reader)` gives on `file` opened again, through one reader
# (new_reader()), or NULL: only while it is the regular file whose identity
# was `before`, and only if it still is after the read, so that nothing read
# from another file stands.
reread <- function(file, before, read) {
  if (!is_same_regular_file(file, before)) {
    return(NULL)
  }
  con <- tryCatch(suppressWarnings(open_plain(file)), error = function(e) NULL)
  if (is.null(con)) return(NULL) # nocov: it went between the two questions
  on.exit(close(con), add = TRUE)
  result <- read(new_reader(con))
  if (identical(file_identity(file), before)) result
}
