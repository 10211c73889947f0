# What a reader shows: LibreOffice's plain text of a file, kept under
# build/cause-eval/reader/ by the file's MD5, so that a rerun reads it.
reader_bytes <- function(bytes_list, cache) {
  if (length(bytes_list) == 0L) return(character())
  dir.create(cache, recursive = TRUE, showWarnings = FALSE)
  pending <- file.path(cache, "pending")
  dir.create(pending, showWarnings = FALSE)
  keys <- vapply(bytes_list, function(bytes) {
    path <- tempfile(tmpdir = pending, fileext = ".rtf")
    writeBin(bytes, path)
    key <- unname(tools::md5sum(path))
    file.rename(path, file.path(pending, paste0(key, ".rtf")))
    key
  }, "")
  texts <- file.path(cache, paste0(keys, ".txt"))
  todo <- unique(keys[!file.exists(texts)])
  if (length(todo) > 0L && nzchar(Sys.which("soffice"))) {
    cat(sprintf("  the reader's text of %d files\n", length(todo)))
    soffice_convert(file.path(pending, paste0(todo, ".rtf")), "txt", pending, "Text")
    made <- file.path(pending, paste0(todo, ".txt"))
    file.rename(made[file.exists(made)], file.path(cache, basename(made[file.exists(made)])))
  }
  unlink(pending, recursive = TRUE)
  vapply(texts, function(text) {
    if (!file.exists(text)) return(NA_character_)
    shown <- readBin(text, "raw", file.size(text))
    if (length(shown) >= 3L && identical(shown[1:3], as.raw(c(0xef, 0xbb, 0xbf)))) shown <- shown[-(1:3)]
    rawToChar(shown)
  }, "", USE.NAMES = FALSE)
}
reader_texts <- function(paths, cache) {
  reader_bytes(lapply(paths, function(path) readBin(path, "raw", file.size(path))), cache)
}

# Whether the reader shows `text` as typed: in its text, blanks and line
# breaks aside.
squeeze <- function(x) gsub("[[:space:]\u00a0]+", " ", enc2utf8(x), perl = TRUE)
shows_as_typed <- function(shown, text) {
  if (is.na(shown)) return(NA)
  if (!nzchar(text)) return(TRUE)
  Encoding(shown) <- "UTF-8"
  # The text as a whole: a character shown before it (the "\u00c2" of
  # "\u00c2\u00b5g", the UTF-8 of "\u00b5g" read as code page 1252) damages it.
  quoted <- gsub("([][{}()|^$.*+?\\\\])", "\\\\\\1", squeeze(text))
  grepl(paste0("(?<![^ ])", quoted), squeeze(shown), perl = TRUE)
}

# What the writer put in the file for `text`: the bytes around the first
# of its words that the file without it does not have.
landed_excerpt <- function(bytes, baseline, text) {
  words <- regmatches(text, gregexpr("[A-Za-z]{3,}|[0-9]{2,}", text))[[1]]
  words <- words[order(-nchar(words))]
  for (word in words) {
    at <- grepRaw(word, bytes, fixed = TRUE)
    if (length(at) > 0L && length(grepRaw(word, baseline, fixed = TRUE)) == 0L) {
      from <- max(1L, at - 24L)
      to <- min(length(bytes), at + nchar(word) + 24L)
      return(gsub("[\r\n]", " ", rawToChar(bytes[from:to]), useBytes = TRUE))
    }
  }
  # No word of its own: the first stretch where the files differ.
  common <- seq_len(min(length(bytes), length(baseline)))
  first <- which(bytes[common] != baseline[common])[1]
  if (is.na(first)) return("(not found)")
  gsub("[\r\n]", " ", rawToChar(bytes[max(1L, first - 24L):min(length(bytes), first + 40L)]), useBytes = TRUE)
}
landed_lines <- function(typed) {
  rows <- typed[typed$case > 0L, ]
  c("What each writer put in its file for each typed text (bytes around it), and whether a reader shows it as typed.",
    "",
    sprintf("%-20s %-20s %-40s %-8s %s", rows$writer, rows$kind, rows$text,
            ifelse(is.na(rows$as_typed), "?", ifelse(rows$as_typed, "shown", "damaged")), rows$landed))
}
