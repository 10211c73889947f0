# A reporter that prints one line for each test file as it finishes: its
# counts and its time, so that a long run shows where it is. Failures are
# told in full by the reporter it runs beside.
file_line_reporter <- R6::R6Class("FileLineReporter", inherit = testthat::Reporter,
  public = list(
    file = NULL, counts = NULL, started = NULL,
    start_file = function(filename) {
      self$file <- basename(filename)
      self$counts <- c(passed = 0L, failed = 0L, skipped = 0L, warnings = 0L)
      self$started <- proc.time()[["elapsed"]]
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
      self$cat_line(sprintf("%-4s %-26s %s [%.1fs]", if (counts[["failed"]] > 0L) "FAIL" else "ok", self$file,
                            paste(shown, names(shown), collapse = ", "), proc.time()[["elapsed"]] - self$started))
    }
  )
)
