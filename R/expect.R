#' Expect the braces of every RTF file to balance
#'
#' A testthat expectation for a test suite that writes RTF: it checks each
#' file as [assert_rtf_brackets()] does and succeeds when every one has
#' status 0. Otherwise the whole report goes to the console, as for the
#' assertion, and the test fails (a failure, not an error) with the
#' assertion's message: a line for each failing file, with where its likely
#' cause stands and what was found. The failure carries the table of
#' [rtf_bracket_findings()] as its `findings` element.
#'
#' It follows testthat's conventions for expectations (third edition), so it
#' works inside [testthat::test_that()] and with [testthat::expect_success()]
#' and [testthat::expect_failure()]. testthat itself is only suggested: it
#' must be installed to call this function.
#'
#' @inheritParams rtf_bracket_findings
#' @param label How to name `path` in the failure message, as one string;
#'   by default (`NULL`) the expression that was passed.
#' @param warnings What to do with files that pass but hold text that a
#'   reader will show otherwise, as for [assert_rtf_brackets()]: `"warn"` (a
#'   warning in the test), `"fail"` or `"ignore"`.
#' @return `path`, invisibly.
#' @seealso [rtf_bracket_findings()] for the table behind the message.
#' @export
#' @examples
#' if (requireNamespace("testthat", quietly = TRUE)) {
#'   report <- system.file("extdata", "report-table.rtf", package = "quillmark")
#'   expect_rtf_brackets(report)
#'
#'   # In a test file:
#'   # test_that("the tables' braces balance", {
#'   #   expect_rtf_brackets(list.files("output", "[.]rtf$", full.names = TRUE))
#'   # })
#' }
expect_rtf_brackets <- function(path, label = NULL, warnings = c("warn", "fail", "ignore"), recursive = FALSE) {
  if (missing(warnings)) warnings <- "warn"
  check_warnings_arg(warnings)
  check_label_arg(label)
  require_suggested("testthat", "expect_rtf_brackets()")
  actual <- testthat::quasi_label(rlang::enquo(path), label, arg = "path")
  findings <- rtf_bracket_findings(actual$val, recursive = recursive, warnings = warnings != "ignore")
  report_before_conditions(findings, warnings)
  warn_of_text(findings, warnings, actual$lab)
  message <- failing_message(findings, warnings, actual$lab)
  if (is.null(message)) {
    testthat::succeed()
  } else {
    # The failure carries the table, as the assertion's error does.
    failure <- testthat::expectation("failure", message)
    failure$findings <- findings
    testthat::exp_signal(failure)
  }
  invisible(actual$val)
}

# The label names `path` in one heading: one string, or NULL for the expression.
check_label_arg <- function(label) {
  if (!is.null(label) && (!is.character(label) || length(label) != 1L || is.na(label))) {
    stop("`label` must be NULL or one character string, not ", describe_value(label), ".", call. = FALSE)
  }
}

# Stops with a message saying how to get `package` unless it is installed.
require_suggested <- function(package, caller) {
  if (!requireNamespace(package, quietly = TRUE)) {
    stop(caller, " needs the ", package, " package, which is not installed; install it with ",
         "install.packages(\"", package, "\").", call. = FALSE)
  }
}
