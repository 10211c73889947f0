# The benchmark behind `make bench`: throughput of the package's check
# against the per-character design and against `wc -l`, which reads every
# byte and so marks what this machine can do; the growth of peak resident
# memory during the checks; and the cost per file of many small files.
#
#   Rscript bench/bench.R LIBRARY PER_CHARACTER_SO MAKE_INPUTS [GIB] [ROUNDS]

args <- commandArgs(trailingOnly = TRUE)
library_dir <- args[[1]]
per_character_so <- args[[2]]
make_inputs <- args[[3]]
gib <- if (length(args) >= 4) as.numeric(args[[4]]) else 1
rounds <- if (length(args) >= 5) as.integer(args[[5]]) else 5L
stopifnot(rounds >= 1L)

library(quillmark, lib.loc = library_dir)
dyn.load(per_character_so)

work <- tempfile("quillmark-bench-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
log_file <- file.path(work, "console.log")

peak_rss_kib <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM:", status, value = TRUE)))
}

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

measures <- list(
  quillmark = function(path) quietly(check_rtf_brackets(path)),
  per_character = function(path) {
    quietly(.C("per_character_check", path, status = integer(1)))
  },
  wc = function(path) system2("wc", c("-l", shQuote(path)), stdout = FALSE)
)

# One pass of each first, with the files in the page cache, for the memory
# figure of the checks alone. The same R code runs a few times on a small
# file before, so that what R sets up on the first calls (compiling the R
# functions, growing its heap) is not counted.
invisible(lapply(files, measures$wc))
check_each <- function(paths) vapply(paths, function(path) unname(measures$quillmark(path)), integer(1))
warm_up <- file.path(work, "warm-up.rtf")
writeLines("{\\rtf1 {\\b warm up}}", warm_up)
for (i in 1:5) check_each(c(warm_up, warm_up))
rss_before <- peak_rss_kib()
statuses <- check_each(files)
rss_growth <- peak_rss_kib() - rss_before

times <- array(NA_real_, c(length(files), length(measures), rounds),
               list(names(files), names(measures), NULL))
for (round in seq_len(rounds)) {
  for (file in names(files)) {
    for (measure in names(measures)) {
      times[file, measure, round] <- seconds(measures[[measure]](files[[file]]))
    }
  }
}
median_time <- apply(times, c(1, 2), stats::median)
throughput <- sizes / median_time / 1e9

cat(sprintf("quillmark benchmark: %s, R %s, %d rounds (median), files of %.2f GiB\n",
            R.version$platform, getRversion(), rounds, gib))
for (file in names(files)) {
  gbs <- throughput[file, ]
  cat(sprintf(
    "%-8s quillmark %6.2f GB/s | per-character %5.2f GB/s | wc -l %5.2f GB/s | %.2fx wc -l, %.1fx per-character (status %d)\n",
    file, gbs[["quillmark"]], gbs[["per_character"]], gbs[["wc"]],
    gbs[["quillmark"]] / gbs[["wc"]], gbs[["quillmark"]] / gbs[["per_character"]], statuses[[file]]
  ))
}
cat(sprintf("peak resident memory grew by %.0f KiB while checking both files\n", rss_growth))

unlink(files)
small_dir <- file.path(work, "small")
dir.create(small_dir)
count <- 10000L
if (system2(make_inputs, c("small", shQuote(small_dir), count)) != 0) stop("could not write the small files")
small <- list.files(small_dir, full.names = TRUE)
# The plain check (its findings going to the log) and the findings table,
# interleaved, median of 3 rounds each.
small_times <- matrix(NA_real_, 3, 2, dimnames = list(NULL, c("check", "findings")))
for (round in 1:3) {
  small_times[round, "check"] <- seconds(quietly(check_rtf_brackets(small)))
  small_times[round, "findings"] <- seconds(rtf_bracket_findings(small))
}
per_file_us <- apply(small_times, 2, stats::median) / count * 1e6
cat(sprintf("%d small files (%.1f KB each): check_rtf_brackets() %.1f us per file | rtf_bracket_findings() %.1f us per file (%.2fx)\n",
            count, mean(file.size(small)) / 1e3, per_file_us[["check"]], per_file_us[["findings"]],
            per_file_us[["findings"]] / per_file_us[["check"]]))
