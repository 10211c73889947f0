# A reporter that prints one line for each test file as it finishes, with
# its counts, so that a long run shows where it is. The files run in
# parallel, and their results come in as each ends, so no time is given.
# Failures are told in full by the reporter it runs beside.
file_line_reporter <- R6::R6Class("FileLineReporter", inherit = testthat::Reporter,
  public = list(
    file = NULL, counts = NULL,
    start_file = function(filename) {
      self$file <- basename(filename)
      self$counts <- c(passed = 0L, failed = 0L, skipped = 0L, warnings = 0L)
    },
    add_result = function(context, test, result) {
      kind <- if (inherits(result, c("expectation_failure", "expectation_error"))) {
        "failed"
      } else if (inherits(result, "expectation_skip")) {
        "skipped"
      } else if (inherits(result, "expectation_warning")) {
        "warnings"
      } else {
        "passed"
      }
      self$counts[[kind]] <- self$counts[[kind]] + 1L
    },
    end_file = function() {
      counts <- self$counts
      shown <- counts[names(counts) == "passed" | counts > 0L]
      self$cat_line(sprintf("%-4s %-26s %s", if (counts[["failed"]] > 0L) "FAIL" else "ok", self$file,
                            paste(shown, names(shown), collapse = ", ")))
    }
  )
)
