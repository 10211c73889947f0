# A folder given as a path stands for the RTF files in it, as a folder does
# for lintr::lint_dir() and testthat::test_dir().

# What makes a file an RTF file, whatever the case of its extension.
rtf_file_pattern <- "[.][Rr][Tt][Ff]$"

# `path` with each folder in it replaced by the RTF files in it (and in its
# subfolders when `recursive`), in an order that is the same on every
# platform and in every locale; other paths stay as given. A folder without
# any stops with a message that says so.
folder_files <- function(path, recursive) {
  # Base R's quick question first, then the one the checks ask of each path
  # it says is a folder: base R takes a socket for one, and fs::is_dir()
  # waits on a pipe such as /dev/stdin.
  native <- native_paths(path)
  folders <- nzchar(path) & suppressWarnings(dir.exists(native))
  if (!any(folders)) {
    return(path)
  }
  folders[folders] <- file_identities(native[folders])$type %in% "directory"
  if (!any(folders)) {
    return(path)
  }
  # A folder that cannot be read lists as empty: it is told apart first.
  unreadable <- which(folders)[file.access(native[folders], 4L) != 0L]
  if (length(unreadable) > 0L) {
    # nocov start: root may read every folder; the test runs as another user, in a process of its own
    stop(structure(
      class = c("quillmark_unreadable_folder", "error", "condition"),
      list(message = paste0("`path` names the folder \"", path[unreadable[1L]], "\", whose files cannot be listed: ",
                            "there is no permission to read it."), call = NULL, path = path[unreadable])
    ))
    # nocov end
  }
  files <- lapply(seq_along(path), function(i) if (folders[i]) rtf_files_in(path[i], recursive) else path[i])
  empty <- which(lengths(files) == 0L)
  if (length(empty) > 0L) {
    stop(structure(
      class = c("quillmark_empty_folder", "error", "condition"),
      list(message = empty_folder_message(path[empty[1L]], recursive), call = NULL, path = path[empty])
    ))
  }
  unlist(files, use.names = FALSE)
}

# The RTF files in `folder`, as paths that begin with `folder` as given.
# Base R lists them: it gives each name in the bytes that name the file,
# where fs spells a name in another encoding than UTF-8 as "<e9>".
rtf_files_in <- function(folder, recursive) {
  where <- native_paths(folder)
  inside <- list.files(where, recursive = recursive)
  # Matched as bytes: a name that is not text of the session's encoding matches no pattern as text.
  inside <- inside[grepl(rtf_file_pattern, inside, useBytes = TRUE)]
  # Its files, and the names it cannot tell anything of, which then say why they cannot be opened: not its
  # folders, nor a named pipe, a socket or a device, which would give no file's bytes, and a pipe would wait
  # for ever on a writer.
  if (length(inside) > 0L) inside <- inside[file_identities(paste0(where, "/", inside))$type %in% c("file", NA)]
  # Ordered by the bytes of their names in UTF-8, whatever the session's
  # encoding, and by their own bytes where they are not text of it.
  keys <- inside
  text <- validEnc(inside)
  keys[text] <- enc2utf8(inside[text])
  Encoding(keys) <- "bytes"
  inside <- inside[order(keys, method = "radix")]
  if (length(inside) == 0L) character() else paste0(sub("[/\\\\]+$", "", folder), "/", inside)
}

empty_folder_message <- function(folder, recursive) {
  paste0("`path` names the folder \"", folder, "\", which holds no .rtf files",
         if (recursive) " in it or in its subfolders" else " (recursive = TRUE looks in its subfolders too)", ".")
}
