# How the findings hold on files of the writers studies use: the likely
# cause of a brace fault, "cut short", and the warnings of text a reader
# shows otherwise. Prints the figures; never fails on them.
#
#   make cause-eval                        (installs the writers first)
#   Rscript tools/cause-eval/cause-eval.R [N]   (N faults per file and kind)
#
# CAUSE_EVAL_SAVE=file.rda keeps the figures' data, to look into a count.
# A first run makes the writers' files and the reader's texts (about 4
# minutes on a 15-core machine, after the packages installed); a rerun
# reads them, and its faults run on every core (about 2.5 minutes).
#
# What it does:
# * Writers. Each file of writers/ registers one maker or more: r2rtf, the
#   rtf package, rtables and rlistings, flextable, huxtable with pharmaRTF
#   and tidytlg, gt, reporter, pandoc from Markdown and from HTML, and
#   LibreOffice from .docx, .odt and .html. install.R puts the R packages
#   in build/eval-lib; a writer that does not install or load is left out,
#   and said so.
# * Files (content.R): a table of adverse events (titles, footnotes, five
#   columns, 33 rows), a listing of over 1 MiB, and the table with one
#   text typed into a title, a footnote or a cell: non-ASCII text, paths,
#   regular expressions, N\A, braces around a whole text and inside one,
#   words after a backslash and \uN. Made once into
#   build/cause-eval/files/<writer>/, again only when their sources change.
# * Faults (faults.R), at places drawn with a fixed seed in the table and
#   the listing, as written, on one line and with CR LF: a brace of the
#   writer's markup lost or doubled, half of them in the head (font and
#   colour tables, header, first row); a brace or backslash typed at a
#   place in a text; copies cut at a random byte. The cause is right when
#   it stands within 16 bytes of the fault; "cut short" should be said of
#   every cut copy and of no whole file.
# * Typed texts: what each writer put in the file is written to
#   build/cause-eval/landed.txt. Whether a text is damaged is what a reader
#   shows: LibreOffice's text of the file (cached in build/cause-eval/reader)
#   has it as typed, or not. A warning is due on the damaged ones only; a
#   warning on a file whose texts all show as typed is a warning on a clean
#   file, and each is listed.
# * Halves. The writers are split once, by the list below, into a
#   development half, on whose figures rules are designed, and a check
#   half, looked at only to check. Writers of one family (the ones that
#   write through huxtable, through formatters, LibreOffice's three) stay
#   on one side, so that the check half is not the development half again.
# * The hand-made shapes of earlier counts (a writer that wraps each cell
#   in a group, a word processor's shape, pandoc's two documents beside
#   this script) are counted apart, in neither half.
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) > 0) as.integer(args[[1]]) else 12L
started <- Sys.time()
here <- "tools/cause-eval"
build <- "build/cause-eval"
lib <- "build/eval-lib"
if (dir.exists(lib)) .libPaths(c(normalizePath(lib), .libPaths()))
# r2rtf calls `%||%`, which base R has only from 4.4 on; it looks in the
# global environment after its imports.
if (!exists("%||%")) `%||%` <- function(x, y) if (is.null(x)) y else x
library(quillmark)

halves <- list(
  development = c("rtf", "flextable", "huxtable", "pharmaRTF", "tidytlg", "gt", "pandoc (Markdown)", "pandoc (HTML)"),
  check = c("r2rtf", "rtables", "rlistings", "reporter", "LibreOffice (.docx)", "LibreOffice (.odt)",
            "LibreOffice (.html)")
)

source(file.path(here, "content.R"))
source(file.path(here, "writers.R"))
source(file.path(here, "faults.R"))
source(file.path(here, "reader.R"))
source(file.path(here, "report.R"))
sources <- list()
for (file in list.files(file.path(here, "writers"), "[.]R$", full.names = TRUE)) {
  before <- names(writer_list)
  source(file)
  for (name in setdiff(names(writer_list), before)) sources[[name]] <- file
}
stopifnot(setequal(unlist(halves), names(writer_list)))

# Every writer's files, made where their sources changed.
cat("Writers' files (in", file.path(build, "files"), "):\n")
md5 <- function(files) paste(tools::md5sum(files), collapse = " ")
dirs <- vapply(writer_list, function(w) {
  build_writer(w, file.path(build, "files"), md5(c(file.path(here, c("content.R", "writers.R")), sources[[w$name]])))
}, "")
installed <- vapply(dirs, function(dir) file.exists(file.path(dir, "table.rtf")), NA)
for (name in names(writer_list)[!installed]) {
  notes <- file.path(dirs[[name]], c("failed", "refused"))
  why <- c(unlist(lapply(notes[file.exists(notes)], readLines)), "no file made")[1]
  cat(sprintf("  %s: left out (%s)\n", name, why))
}
writers <- names(writer_list)[installed]
cat(sprintf("Writers made: %d of %d: %s\n", length(writers), length(writer_list), paste(writers, collapse = ", ")))
read_file <- function(path) readBin(path, "raw", file.size(path))

work <- tempfile("cause-eval-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
# The findings of faulty files, all of a batch in one call.
findings_of <- function(bytes_list) {
  paths <- file.path(work, sprintf("f%d-%05d.rtf", Sys.getpid(), seq_along(bytes_list)))
  for (i in seq_along(bytes_list)) writeBin(bytes_list[[i]], paths[i])
  found <- rtf_bracket_findings(paths)
  unlink(paths)
  found
}

# Scores one faulty file: "right" where the cause stands within 16 bytes
# of the fault, and whether it says the file may have been cut short.
score_faults <- function(faults, writer, file, variant) {
  if (length(faults) == 0L) return(NULL)
  found <- findings_of(lapply(faults, `[[`, "bytes"))
  do.call(rbind, lapply(seq_along(faults), function(i) {
    fault <- faults[[i]]
    at <- offset_of(fault$bytes, found$cause_line[i], found$cause_column[i])
    data.frame(writer = writer, file = file, variant = variant, kind = fault$kind, head = fault$head,
               status = found$status[i],
               right = found$status[i] != 0 && !is.na(at) && min(abs(at - fault$places)) <= 16,
               said_cut = found$status[i] != 0 && !is.na(found$cause[i]) && grepl("cut short", found$cause[i]),
               warned = found$status[i] == 0 && isTRUE(found$warnings[i] > 0), stringsAsFactors = FALSE)
  }))
}

# Where the head of a writer's file ends: the second data row's first text.
head_end <- function(bytes, doc) {
  at <- grepRaw(trimws(doc$data[2, 1]), bytes, fixed = TRUE)
  if (length(at) == 0L) as.integer(length(bytes) * 0.15) else at
}

# Each writer's table and listing, in each variant, is a job of its own
# with its own seed, so that the faults are the same however the jobs are
# spread over cores; the listings first, as they take longest.
variants <- c("as written", "one line", "CR LF")
jobs <- expand.grid(variant = variants, writer = writers, file = c("listing", "table"), stringsAsFactors = FALSE)
run_job <- function(j) {
  name <- jobs$writer[j]
  file <- jobs$file[j]
  variant <- jobs$variant[j]
  set.seed(20261226 + 7919 * match(name, names(writer_list)) + 31 * match(file, c("table", "listing")) +
             match(variant, variants))
  path <- file.path(dirs[[name]], paste0(file, ".rtf"))
  if (!file.exists(path)) return(NULL)
  bytes <- read_file(path)
  doc <- if (file == "table") study_table() else study_listing(2L)
  texts <- c(doc$titles, doc$footnotes, names(doc$data), unlist(doc$data[seq_len(min(nrow(doc$data), 40L)), ]))
  shaped <- switch(variant, `as written` = bytes, `one line` = one_line(bytes), `CR LF` = crlf(bytes))
  faults <- make_faults(shaped, texts, head_end(shaped, doc), if (variant == "as written") n else max(2L, n %/% 3L))
  rows <- score_faults(faults, name, file, variant)
  # A typed backslash that leaves the file balanced: a reader decides
  # whether the text is damaged.
  kept <- list()
  if (file == "table" && variant == "as written") {
    for (i in which(rows$kind == "typed \\" & rows$status == 0)) {
      kept[[length(kept) + 1L]] <- list(writer = name, bytes = faults[[i]]$bytes, warned = rows$warned[i])
    }
  }
  list(scored = rows, kept = kept)
}
done <- parallel::mclapply(seq_len(nrow(jobs)), run_job, mc.cores = max(1L, parallel::detectCores()),
                           mc.preschedule = FALSE)
failed <- vapply(done, inherits, NA, "try-error")
if (any(failed)) stop("a job failed: ", paste(unlist(done[failed]), collapse = "; "))
results <- lapply(done, `[[`, "scored")
typed_backslashes <- unlist(lapply(done, `[[`, "kept"), recursive = FALSE)
faults <- do.call(rbind, results)

# The typed texts: the reader's text of each file, its findings, and
# whether a warning is due.
typed <- list()
typed_paths <- lapply(writers, function(name) {
  paths <- file.path(dirs[[name]], c("table.rtf", sprintf("typed%02d.rtf", seq_len(nrow(typed_cases)))))
  paths[file.exists(paths)]
})
shown_all <- reader_texts(unlist(typed_paths), file.path(build, "reader"))
for (k in seq_along(writers)) {
  name <- writers[k]
  paths <- typed_paths[[k]]
  made <- file.exists(file.path(dirs[[name]], c("table.rtf", sprintf("typed%02d.rtf", seq_len(nrow(typed_cases))))))
  found <- rtf_bracket_findings(paths)
  shown <- shown_all[match(paths, unlist(typed_paths))]
  baseline <- read_file(paths[1])
  typed[[name]] <- data.frame(writer = name, case = c(0L, seq_len(nrow(typed_cases)))[made],
                              kind = c("clean table", typed_cases$kind)[made],
                              text = c("", typed_cases$text)[made], path = paths,
                              status = found$status, warnings = found$warnings, warning = found$warning,
                              shown = shown, stringsAsFactors = FALSE)
  typed[[name]]$landed <- vapply(seq_along(paths), function(i) {
    if (i == 1L) "" else landed_excerpt(read_file(paths[i]), baseline, typed[[name]]$text[i])
  }, "")
}
typed <- do.call(rbind, typed)
typed$as_typed <- mapply(shows_as_typed, typed$shown, typed$text)
# Listings are clean files too.
for (name in writers) {
  path <- file.path(dirs[[name]], "listing.rtf")
  if (!file.exists(path)) next
  found <- rtf_bracket_findings(path)
  typed <- rbind(typed, data.frame(writer = name, case = -1L, kind = "clean listing", text = "", path = path,
                                   status = found$status, warnings = found$warnings, warning = found$warning,
                                   shown = NA_character_, landed = "", as_typed = TRUE, stringsAsFactors = FALSE))
}
backslash_shown <- reader_bytes(lapply(typed_backslashes, `[[`, "bytes"), file.path(build, "reader"))

if (nzchar(Sys.getenv("CAUSE_EVAL_SAVE"))) save(list = ls(), file = Sys.getenv("CAUSE_EVAL_SAVE"))
report_faults(faults, halves, writers)
report_typed(typed, halves, writers, typed_backslashes, backslash_shown)
report_escapes(typed, writers)
writeLines(landed_lines(typed), file.path(build, "landed.txt"))
cat(sprintf("\nWhat each writer put in the file for each typed text: %s\n", file.path(build, "landed.txt")))

# The hand-made shapes of earlier counts, in neither half.
shapes <- hand_made_shapes(here, work)
set.seed(20261223)
shape_results <- do.call(rbind, lapply(names(shapes), function(name) {
  bytes <- read_file(shapes[[name]])
  score_faults(make_faults(bytes, NULL, as.integer(length(bytes) * 0.3), n), name, "shape", "as written")
}))
report_shapes(shape_results)
cat(sprintf("\nRun time: %.0f s\n", as.numeric(difftime(Sys.time(), started, units = "secs"))))
