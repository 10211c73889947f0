# The report that a table of findings prints as, and the assertion's
# message: every line of them, at the width asked for.

# A table of findings as rtf_bracket_findings() gives it, from the rows
# given: a passing file, a file with a stray brace whose cause stands
# elsewhere, and one that cannot be opened.
report_rows <- list(
  ok = list(path = "tlf/ok.rtf", status = 0L, line = 3, column = 1, lines = 3),
  one_line = list(path = "tlf/one-line.rtf", status = 0L, line = 1, column = 9, lines = 1),
  stray = list(path = "tlf/stray.rtf", status = 4L, line = 2, column = 5, excerpt = "{\\b x}}", excerpt_at = 7L,
               cause = paste("the outer group closes here, before the rest of the file, with no group opened",
                             "inside it: a '}' too many, or a '{' lost, before this one"),
               cause_line = 2, cause_column = 4, cause_excerpt = "{\\b x}}", cause_at = 6L),
  absent = list(path = "tlf/absent.rtf", status = 1L, cause = "there is no such file")
)
report_of <- function(rows) {
  column <- function(name, missing) {
    vapply(rows, function(row) if (is.null(row[[name]])) missing else row[[name]], missing, USE.NAMES = FALSE)
  }
  status <- column("status", NA_integer_)
  findings <- data.frame(
    path = column("path", NA_character_), status = status, meaning = quillmark:::status_meanings[status + 1L],
    line = column("line", NA_real_), column = column("column", NA_real_), lines = column("lines", NA_real_),
    excerpt = column("excerpt", NA_character_), excerpt_at = column("excerpt_at", NA_integer_),
    cause = column("cause", NA_character_), cause_line = column("cause_line", NA_real_),
    cause_column = column("cause_column", NA_real_), cause_excerpt = column("cause_excerpt", NA_character_),
    cause_at = column("cause_at", NA_integer_), console = "", stringsAsFactors = FALSE
  )
  class(findings) <- c("quillmark_findings", class(findings))
  findings
}
printed <- function(x, ...) utils::capture.output(print(x, ...))
# The marks of a failing file, of one with warnings and of one that passed.
# (As functions: testthat sets which symbols cli uses only inside a test.)
failed_mark <- function() cli::symbol$cross
passed_mark <- function() cli::symbol$tick

stray_lines_80 <- function() {
  c(
    paste(failed_mark(), "tlf/stray.rtf:2:4: stray closing brace, found at line 2, column 5"),
    "    likely cause: the outer group closes here, before the rest of the file, with",
    "    no group opened inside it: a '}' too many, or a '{' lost, before this one",
    "    {\\b x}}",
    "         ^",
    "    found at line 2, column 5:",
    "    {\\b x}}",
    "          ^"
  )
}

test_that("the report shows each failing file, then the passing ones, at the console's width", {
  findings <- report_of(report_rows)
  expected <- c(
    "RTF brace check of 4 files: 2 passed, 2 failed",
    stray_lines_80(),
    paste(failed_mark(), "tlf/absent.rtf: cannot be opened"),
    "    likely cause: there is no such file",
    paste(passed_mark(), "tlf/ok.rtf: complete, 3 lines"),
    paste(passed_mark(), "tlf/one-line.rtf: complete, 1 line")
  )
  withr::local_options(width = 80)
  expect_identical(format(findings), expected)
  expect_identical(printed(findings), expected)
  utils::capture.output(shown <- withVisible(print(findings)))
  expect_identical(shown, list(value = findings, visible = FALSE))
  # Written to a file, the report reads as printed.
  report <- withr::local_tempfile(fileext = ".txt")
  writeLines(format(findings), report)
  expect_identical(readLines(report), expected)
  # One file.
  expect_identical(printed(findings[2, ]), c("RTF brace check of 1 file: 1 passed, 0 failed",
                                              paste(passed_mark(), "tlf/one-line.rtf: complete, 1 line")))
  # One line per file, in the order of the table.
  expect_identical(format(findings, style = "lines"), c(
    paste(passed_mark(), "tlf/ok.rtf: complete, 3 lines"), paste(passed_mark(), "tlf/one-line.rtf: complete, 1 line"),
    stray_lines_80()[1], paste(failed_mark(), "tlf/absent.rtf: cannot be opened")
  ))
})

test_that("the report and the assertion's message are wrapped to the width asked for", {
  findings <- report_of(report_rows["stray"])
  narrow <- c(
    paste(failed_mark(), "tlf/stray.rtf:2:4: stray closing brace, found at line 2,"),
    "    column 5",
    "    likely cause: the outer group closes here, before the",
    "    rest of the file, with no group opened inside it: a '}'",
    "    too many, or a '{' lost, before this one",
    "    {\\b x}}",
    "         ^",
    "    found at line 2, column 5:",
    "    {\\b x}}",
    "          ^"
  )
  wide <- c(
    stray_lines_80()[1],
    paste("    likely cause: the outer group closes here, before the rest of the file, with no group opened inside",
          "it: a '}' too"),
    "    many, or a '{' lost, before this one",
    stray_lines_80()[4:8]
  )
  heading <- "RTF brace check of 1 file: 0 passed, 1 failed"
  withr::local_options(width = 80)
  expect_identical(printed(findings, width = 60), c(heading, narrow))
  expect_identical(format(findings, width = 120), c(heading, wide))
  withr::local_options(width = 60)
  expect_identical(printed(findings), c(heading, narrow))
  # The assertion's message: a line for each file, wrapped alike.
  expect_identical(quillmark:::failing_message(findings, "warn"),
                   paste(c("1 of 1 RTF file failed the brace check:", narrow[1:2]), collapse = "\n"))
  expect_identical(quillmark:::failing_message(findings, "warn", label = "`outputs`", width = 120),
                   paste(c("1 of 1 RTF file in `outputs` failed the brace check:", stray_lines_80()[1]),
                         collapse = "\n"))
})

test_that("every line of the report fits a narrow width where the excerpt marks a byte shown in hex", {
  # Each file's excerpt marks a byte that shows as <hh>: a byte-order mark
  # before the opening characters, a UTF-8 letter in a file of a code page,
  # a control byte before a brace left open.
  long <- strrep("x", 200)
  files <- c(
    local_rtf(as.raw(c(0xef, 0xbb, 0xbf)), rtf_head, "}"),
    local_rtf(rtf_head, "\\ansi ", long, " caf", as.raw(c(0xc3, 0xa9)), " ", long, "}"),
    local_rtf(rtf_head, " ", long, as.raw(1:3), "{", as.raw(1:3), long)
  )
  findings <- rtf_bracket_findings(files)
  for (width in c(10, 11, 15, 20, 33, 80)) {
    lines <- format(findings, width = width)
    expect_lte(max(nchar(lines, "width")), width, label = paste("the widest line at width", width))
  }
  # Where the width leaves no room for the cut signs, the marked byte stands alone.
  expect_identical(quillmark:::fitted_excerpt_lines("abc<c3>def", 4L, 10L), c("    <c3>", "    ^"))
  expect_identical(quillmark:::fitted_excerpt_lines(paste0(strrep("a", 30), "<ef>", strrep("b", 30)), 31L, 20L),
                   c("    ...aaa<ef>bbb...", "          ^"))
})

test_that("the report shows the first n failing and passing files and says how many more", {
  failing <- lapply(sprintf("f%02d.rtf", 1:12), function(path) {
    list(path = path, status = 1L, cause = "there is no such file")
  })
  passing <- lapply(sprintf("p%02d.rtf", 1:12), function(path) {
    list(path = path, status = 0L, line = 1, column = 7, lines = 2)
  })
  findings <- report_of(c(failing, passing))
  failing_lines <- function(i) {
    c(sprintf("%s f%02d.rtf: cannot be opened", failed_mark(), i), "    likely cause: there is no such file")
  }
  passing_lines <- function(i) sprintf("%s p%02d.rtf: complete, 2 lines", passed_mark(), i)
  heading <- "RTF brace check of 24 files: 12 passed, 12 failed"
  withr::local_options(width = 80)
  expect_identical(printed(findings), c(
    heading, unlist(lapply(1:10, failing_lines)),
    "... and 2 more failing files; print(n = Inf) shows them all.",
    passing_lines(1:10),
    "... and 2 more passing files; print(n = Inf) shows them all."
  ))
  expect_identical(printed(findings, n = 11), c(
    heading, unlist(lapply(1:11, failing_lines)),
    "... and 1 more failing file; print(n = Inf) shows them all.",
    passing_lines(1:11),
    "... and 1 more passing file; print(n = Inf) shows them all."
  ))
  expect_identical(printed(findings, n = Inf), c(heading, unlist(lapply(1:12, failing_lines)), passing_lines(1:12)))
  expect_identical(format(findings, n = 12), format(findings, n = Inf))
  # The assertion names every file that fits in R's limit.
  message <- quillmark:::failing_message(report_of(failing[1:11]), "warn")
  expect_identical(message, paste(c("11 of 11 RTF files failed the brace check:",
                                    sprintf("%s f%02d.rtf: cannot be opened", failed_mark(), 1:11)), collapse = "\n"))
})

test_that("a subset of the columns shows what it holds", {
  findings <- report_of(report_rows[c("stray", "ok")])
  withr::local_options(width = 80)
  # Without the meaning, the status gives it; a meaning of the table's own stands.
  expect_identical(printed(findings[, c("path", "status", "line", "column")]), c(
    "RTF brace check of 2 files: 1 passed, 1 failed",
    paste(failed_mark(), "tlf/stray.rtf:2:5: stray closing brace"),
    paste(passed_mark(), "tlf/ok.rtf: complete")
  ))
  # A path column made NA, of any type, shows as NA.
  unnamed <- findings[, c("path", "status")]
  unnamed$path <- NA
  expect_identical(printed(unnamed)[2:3], paste(c(failed_mark(), passed_mark()), c("NA: stray closing brace",
                                                                                  "NA: complete")))
  relabelled <- findings[, c("path", "status", "meaning")]
  relabelled$meaning[1] <- "a '}' with nothing open"
  expect_identical(printed(relabelled), c(
    "RTF brace check of 2 files: 1 passed, 1 failed",
    paste(failed_mark(), "tlf/stray.rtf: a '}' with nothing open"),
    paste(passed_mark(), "tlf/ok.rtf: complete")
  ))
  # The cause without its place or excerpt, and the excerpt without a cause.
  expect_identical(printed(findings[1, c("path", "status", "cause")]), c(
    "RTF brace check of 1 file: 0 passed, 1 failed",
    paste(failed_mark(), "tlf/stray.rtf: stray closing brace"),
    "    likely cause: the outer group closes here, before the rest of the file, with",
    "    no group opened inside it: a '}' too many, or a '{' lost, before this one"
  ))
  expect_identical(printed(findings[1, c("path", "status", "line", "column", "excerpt", "excerpt_at")]), c(
    "RTF brace check of 1 file: 0 passed, 1 failed",
    paste(failed_mark(), "tlf/stray.rtf:2:5: stray closing brace"),
    stray_lines_80()[7:8]
  ))
  # Without a path or a status it is a data frame.
  plain <- findings[, c("status", "line")]
  expect_identical(printed(plain), utils::capture.output(print(data.frame(status = c(4L, 0L), line = c(2, 3)))))
  expect_identical(format(plain), format(data.frame(status = c(4L, 0L), line = c(2, 3))))
})

test_that("the report's n and width must be whole numbers of at least 1", {
  findings <- report_of(report_rows["ok"])
  expect_error(format(findings, n = 0), "^`n` must be a whole number of at least 1, or Inf, not 0\\.$")
  expect_error(print(findings, n = 2.5), "^`n` must be a whole number of at least 1, or Inf, not 2.5\\.$")
  expect_error(print(findings, n = "all"), "^`n` must be a whole number of at least 1, or Inf, not a character")
  expect_error(format(findings, width = NA), "^`width` must be a whole number of at least 1, or Inf, not NA\\.$")
  expect_error(format(findings, width = c(60, 80)), "not a numeric vector of length 2\\.$")
  expect_error(print(findings, style = NA), "^`style` must be \"report\" or \"lines\", not NA\\.$")
})
