# Runs the package's test suite against the installed package, as R CMD check
# does, and stops with an error when a test fails.
library(testthat)
library(quillmark)
cat("testing", find.package("quillmark"), "\n")
results <- test_dir("tests/testthat", package = "quillmark", load_package = "installed",
                    reporter = "summary", stop_on_failure = TRUE)
