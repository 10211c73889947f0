# A brace of a writer's repeated groups read against the group like its own
# before it: for a stray '}', back from where the outer group closed early;
# for braces left open, forward from the last group opened in the outer
# group. The writer puts each row in a group, and each cell's text in one,
# with cell groups in a page header that a sign of typed text can mistake.

repeat_row <- function(id, age) {
  paste0("{\n\\trowd\n\\trqc \\cellx2000 \\cellx4000 \\cellx6000 \\pard\\intbl\\ql{", id, "}\\cell\n",
         "\\pard\\intbl\\ql{", age, "}\\cell\n\\pard\\intbl\\ql{Nausea}\\cell\n\\row\n}\n")
}
repeat_head <- paste0("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\n{\\header\n{\n\\trowd\n\\trqc \\cellx2000 ",
                      "\\cellx4000 \\cellx6000 \\pard\\intbl\\ql{\\fs24 {Subject}}\\cell\n\\pard\\intbl\\ql{\\fs24 ",
                      "{Age/Sex}}\\cell\n\\pard\\intbl\\ql{\\fs24 {Term}}\\cell\n\\row\n}\n}\n")
repeat_rows <- vapply(1:6, function(i) repeat_row(paste0("01-70", i), paste0(60 + i, "/F")), "")

# The text of the rows with `from` replaced by `to` in row `k`, and the
# line and column of the `nth` byte of `marker` in it.
repeat_case <- function(k, from, to, marker, nth) {
  rows <- replace(repeat_rows, k, sub(from, to, repeat_rows[k], fixed = TRUE))
  text <- paste0(repeat_head, paste(rows, collapse = ""), "}\n")
  at <- regexpr(marker, text, fixed = TRUE) + nth - 1L
  feeds <- gregexpr("\n", substr(text, 1L, at - 1L), fixed = TRUE)[[1L]]
  feeds <- feeds[feeds > 0L]
  list(text = text, place = c(length(feeds) + 1, at - max(c(0L, feeds))))
}

# Each of `cases` (its label, then repeat_case()'s row, text replaced and
# its replacement, the cause expected, and the marker and byte of the
# fault) fails with `status`, its cause and its place.
expect_repeat_causes <- function(cases, status) {
  for (case in cases) {
    made <- repeat_case(case[[2]], case[[3]], case[[4]], case[[6]], case[[7]])
    path <- withr::local_tempfile(fileext = ".rtf")
    writeBin(charToRaw(made$text), path)
    found <- rtf_bracket_findings(path)
    testthat::expect_identical(found$status, status, label = case[[1]])
    testthat::expect_match(found$cause, case[[5]], label = case[[1]])
    testthat::expect_identical(c(found$cause_line, found$cause_column), made$place, label = case[[1]])
  }
}

test_that("a group that closed early is read against the group like it before it", {
  shallower <- "from here to where the outer group closes, at line [0-9]+, column 1, the markup stands a level"
  lost <- paste0("^a '\\{' is most likely missing here: ", shallower)
  extra <- paste0("^this '\\}' is most likely one too many: ", shallower)
  # A sign of typed text at the brace the group like it finds one too many
  # says how it came there.
  typed <- "^a '\\}' in the text closes its group early"
  # Each: the row, what is replaced there and by what, the cause, and the
  # marker whose `nth` byte the fault is.
  cases <- list(
    list("a '}' doubled after a cell's text, cells after it", 4, "64/F}", "64/F}}", extra, "64/F}}", 6),
    list("a cell's '{' lost, a blank left", 4, "{64/F}", " 64/F}", lost, "ql 64", 4),
    list("a cell's '{' lost, its text run on into the word", 4, "{64/F}", "Fatigue}", lost, "qlFatigue", 3),
    list("a cell's first '{' lost", 4, "{01-704}", " 01-704}", lost, " 01-704}", 2),
    list("a '}' typed into a cell's text", 4, "64/F}", "64/F} kg}", typed, "kg}", 3),
    list("a '}' typed inside a cell's text", 4, "64/F}", "6}4/F}", typed, "6}4", 2)
  )
  expect_repeat_causes(cases, 4L)
})

test_that("a group that closed early is not read against one that differs from it, or none", {
  # Each: the row, what is replaced there and by what.
  cases <- list(
    # A '}' doubled right before the one that closes the outer group looks
    # as a table does whose own '{' was lost: the two are not told apart.
    list("a '}' doubled after the last row", 6, "\\row\n}", "\\row\n}}"),
    list("the first row, with no row before it", 1, "61/F}", "61/F}}"),
    list("a row whose words differ before the fault", 4, "\\pard\\intbl\\ql{64/F}", "\\pard\\intbl\\qc\\b{64/F}}")
  )
  for (case in cases) {
    found <- rtf_bracket_findings(local_rtf(repeat_case(case[[2]], case[[3]], case[[4]], "x", 1)$text))
    expect_identical(found$status, 4L, label = case[[1]])
    expect_no_match(found$cause, "the markup stands a level shallower than the same markup before", label = case[[1]])
  }
  # The font table's own '{' lost: its grammar tells, and the entries
  # before its '}' are not rows.
  path <- local_rtf("{\\rtf1\\ansi\\deff0\n\\fonttbl{\\f0\\froman Georgia;}{\\f1\\froman Times;}}\n",
                    paste(repeat_rows, collapse = ""), "}\n")
  found <- rtf_bracket_findings(path)
  expect_identical(found$status, 4L)
  expect_match(found$cause, "'\\fonttbl' begins a group of its own", fixed = TRUE)
})

test_that("a group left open is read against the group like it before it", {
  # Where the markup's depth shifts from the same gap on, the shift names it.
  goes_on <- paste("^a '\\}' is most likely missing here: (the group opened at .+ goes on here, where the group",
                   "like it opened at .+ closes after the same markup|from line [0-9]+ on, .+ one level deeper",
                   "than before)$")
  deeper <- "^this '\\{' is most likely one too many: from here, the markup .+ of the group like it opened at"
  # Each: the row, what is replaced there and by what, the cause, and the
  # marker whose `nth` byte the fault is.
  cases <- list(
    list("a row's '}' lost", 4, "\\row\n}", "\\row\n", goes_on, "\\row\n\n{", 5),
    list("a cell's '}' lost", 4, "64/F}", "64/F", goes_on, "64/F\\cell", 5),
    # A '{' doubled before text is one typed there: the sign of typed text
    # names it.
    list("a cell's '{' doubled", 4, "{64/F}", "{{64/F}", "^a '\\{' in the text opens a group", "{{64", 2),
    list("a row's '{' doubled", 4, "{\n\\trowd", "{\n{\\trowd", deeper, "{\\trowd", 1)
  )
  expect_repeat_causes(cases, 5L)
  # The last row's '}' lost: nothing after it tells it from the file's last '}'.
  found <- rtf_bracket_findings(local_rtf(repeat_case(6, "\\row\n}", "\\row\n", "x", 1)$text))
  expect_identical(found$status, 5L)
  expect_no_match(found$cause, "the group like it")
})
