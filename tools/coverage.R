# Line coverage of the R code and the library's C++ sources by the test
# suite, with covr; prints the figures and the lines no test reached.
library(covr)
coverage <- package_coverage(".", type = "tests", quiet = TRUE, clean = TRUE)
print(coverage, group = "filename")
lines <- tally_coverage(coverage, by = "line")
unreached <- lines[lines$value == 0, c("filename", "line")]
if (nrow(unreached) > 0) {
  cat("\nLines no test reached:\n")
  print(unreached, row.names = FALSE)
}
cat(sprintf("coverage: %.1f%% of lines in all (R %.1f%%, C++ %.1f%%)\n", percent_coverage(coverage),
            percent_coverage(coverage[grepl("^R/", display_name(coverage))]),
            percent_coverage(coverage[grepl("^src/", display_name(coverage))])))

# The native tests run every search this processor can run, where the R
# suite reaches only the one the library chooses here: src/ by both.
native_csv <- Sys.getenv("QUILLMARK_NATIVE_COVERAGE")
if (nzchar(native_csv) && file.exists(native_csv)) {
  native <- utils::read.csv(native_csv, stringsAsFactors = FALSE)
  from_r <- lines[grepl("^src/", lines$filename), c("filename", "line", "value")]
  names(from_r) <- c("file", "line", "count")
  both <- aggregate(count ~ file + line, rbind(from_r, native), max)
  cat(sprintf("coverage of src/: %.1f%% by the R suite, %.1f%% by the native tests, %.1f%% by both\n",
              percent_coverage(coverage[grepl("^src/", display_name(coverage))]),
              100 * mean(native$count > 0), 100 * mean(both$count > 0)))
}
