library(testthat)
library(quillmark)

# A line for each test file as it finishes, then the failures in full.
source(file.path("testthat", "reporter-files.R"))
test_check("quillmark", reporter = MultiReporter$new(list(file_line_reporter$new(), CheckReporter$new())))
