# The writers, each a maker of one file from a document (`make`) or of all
# of its files in one run (`batch`), and the files they made, kept under
# build/cause-eval/files/<writer>/ with a key of what made them, so that
# a rerun only reads them.
writer_list <- list()
# A maker that stops on a document is that writer refusing the text: the
# document's file is left out, and its message kept beside the files.
writer <- function(name, family, make = NULL, batch = NULL) {
  if (is.null(batch)) {
    batch <- function(docs, paths) {
      for (i in seq_along(docs)) {
        tryCatch(make(docs[[i]], paths[i]), error = function(e) {
          unlink(paths[i])
          cat(sprintf("%s: %s\n", basename(paths[i]), gsub("\\s+", " ", conditionMessage(e))),
              file = file.path(dirname(paths[i]), "refused"), append = TRUE)
        })
      }
    }
  }
  writer_list[[name]] <<- list(name = name, family = family, batch = batch)
}
slug <- function(name) gsub("^-|-$", "", gsub("[^a-z0-9]+", "-", tolower(name)))

# The listing's rows for a writer: enough for over 1 MiB, from a first try.
listing_bytes <- 1.1 * 2^20
build_writer <- function(w, root, key) {
  dir <- file.path(root, slug(w$name))
  stamp <- file.path(dir, "key")
  if (file.exists(stamp) && identical(readLines(stamp), key)) return(dir)
  unlink(dir, recursive = TRUE)
  dir.create(dir, recursive = TRUE)
  make <- function(docs) {
    paths <- file.path(dir, paste0(names(docs), ".rtf"))
    utils::capture.output(suppressWarnings(suppressMessages(w$batch(docs, paths))))
    paths
  }
  started <- Sys.time()
  result <- tryCatch({
    rows <- 800L
    listing <- make(list(listing = study_listing(rows)))
    if (!file.exists(listing)) {
      refused <- file.path(dir, "refused")
      stop(if (file.exists(refused)) sub("^[^:]*: ", "", readLines(refused)[1]) else "no file made")
    }
    if (file.size(listing) < listing_bytes) {
      rows <- as.integer(ceiling(rows * listing_bytes / file.size(listing)))
      make(list(listing = study_listing(rows)))
    }
    docs <- documents(rows)
    make(docs[names(docs) != "listing"])
    NULL
  }, error = function(e) conditionMessage(e))
  if (!is.null(result)) {
    writeLines(result, file.path(dir, "failed"))
  }
  cat(sprintf("  made %s's files in %.0f s%s\n", w$name, as.numeric(difftime(Sys.time(), started, units = "secs")),
              if (is.null(result)) "" else paste(": failed:", result)))
  writeLines(key, stamp)
  dir
}
