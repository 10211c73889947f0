# The benchmark behind `make bench`: throughput of the package's check
# against reading alone (`cat FILE > /dev/null`, the limit of a read-based
# scan), `wc -l`, the per-character design and, where one is given, an
# earlier build of the library; the growth of peak resident memory during
# the checks; and the cost per file of many small files.
#
#   Rscript bench/bench.R LIBRARY PER_CHARACTER_SO PREVIOUS_SO MAKE_INPUTS [GIB] [ROUNDS]
#
# PREVIOUS_SO is a library built from an earlier commit, or "none".

args <- commandArgs(trailingOnly = TRUE)
library_dir <- args[[1]]
per_character_so <- args[[2]]
previous_so <- args[[3]]
make_inputs <- args[[4]]
gib <- if (length(args) >= 5) as.numeric(args[[5]]) else 1
rounds <- if (length(args) >= 6) as.integer(args[[6]]) else 5L
stopifnot(rounds >= 1L)

library(quillmark, lib.loc = library_dir)
dyn.load(per_character_so)
has_previous <- !identical(previous_so, "none")
if (has_previous) dyn.load(previous_so)

work <- tempfile("quillmark-bench-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
log_file <- file.path(work, "console.log")

# A field of this process's status, as the kernel prints it.
proc_status <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  sub("^[^:]*:\\s*", "", line)
}
peak_rss_kib <- function() as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", proc_status("VmHWM")))

seconds <- function(code) {
  start <- proc.time()[["elapsed"]]
  force(code)
  proc.time()[["elapsed"]] - start
}

# Findings go to a log, as in a pipeline, so that the console's speed is not measured.
quietly <- function(code) {
  sink(log_file)
  on.exit(sink())
  force(code)
}

generate <- function(kind) {
  path <- file.path(work, paste0(kind, ".rtf"))
  rc <- system2(make_inputs, c(kind, shQuote(path), format(gib * 2^30, scientific = FALSE)))
  if (rc != 0) stop("could not write ", path)
  path
}

files <- c(table = generate("table"), picture = generate("picture"))
sizes <- file.size(files)

# The raw routine of this build and of the earlier one, as .C calls.
raw_check <- function(path, library) .C("check_rtf_brackets", path, status = integer(1), PACKAGE = library)$status

measures <- list(
  quillmark = function(path) quietly(check_rtf_brackets(path)),
  previous = if (has_previous) function(path) quietly(raw_check(path, "previous")),
  per_character = function(path) quietly(.C("per_character_check", path, status = integer(1))),
  cat = function(path) system2("cat", shQuote(path), stdout = FALSE),
  wc = function(path) system2("wc", c("-l", shQuote(path)), stdout = FALSE)
)
measures <- Filter(Negate(is.null), measures)
labels <- c(quillmark = "quillmark", previous = "previous build", per_character = "per-character",
            cat = "cat (reading alone)", wc = "wc -l")

# One pass of each first, with the files in the page cache, for the memory
# figure of the checks alone. The same R code runs a few times on a file of
# a few read blocks before, so that what R sets up on the first calls
# (compiling the R functions, growing its heap) and the first use of the
# checker's frame are not counted.
invisible(lapply(files, measures$cat))
check_each <- function(paths) vapply(paths, function(path) unname(measures$quillmark(path)), integer(1))
warm_up <- file.path(work, "warm-up.rtf")
writeLines(c("{\\rtf1", rep("{\\pard\\intbl warm up\\cell}", 20000), "}"), warm_up)
for (i in 1:5) check_each(c(warm_up, warm_up))
invisible(gc(reset = TRUE))
rss_before <- peak_rss_kib()
statuses <- check_each(files)
rss_growth <- peak_rss_kib() - rss_before

# Interleaved rounds: each round runs every measure on every file once.
times <- array(NA_real_, c(length(files), length(measures), rounds),
               list(names(files), names(measures), NULL))
for (round in seq_len(rounds)) {
  for (file in names(files)) {
    for (measure in names(measures)) {
      times[file, measure, round] <- seconds(measures[[measure]](files[[file]]))
    }
  }
}
gbs <- sweep(times, 1, sizes, function(time, size) size / time / 1e9)
median_gbs <- apply(gbs, c(1, 2), stats::median)

cat(sprintf("quillmark benchmark: %s, R %s, processors %s, %d interleaved rounds, files of %.2f GiB; GB/s as median [min-max]\n",
            R.version$platform, getRversion(), proc_status("Cpus_allowed_list"), rounds, gib))
cat(sprintf("processor: %s\n", Sys.getenv("QUILLMARK_BENCH_PROCESSOR", "not reported")))
for (file in names(files)) {
  cat(sprintf("%s (status %d):\n", file, statuses[[file]]))
  for (measure in names(measures)) {
    cat(sprintf("  %-20s %6.2f GB/s [%5.2f-%5.2f]\n", labels[[measure]], median_gbs[file, measure],
                min(gbs[file, measure, ]), max(gbs[file, measure, ])))
  }
  ratio <- function(to) median_gbs[file, "quillmark"] / median_gbs[file, to]
  cat(sprintf("  quillmark: %.2fx cat, %.2fx wc -l, %.1fx per-character%s\n", ratio("cat"), ratio("wc"),
              ratio("per_character"), if (has_previous) sprintf(", %.2fx the previous build", ratio("previous")) else ""))
}
cat(sprintf("peak resident memory grew by %.0f KiB while checking both files\n", rss_growth))

# The findings of the table, which passes: the check, and the findings with
# the warnings, for which the file is read again in blocks.
rss_before <- peak_rss_kib()
table_check <- seconds(quietly(check_rtf_brackets(files[["table"]])))
table_findings <- seconds(table_found <- rtf_bracket_findings(files[["table"]]))
cat(sprintf(paste("the table of %.2f GiB (status %d, %.0f warnings): the check %.2f s, the findings with the warnings",
                  "%.2f s (%.0f MB/s); peak resident memory grew by %.0f KiB\n"), gib, table_found$status,
            table_found$warnings, table_check, table_findings, file.size(files[["table"]]) / table_findings / 1e6,
            peak_rss_kib() - rss_before))

unlink(files)
small_dir <- file.path(work, "small")
dir.create(small_dir)
count <- 10000L
if (system2(make_inputs, c("small", shQuote(small_dir), count)) != 0) stop("could not write the small files")
small <- list.files(small_dir, full.names = TRUE)
# Interleaved, median of 3 rounds each: the R function, the raw routine of
# this build and of the earlier one (the same R loop around each), and the
# findings table.
raw_loop <- function(library) vapply(small, raw_check, integer(1), library = library)
small_measures <- list(
  check = function() quietly(check_rtf_brackets(small)),
  raw = function() quietly(raw_loop("quillmark")),
  previous = if (has_previous) function() quietly(raw_loop("previous")),
  findings = function() rtf_bracket_findings(small)
)
small_measures <- Filter(Negate(is.null), small_measures)
small_times <- matrix(NA_real_, 3, length(small_measures), dimnames = list(NULL, names(small_measures)))
for (round in 1:3) {
  for (measure in names(small_measures)) small_times[round, measure] <- seconds(small_measures[[measure]]())
}
us <- apply(small_times, 2, stats::median) / count * 1e6
cat(sprintf("%d small files (%.1f KB each), us per file:\n", count, mean(file.size(small)) / 1e3))
cat(sprintf("  check_rtf_brackets() %.1f | rtf_bracket_findings(), warnings included, %.1f (%.2fx the check)\n",
            us[["check"]], us[["findings"]], us[["findings"]] / us[["check"]]))
cat(sprintf("  the routine through .C: this build %.1f%s\n", us[["raw"]],
            if (has_previous) sprintf(" | the previous build %.1f", us[["previous"]]) else ""))

# Tables as writers write them: 10,000 small ones, and one of the bench's
# size, passing, then failing with a '}' lost near its start and near its
# end; the findings against the check, with warnings and without.
source(file.path("bench", "realistic.R"))
writers_dir <- file.path(work, "writers")
dir.create(writers_dir)
writers_small <- write_realistic_small(writers_dir, count)
writers_times <- matrix(NA_real_, 3, 3, dimnames = list(NULL, c("check", "findings", "no_warnings")))
for (round in 1:3) {
  writers_times[round, "check"] <- seconds(quietly(check_rtf_brackets(writers_small)))
  writers_times[round, "findings"] <- seconds(rtf_bracket_findings(writers_small))
  writers_times[round, "no_warnings"] <- seconds(rtf_bracket_findings(writers_small, warnings = FALSE))
}
writers_us <- apply(writers_times, 2, stats::median) / count * 1e6
cat(sprintf(paste("%d small tables as writers write them (%.1f KB each), us per file: the check %.1f | the findings",
                  "%.1f (%.2fx the check), without the warnings %.1f\n"), count, mean(file.size(writers_small)) / 1e3,
            writers_us[["check"]], writers_us[["findings"]], writers_us[["findings"]] / writers_us[["check"]],
            writers_us[["no_warnings"]]))
unlink(writers_dir, recursive = TRUE)
writers_table <- write_realistic_table(file.path(work, "writers-table.rtf"), gib * 2^30)
lose_at <- function(path, marker, from_end) {
  bytes <- if (from_end) {
    con <- file(path, "rb")
    seek(con, file.size(path) - 4096)
    tail <- readBin(con, "raw", 4096)
    close(con)
    file.size(path) - 4096 + grepRaw(marker, tail, fixed = TRUE) - 1
  } else {
    grepRaw(marker, readBin(path, "raw", 4096), fixed = TRUE) - 1
  }
  at <- bytes + nchar(marker) - 1
  con <- file(path, "r+b")
  seek(con, at, rw = "write")
  writeBin(charToRaw(" "), con)
  close(con)
  path
}
for (fault in c("none", "start", "end")) {
  if (fault == "start") lose_at(writers_table, "(N = 254)\\par}", FALSE)
  if (fault == "end") {
    writers_table <- write_realistic_table(writers_table, gib * 2^30)
    lose_at(writers_table, "each group.\\par}", TRUE)
  }
  in_use <- sum(gc(reset = TRUE)[, 2])
  check_time <- seconds(quietly(check_rtf_brackets(writers_table)))
  time <- seconds(found <- rtf_bracket_findings(writers_table))
  cat(sprintf(paste("a writer's table of %.2f GiB, %s (status %d): the check %.2f s, the findings %.2f s (%.0f MB/s),",
                    "R's memory grew by at most %.0f MB\n"), file.size(writers_table) / 2^30,
              switch(fault, none = "passing", start = "a '}' lost near its start", end = "a '}' lost near its end"),
              found$status, check_time, time, file.size(writers_table) / time / 1e6, sum(gc()[, 6]) - in_use))
  # The picture of its depths, drawn from its findings.
  if (fault == "start") {
    grDevices::pdf(NULL)
    in_use <- sum(gc(reset = TRUE)[, 2])
    picture_time <- seconds(plot(found))
    invisible(grDevices::dev.off())
    cat(sprintf("  its picture: %.2f s, R's memory grew by at most %.0f MB\n", picture_time,
                sum(gc()[, 6]) - in_use))
  }
}
unlink(writers_table)

# A failing file of the same size: the check, and the findings with the
# likely cause, read again from the file in blocks.
failing <- file.path(work, "failing.rtf")
rc <- system2(make_inputs, c("table", shQuote(failing), format(gib * 2^30, scientific = FALSE)))
if (rc != 0) stop("could not write ", failing)
con <- file(failing, "r+b")
invisible(seek(con, file.size(failing) - 2, rw = "write"))
writeBin(charToRaw(" "), con)  # the last '}' lost
close(con)
check_time <- seconds(quietly(check_rtf_brackets(failing)))
findings_time <- seconds(found <- rtf_bracket_findings(failing))
cat(sprintf("a failing file of %.2f GiB (status %d): the check %.2f s, the findings with the cause %.2f s (%.0f MB/s)\n",
            gib, found$status, check_time, findings_time, file.size(failing) / findings_time / 1e6))
unlink(failing)

# The cause of failing files read back in blocks: a table written on one
# line and the same rows on many lines, each with one '}' lost, where the
# lost brace is near the end and near the start (there the whole file is
# read back and then read again from the fault); MB/s of the findings, with
# the growth of peak resident memory.
one_line_rows <- function(lines) {
  path <- file.path(work, if (lines) "rows.rtf" else "one-line.rtf")
  row <- "{\\pard\\intbl\\ql\\f0\\fs18 AE 0001\\cell}{\\intbl\\qc\\fs18 30 (74.9)\\cell}\\row"
  # A mebibyte of rows at a time: a string of the whole file would leave
  # R's collector a threshold that large, and the memory measured below
  # would be the bench's own.
  chunk <- strrep(paste0(row, if (lines) "\n" else " "), round(2^20 / (nchar(row) + 1)))
  con <- file(path, "wb")
  writeChar("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}", con, eos = NULL)
  for (k in seq_len(256)) writeChar(chunk, con, eos = NULL)
  writeChar("}", con, eos = NULL)
  close(con)
  path
}
lose_brace <- function(path, near_start) {
  con <- file(path, "r+b")
  on.exit(close(con))
  at <- if (near_start) 200 else file.size(path) - 200
  invisible(seek(con, at, rw = "read"))
  piece <- readBin(con, "raw", 200)
  invisible(seek(con, at + grepRaw("\\cell}", piece, fixed = TRUE) + 4, rw = "write"))
  writeBin(charToRaw(" "), con)
}
for (lines in c(TRUE, FALSE)) {
  for (near_start in c(FALSE, TRUE)) {
    path <- one_line_rows(lines)
    lose_brace(path, near_start)
    in_use <- sum(gc(reset = TRUE)[, 2])
    time <- seconds(found <- rtf_bracket_findings(path))
    cat(sprintf("a table of %.0f MiB on %s, a '}' lost near its %s (status %d): ", file.size(path) / 2^20,
                if (lines) "many lines" else "one line", if (near_start) "start" else "end", found$status),
        sprintf("the findings %.2f s (%.0f MB/s), R's memory grew by at most %.0f MB\n", time,
                file.size(path) / time / 1e6, sum(gc()[, 6]) - in_use), sep = "")
    unlink(path)
  }
}

# What R itself costs, at the least, for an exact screen of a mebibyte of
# a writer's table: its bytes as one string, every backslash (where most
# signs begin), whether it holds a byte from 0x80 up, and each place where
# a word of text stands right before a control word (the least that the
# screen for a typed word must try). No R function finds a byte's places
# faster than grepRaw() here; the ceiling is what these four alone allow.
floor_path <- write_realistic_table(file.path(work, "floor.rtf"), 2 * 2^20)
floor_bytes <- readBin(floor_path, "raw", 2^21)[2^20 + seq_len(2^20)]
unlink(floor_path)
floor_string <- rawToChar(floor_bytes)
floor_ms <- function(code) {
  code <- substitute(code)
  invisible(gc())
  stats::median(vapply(1:5, function(round) {
    seconds(for (i in 1:20) eval(code)) / 20 * 1e3
  }, 0))
}
floor_parts <- c(
  string = floor_ms(rawToChar(floor_bytes)),
  backslashes = floor_ms(grepRaw("\\", floor_bytes, fixed = TRUE, all = TRUE)),
  high_bytes = floor_ms(grepl("[\\x80-\\xff]", floor_string, perl = TRUE, useBytes = TRUE)),
  text_before_word = floor_ms(gregexpr("[ \\t\\r\\n{}(][A-Za-z0-9]++\\\\", floor_string, perl = TRUE, useBytes = TRUE))
)
cat(sprintf(paste("R's least cost for an exact screen of 1 MiB of a writer's table, ms: the string %.2f, every",
                  "backslash %.2f, bytes from 0x80 %.2f, text before a control word %.2f; together %.2f ms, a",
                  "ceiling of %.0f MB/s\n"), floor_parts[["string"]], floor_parts[["backslashes"]],
            floor_parts[["high_bytes"]], floor_parts[["text_before_word"]], sum(floor_parts),
            2^20 / sum(floor_parts) / 1e3))

# R's collector lets garbage grow to a threshold before it collects: the
# least by which any R code that makes garbage a mebibyte at a time grows
# R's memory, the measure of the failing files' memory above.
in_use <- sum(gc(reset = TRUE)[, 2])
for (i in 1:2000) garbage <- numeric(2^17) + i
rm(garbage)
cat(sprintf("R's memory grows by %.0f MB over a loop that makes a mebibyte of garbage at a time\n",
            sum(gc()[, 6]) - in_use))
