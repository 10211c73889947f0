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
