# Runs the package's test suite against the installed package, as R CMD check
# does, and stops with an error when a test fails.
library(testthat)
library(quillmark)
cat("testing", find.package("quillmark"), "\n")
# A line for each test file as it finishes, then the failures in full.
source(file.path("tests", "testthat", "reporter-files.R"))
results <- test_dir("tests/testthat", package = "quillmark", load_package = "installed",
                    reporter = MultiReporter$new(list(file_line_reporter$new(), CheckReporter$new())),
                    stop_on_failure = TRUE)
