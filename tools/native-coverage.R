# The line coverage of the library's C++ sources (src/) by the native tests,
# from gcov's reading of each test binary's counts in DIR: a line counts as
# run when any of the binaries ran it, so that a search this processor's
# library never chooses shows as covered where the native tests ran it.
# Writes DIR/lines.csv (file, line, count) and prints the figure per file.
#
#   Rscript tools/native-coverage.R DIR
dir <- commandArgs(trailingOnly = TRUE)[[1]]
source_root <- normalizePath("src")
counts <- lapply(list.files(dir, pattern = "\\.gcda$", full.names = TRUE), function(data) {
  text <- system2("gcov", c("--stdout", shQuote(data)), stdout = TRUE,
                  stderr = FALSE)
  # Each source's lines follow its "Source:" line; a line reads
  # "count:line:text", with "-" for a line that runs no code and "#####" or
  # "=====" for one that never ran.
  fields <- regmatches(text, regexec("^ *([^:]+): *([0-9]+):(.*)$", text))
  source <- NA_character_
  rows <- vector("list", length(fields))
  for (i in seq_along(fields)) {
    f <- fields[[i]]
    if (length(f) == 0L) next
    if (f[3] == "0") {
      if (startsWith(f[4], "Source:")) source <- normalizePath(sub("^Source:", "", f[4]), mustWork = FALSE)
      next
    }
    if (f[2] == "-" || is.na(source) || !startsWith(source, source_root)) next
    count <- if (grepl("^[#=]+$", f[2])) 0 else as.numeric(sub("\\*$", "", f[2]))
    rows[[i]] <- data.frame(file = file.path("src", basename(source)), line = as.integer(f[3]), count = count)
  }
  do.call(rbind, rows)
})
lines <- do.call(rbind, counts)
lines <- aggregate(count ~ file + line, lines, max)
utils::write.csv(lines, file.path(dir, "lines.csv"), row.names = FALSE)
by_file <- aggregate(cbind(run = count > 0, lines = 1) ~ file, lines, sum)
by_file$percent <- sprintf("%.1f%%", 100 * by_file$run / by_file$lines)
cat("Native tests, lines of src/ run by any test binary:\n")
print(by_file, row.names = FALSE)
cat(sprintf("native coverage: %.1f%% of %d lines of src/\n", 100 * sum(lines$count > 0) / nrow(lines), nrow(lines)))
