# Runs the package's test suite against the installed package, as R CMD check
# does, and stops with an error when a test fails. Given test files (names in
# tests/testthat), runs only those, so that a memory tool can run the files
# side by side in processes of their own.
library(testthat)
library(quillmark)
files <- commandArgs(TRUE)
cat("testing", find.package("quillmark"), if (length(files)) paste("with", paste(files, collapse = " ")), "\n")
# A line for each test file as it finishes, then the failures in full.
source(file.path("tests", "testthat", "reporter-files.R"))
reporter <- function() MultiReporter$new(list(file_line_reporter$new(), CheckReporter$new()))
if (length(files)) {
  for (file in files) {
    test_file(file.path("tests", "testthat", file), package = "quillmark", load_package = "installed",
              reporter = reporter(), stop_on_failure = TRUE)
  }
} else {
  test_dir("tests/testthat", package = "quillmark", load_package = "installed", reporter = reporter(),
           stop_on_failure = TRUE)
}
