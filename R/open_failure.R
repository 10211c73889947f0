# Why a path cannot be opened, told from what the system says of the path
# and of each folder on its way.

# Whether `identity` (see file_identity()) is that of a folder.
is_folder <- function(identity) identical(identity$type, "directory")

# Why a path could not be opened: the first of the reasons below that
# holds, or else the system's own words. `may(path, mode)` says whether
# this process may "read" or "execute" (enter) a path, as the system's
# access() does.
cannot_open_cause <- function(file, may = fs::file_access) {
  longest <- if (.Platform$OS.type == "windows") 259L else 4095L
  if (!nzchar(file)) {
    return("the path is empty")
  }
  if (nchar(file, "bytes") > longest || any(nchar(strsplit(file, "[/\\\\]")[[1]], "bytes") > 255L)) {
    return("the path is longer than the system allows")
  }
  type <- file_identity(file)$type
  if (is.na(type) && identical(stat_paths(file)$type, "symlink")) {
    return(sprintf("it is a symbolic link to %s, which leads to no file", fs::link_path(file)))
  }
  if (is.na(type)) {
    return(folder_on_the_way_cause(file, may))
  }
  if (type %in% c("directory", "socket")) {
    return(sprintf("it is a %s, not a file", if (type == "directory") "folder" else type))
  }
  if (type %in% c("character_device", "block_device")) {
    return(paste("it is a device, not a file; the system says:", open_failure(file)))
  }
  if (!may(file, "read")) {
    return("there is no permission to read it")
  }
  paste("the system says:", open_failure(file))
}

# Why a path that the system cannot tell anything of is not there: the first
# folder on its way, from the top, that is missing, is not a folder, or
# cannot be entered (which hides whether the file is there), else the file
# itself is missing.
folder_on_the_way_cause <- function(file, may) {
  folders <- character()
  folder <- dirname(file)
  repeat {
    folders <- c(folder, folders)
    up <- dirname(folder)
    if (identical(up, folder)) break
    folder <- up
  }
  for (folder in folders) {
    type <- file_identity(folder)$type
    if (is.na(type)) {
      return(sprintf("there is no folder %s", folder))
    }
    if (type != "directory") {
      return(sprintf("%s is a %s, not a folder", folder, if (type == "file") "file" else gsub("_", " ", type)))
    }
    if (!may(folder, "execute")) {
      lacks <- if (may(folder, "read")) "enter" else "list or enter"
      return(sprintf("there is no permission to %s the folder %s", lacks, folder))
    }
  }
  "there is no such file"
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
