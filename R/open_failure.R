# Why a path could not be opened, in a person's words.

# Whether `path` is a folder that can be listed. R takes a socket for a
# folder, since the bits of its type include a folder's; a socket cannot
# be listed.
is_folder <- function(path) dir.exists(path) && length(list.files(path, all.files = TRUE, no.. = FALSE)) > 0L

# Why a path could not be opened, from what R can ask of it: the first of
# the reasons below that holds, or else the system's own words.
cannot_open_cause <- function(file) {
  longest <- if (.Platform$OS.type == "windows") 259L else 4095L
  folder <- dirname(file)
  reasons <- c(
    !nzchar(file),
    nchar(file, "bytes") > longest || any(nchar(strsplit(file, "[/\\\\]")[[1]], "bytes") > 255L),
    is_folder(file),
    !is_folder(folder),
    !file.exists(file),
    file.access(file, 4L) != 0L
  )
  words <- c("the path is empty", "the path is longer than the system allows", "it is a folder, not a file",
             sprintf("there is no folder %s", folder), "there is no such file", "there is no permission to read it")
  if (any(reasons)) words[reasons][1L] else paste("the system says:", open_failure(file))
}
