# Each case: a name, the file's whole content (its pieces joined), the exact
# console text and the status.
h <- rtf_head
cases <- list(
  list("outer group closes at once", c(h, "}"), paste0(complete_at(1, 7), line_count(1)), 0L),
  list("final line feed counts a line", c(h, "}\n"), paste0(complete_at(1, 7), line_count(2)), 0L),
  list("opening characters alone", h, paste0(never_closed(1, 1), line_count(1)), 5L),
  list("inner brace left open", c(h, "{"),
       paste0(never_closed(1, 1), never_closed(1, 7), line_count(1)), 6L),
  list("inner group closed, outer open", c(h, "{}"), paste0(never_closed(1, 1), line_count(1)), 5L),
  list("stray brace after completion", c(h, "}}"), paste0(complete_at(1, 7), stray_at(1, 8)), 4L),
  list("new group after completion left open", c(h, "}{"),
       paste0(complete_at(1, 7), never_closed(1, 8), line_count(1)), 6L),
  list("completion is reported once", c(h, "}{}"), paste0(complete_at(1, 7), line_count(1)), 0L),
  list("brace on a later line", c(h, "\n}"), paste0(complete_at(2, 1), line_count(2)), 0L),
  list("carriage return is an ordinary byte", c(h, "\r\n}"), paste0(complete_at(2, 1), line_count(2)), 0L),
  list("NUL, 0xFF and tab take a column each", list(h, as.raw(c(0x00, 0xff, 0x09)), "}"),
       paste0(complete_at(1, 10), line_count(1)), 0L),
  list("another digit after the opening characters", c(h, "2}"), paste0(complete_at(1, 8), line_count(1)), 0L),
  list("positions on several lines",
       c(h, "\\ansi\n{\\b bold}\n  {\\i open\n\n}\n}x{"),
       paste0(complete_at(6, 1), never_closed(6, 3), line_count(6)), 6L),
  list("never-closed braces outermost first",
       c(h, "\n {\n  {\n   {"),
       paste0(never_closed(1, 1), never_closed(2, 2), never_closed(3, 3), never_closed(4, 4), line_count(4)), 6L),
  list("stray brace on a later line stops the scan", c(h, "}\n\n   }\n{{{"),
       paste0(complete_at(1, 7), stray_at(3, 4)), 4L)
)

bad_openings <- list(
  list("empty file", ""),
  list("too short", "{\\rtf"),
  list("other version digit", "{\\rtf2}"),
  list("upper case", "{\\RTF1}"),
  list("leading blank", " {\\rtf1}"),
  list("leading line feed", "\n{\\rtf1}"),
  list("byte-order mark", list(as.raw(c(0xef, 0xbb, 0xbf)), "{\\rtf1}"))
)
for (case in bad_openings) {
  cases[[length(cases) + 1L]] <- list(paste("opening check:", case[[1]]), case[[2]], bad_opening, 2L)
}

escapes <- list(
  list("backslash escapes a brace", c(h, "\\{}"), paste0(complete_at(1, 9), line_count(1)), 0L),
  list("escaped closing brace", c(h, "\\}}"), paste0(complete_at(1, 9), line_count(1)), 0L),
  list("odd run of three escapes", c(h, "\\\\\\{}"), paste0(complete_at(1, 11), line_count(1)), 0L),
  list("even run of four does not", c(h, "\\\\\\\\{}}"), paste0(complete_at(1, 13), line_count(1)), 0L),
  list("escaped brace then a counted one", c(h, "\\{{}}"), paste0(complete_at(1, 11), line_count(1)), 0L),
  list("line feed ends a pending escape", c(h, "\\\n{}"), paste0(never_closed(1, 1), line_count(2)), 5L),
  list("valid path with escaped backslashes", c(h, " {\\b C:\\\\temp\\\\}}"),
       paste0(complete_at(1, 23), line_count(1)), 0L),
  list("escaped backslash escapes nothing", c(h, "\\\\{}"), paste0(never_closed(1, 1), line_count(1)), 5L)
)
cases <- c(cases, escapes)

for (case in cases) {
  test_that(paste("check:", case[[1]]), {
    path <- do.call(local_rtf, as.list(case[[2]]))
    run <- console_of(check_rtf_brackets(path))
    expect_identical(run$text, case[[3]])
    expect_identical(unname(run$value), case[[4]])
  })
}

test_that("at most 999 braces can be open at once", {
  deepest <- local_rtf(h, strrep("{", 998), strrep("}", 999))
  run <- console_of(check_rtf_brackets(deepest))
  expect_identical(run$text, paste0(complete_at(1, 6 + 998 + 999), line_count(1)))
  expect_identical(unname(run$value), 0L)

  one_more <- local_rtf(h, strrep("{", 999), strrep("}", 1000), "\n\n")
  run <- console_of(check_rtf_brackets(one_more))
  expect_identical(run$text, too_deep)
  expect_identical(unname(run$value), 3L)
})

test_that("the depth limit counts open braces, not braces seen", {
  pairs <- local_rtf(h, strrep("{}", 5000), "}")
  expect_identical(console_of(check_rtf_brackets(pairs))$text, paste0(complete_at(1, 6 + 10001), line_count(1)))

  escaped_at_limit <- local_rtf(h, strrep("{", 998), "\\{", strrep("}", 999))
  run <- console_of(check_rtf_brackets(escaped_at_limit))
  expect_identical(unname(run$value), 0L)

  after_completion <- local_rtf(h, "}", strrep("{", 1000))
  run <- console_of(check_rtf_brackets(after_completion))
  expect_identical(run$text, paste0(complete_at(1, 7), too_deep))
  expect_identical(unname(run$value), 3L)
})

test_that("a path that cannot be opened gives status 1 and its name", {
  missing <- file.path(tempdir(), "no-such-file.rtf")
  run <- console_of(check_rtf_brackets(missing))
  expect_identical(run$text, cannot_open(missing))
  expect_identical(unname(run$value), 1L)
})

test_that("an empty path vector reaches the routine as a null array and fails cleanly", {
  run <- console_of(raw_check(character(0), status = integer(1)))
  expect_identical(run$text, cannot_open(""))
  expect_identical(run$value$status, 1L)
})

test_that("the raw routine reads path[1] only and writes the status", {
  path <- local_rtf(h, "}")
  run <- console_of(raw_check(c(path, "ignored"), status = 99L))
  expect_identical(run$text, paste0(complete_at(1, 7), line_count(1)))
  expect_identical(run$value$status, 0L)
  expect_identical(run$value[[1]], c(path, "ignored"))
})

# After the opening characters, reads go by blocks of 64 KiB: put the
# interesting bytes on either side of the first edge, at offset 6 + 65536.
test_that("positions and escapes hold across read blocks", {
  block <- 65536
  filler <- function(n) strrep("a", n)
  # The brace is the first byte of the second block.
  first_byte <- local_rtf(h, filler(block), "}")
  expect_identical(console_of(check_rtf_brackets(first_byte))$text,
                   paste0(complete_at(1, block + 7), line_count(1)))
  # An odd backslash run split across the blocks escapes the brace after it.
  split_odd <- local_rtf(h, filler(block - 2), "\\\\\\{}")
  expect_identical(console_of(check_rtf_brackets(split_odd))$text,
                   paste0(complete_at(1, block + 9), line_count(1)))
  # An even run split the same way escapes nothing.
  split_even <- local_rtf(h, filler(block - 1), "\\\\{}")
  expect_identical(console_of(check_rtf_brackets(split_even))$text,
                   paste0(never_closed(1, 1), line_count(1)))
  # A line feed as the last byte of a block starts the next line.
  newline_at_end <- local_rtf(h, filler(block - 1), "\n}")
  expect_identical(console_of(check_rtf_brackets(newline_at_end))$text,
                   paste0(complete_at(2, 1), line_count(2)))
  # Many blocks, with lines that cross them.
  long <- local_rtf(h, strrep(paste0(filler(99990), "\n"), 7), "  }")
  expect_identical(console_of(check_rtf_brackets(long))$text,
                   paste0(complete_at(8, 3), line_count(8)))
})

test_that("the bundled examples give their documented findings", {
  example <- function(name) system.file("extdata", name, package = "quillmark")
  files <- example(c("report-table.rtf", "unclosed-group.rtf", "stray-brace.rtf"))
  run <- console_of(check_rtf_brackets(files))
  expect_identical(run$text, paste0(
    complete_at(16, 1), line_count(17),
    never_closed(1, 1), never_closed(4, 1), line_count(7),
    complete_at(4, 13), stray_at(5, 1)
  ))
  expect_identical(run$value, stats::setNames(c(0L, 6L, 4L), files))
})
