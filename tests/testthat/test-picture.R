# The picture of a file's depths: what it draws (the markup's kinds at
# their depths, and the marks), not its pixels.

# A table of `rows` rows, each a group of its own, in lines of their own.
row_markup <- "{\\trowd\\cellx2000\\cellx4000{\\pard\\intbl Age\\cell}{\\pard\\intbl 42\\cell}\\row}"
picture_rows <- function(rows) rep(row_markup, rows)
picture_head <- "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Times;}}"

# The depths at which `kind` stands before `line`, and from `from` on.
depths_around <- function(picture, kind, line, from = line) {
  points <- picture$points[picture$points$kind == kind, ]
  list(before = sort(unique(points$depth[points$x < line])), after = sort(unique(points$depth[points$x >= from])))
}

draw <- function(findings, ...) {
  grDevices::pdf(NULL)
  withr::defer(grDevices::dev.off())
  plot(findings, ...)
}

test_that("a '}' lost from a row steps every later row a level deeper, with the cause and the end marked", {
  rows <- picture_rows(60)
  rows[25] <- sub("Age\\cell}", "Age\\cell", rows[25], fixed = TRUE)
  # A backslash typed before a word is no markup of the writer's.
  rows[40] <- sub("42", "42 \\\\cell", rows[40], fixed = TRUE)
  # A font set for a text is no entry of the font table.
  rows[45] <- sub("42", "{\\f1 42}", rows[45], fixed = TRUE)
  findings <- rtf_bracket_findings(local_rtf(paste(c(picture_head, rows, "}"), collapse = "\n")))
  expect_identical(findings$status, 5L)
  picture <- draw(findings)
  expect_s3_class(picture, "quillmark_picture")
  expect_identical(picture$axis, "line")
  expect_identical(sort(unique(picture$points$kind)), c("cells", "font table entries", "paragraphs", "rows"))
  # Row 25 stands on line 26: the rows after it a level deeper.
  expect_identical(depths_around(picture, "rows", 27), list(before = 2, after = 3))
  expect_identical(depths_around(picture, "cells", 26, 27), list(before = 3, after = 4))
  expect_identical(unique(picture$points$depth[picture$points$kind == "font table entries"]), 3)
  marks <- picture$marks
  expect_identical(marks$what, c("cause", "end"))
  expect_identical(marks$x, c(findings$cause_line, 62))
  expect_identical(marks$depth, c(NA, 1))
  expect_identical(marks$label[2], "the end: 1 brace left open")
  # Each row: \trowd, two \cell and two \pard; the \cellx are none of them.
  expect_equal(nrow(picture$points), 60 * 5 + 2)
})

test_that("a stray '}' marks where the outer group closed and where the count fell below it", {
  rows <- picture_rows(30)
  rows[10] <- sub("Age", "Age}", rows[10], fixed = TRUE)
  findings <- rtf_bracket_findings(local_rtf(paste(c(picture_head, rows, "}"), collapse = "\n")))
  expect_identical(findings$status, 4L)
  marks <- draw(findings)$marks
  expect_identical(marks$what, c("cause", "outer_close", "stray_close"))
  expect_identical(marks$x[2:3], c(11, 32))
  expect_identical(marks$depth[2:3], c(0, 0))
  expect_identical(depths_around(draw(findings), "rows", 12), list(before = 2, after = 1))
})

test_that("a file on one line is drawn by byte, its marks at their columns", {
  rows <- picture_rows(40)
  rows[30] <- sub("Age\\cell}", "Age\\cell", rows[30], fixed = TRUE)
  text <- paste0(picture_head, paste(rows, collapse = ""), "}")
  findings <- rtf_bracket_findings(local_rtf(text))
  picture <- draw(findings)
  expect_identical(picture$axis, "byte")
  expect_identical(picture$marks$x, c(findings$cause_column, nchar(text)))
  row_starts <- gregexpr("{\\trowd", text, fixed = TRUE)[[1]] + 1
  expect_identical(picture$points$x[picture$points$kind == "rows"], as.numeric(row_starts))
  expect_identical(depths_around(picture, "rows", row_starts[31]), list(before = 2, after = 3))
})

test_that("the stretch where no place stands out is marked from its first place to its last", {
  cause <- sprintf(quillmark:::unclear_said, "line 3, column 4", "line 19, column 1")
  expect_identical(quillmark:::unclear_stretch(cause), c(3, 4, 19, 1))
  for (other in list(NA_character_, "a '}' is most likely missing here", paste(cause, "and more"))) {
    expect_null(quillmark:::unclear_stretch(other), label = other)
  }
  row <- data.frame(path = "t.rtf", status = 5L, line = 1, column = 1, cause = cause, cause_line = 19,
                    cause_column = 1, console = "1 was never closed", stringsAsFactors = FALSE)
  marks <- quillmark:::picture_marks(row, NULL)
  expect_identical(marks$what, c("stretch", "end"))
  expect_identical(c(marks$line[1], marks$to_line[1]), c(3, 19))
  # Drawn as a band from its first line to its last.
  picture <- structure(list(path = "t.rtf", status = 5L, axis = "line", lines = 20, size = 400,
                            points = data.frame(x = c(2, 10, 19), depth = c(2, 2, 3), kind = "rows"),
                            marks = quillmark:::picture_marks_on(marks, "line", list(lines = 20, size = 400))),
                       class = "quillmark_picture")
  expect_identical(picture$marks$to, c(19, 20))
  grDevices::pdf(NULL)
  withr::defer(grDevices::dev.off())
  expect_identical(quillmark:::draw_picture(picture), picture)
})

test_that("a file that passed is drawn with a mark at each text warning", {
  rows <- picture_rows(20)
  rows[5] <- sub("Age", "N\\A", rows[5], fixed = TRUE)
  rows[15] <- sub("42", "C:\\data\\adsl.sas7bdat", rows[15], fixed = TRUE)
  findings <- rtf_bracket_findings(local_rtf(paste(c(picture_head, rows, "}"), collapse = "\n")))
  expect_identical(findings$warnings, 2)
  marks <- draw(findings)$marks
  expect_identical(marks$what, c("warning", "warning"))
  expect_identical(marks$x, c(6, 16))
  expect_identical(unique(draw(findings)$points$depth[draw(findings)$points$kind == "rows"]), 2)
})

test_that("a file with none of the markup drawn, or nesting too deep, still draws", {
  empty <- draw(rtf_bracket_findings(local_rtf("{\\rtf1 }")))
  expect_identical(nrow(empty$points), 0L)
  expect_identical(nrow(empty$marks), 0L)
  deep <- draw(rtf_bracket_findings(local_rtf(paste0("{\\rtf1\n", strrep("{\\pard x", 1000), strrep("}", 1001)))))
  expect_identical(deep$status, 3L)
  expect_identical(range(deep$points$depth), c(2, 1001))
})

test_that("a file of many blocks is drawn from a bounded sample that holds the marked blocks", {
  skip_under_memory_tool()
  local_block_size(1024)
  rows <- picture_rows(3000)
  rows[1234] <- sub("Age\\cell}", "Age\\cell", rows[1234], fixed = TRUE)
  # Escaped braces and a run of backslashes, some across the edges of blocks.
  rows[seq(7, 3000, by = 37)] <- sub("Age", "A\\{g\\}e \\\\\\\\", rows[seq(7, 3000, by = 37)], fixed = TRUE)
  findings <- rtf_bracket_findings(local_rtf(paste(c(picture_head, rows, "}"), collapse = "\n")))
  picture <- draw(findings)
  expect_gt(picture$blocks, 50)
  expect_lte(length(picture$sampled), quillmark:::picture_blocks)
  expect_true(all(picture$sampled %in% picture$drawn))
  expect_lt(sum(picture$points$kind == "rows"), 3000 * 0.4)
  # The blocks of the cause and of the end are drawn, with the markup around each.
  near <- function(line) any(abs(picture$points$x - line) < 3)
  expect_true(near(findings$cause_line))
  expect_true(near(3002))
  expect_identical(depths_around(picture, "rows", 1236), list(before = 2, after = 3))
})

test_that("a block's braces are counted as they are followed, across backslash runs and block edges", {
  withr::local_seed(32)
  pieces <- c("{", "}", "\\", "\\\\", "a", "\\{", "\\}", "\n")
  for (k in 1:200) {
    block <- charToRaw(paste(sample(pieces, sample(1:40, 1), replace = TRUE), collapse = ""))
    for (carry in c(FALSE, TRUE)) {
      braces <- quillmark:::block_braces(block, list(offset = 0, depth = 0, carry = carry))
      followed <- if (nrow(braces) > 0L) braces$depth[nrow(braces)] else 0
      expect_identical(quillmark:::brace_balance(block, carry), as.integer(followed),
                       label = paste(rawToChar(block), carry))
    }
  }
})

test_that("the file to draw is chosen as asked, and what cannot be drawn says why", {
  clean <- local_rtf(paste(c(picture_head, picture_rows(3), "}"), collapse = "\n"))
  warned <- local_rtf(paste(c(picture_head, sub("Age", "N\\A", picture_rows(3), fixed = TRUE), "}"), collapse = "\n"))
  lost <- local_rtf(paste(c(picture_head, sub("Age\\cell}", "Age\\cell", picture_rows(3), fixed = TRUE)),
                          collapse = "\n"))
  missing <- file.path(withr::local_tempdir(), "gone.rtf")
  findings <- rtf_bracket_findings(c(missing, clean, warned, lost))
  expect_identical(draw(findings)$path, lost)
  expect_identical(draw(findings[1:3, ])$path, warned)
  expect_identical(draw(findings, file = 2)$path, clean)
  expect_identical(draw(findings, file = warned)$path, warned)
  expect_error(draw(findings, file = 1), "gone.rtf cannot be opened, so it has no depths to draw", fixed = TRUE)
  for (file in list(0, 5, 2.5, NA, c(1, 2), "other.rtf", TRUE)) {
    expect_error(draw(findings, file = file), "`file` must be a row number of `x`, from 1 to 4, or one of its paths",
                 fixed = TRUE)
  }
  expect_error(quillmark:::picture_row(data.frame(path = "x"), NULL), "`x` must be a table of findings")
  unlink(clean)
  dir.create(clean)
  expect_error(draw(findings, file = 2), "can no longer be read as a regular file", fixed = TRUE)
})

test_that("a named pipe in the place of a checked file is not read for its picture", {
  skip_on_os("windows")
  path <- local_rtf(paste(c(picture_head, picture_rows(3), "}"), collapse = "\n"))
  findings <- rtf_bracket_findings(path)
  unlink(path)
  stopifnot(system2("mkfifo", path) == 0L)
  expect_error(draw(findings), "can no longer be read", fixed = TRUE)
})
