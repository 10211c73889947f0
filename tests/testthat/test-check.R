for (case in check_cases) {
  test_that(paste("check:", case[[1]]), {
    path <- do.call(local_rtf, as.list(case[[2]]))
    run <- console_of(check_rtf_brackets(path))
    expect_identical(run$text, case[[3]])
    expect_identical(unname(run$value), case[[4]])
  })
}

h <- rtf_head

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

# Reads go by blocks of 128 KiB from the start of the file: put the
# interesting bytes on either side of the first edge, at offset 131072.
test_that("positions and escapes hold across read blocks", {
  block <- 131072
  filler <- function(n) strrep("a", n)
  # The brace is the first byte of the second block.
  first_byte <- local_rtf(h, filler(block - 6), "}")
  expect_identical(console_of(check_rtf_brackets(first_byte))$text,
                   paste0(complete_at(1, block + 1), line_count(1)))
  # An odd backslash run split across the blocks escapes the brace after it.
  split_odd <- local_rtf(h, filler(block - 8), "\\\\\\{}")
  expect_identical(console_of(check_rtf_brackets(split_odd))$text,
                   paste0(complete_at(1, block + 3), line_count(1)))
  # An even run split the same way escapes nothing.
  split_even <- local_rtf(h, filler(block - 7), "\\\\{}")
  expect_identical(console_of(check_rtf_brackets(split_even))$text,
                   paste0(never_closed(1, 1), line_count(1)))
  # A line feed as the last byte of a block starts the next line.
  newline_at_end <- local_rtf(h, filler(block - 7), "\n}")
  expect_identical(console_of(check_rtf_brackets(newline_at_end))$text,
                   paste0(complete_at(2, 1), line_count(2)))
  # Many blocks, with lines that cross them.
  long <- local_rtf(h, strrep(paste0(filler(99990), "\n"), 7), "  }")
  expect_identical(console_of(check_rtf_brackets(long))$text,
                   paste0(complete_at(8, 3), line_count(8)))
})

# A brace still open when its block is done is found again then, going back
# from the block's last brace, and its place is worked out from the start of
# the block for the first half and from the end for the second; its line feed
# may stand in its chunk, in an earlier chunk or in an earlier block.
test_that("braces open at the end of a read block keep their places", {
  filler <- function(n) strrep("a", n)
  cases <- list(
    list("line feed in the brace's chunk", c(h, filler(100000), "\nab{", filler(60000)), 2, 3),
    list("line feed in an earlier chunk", c(h, filler(70000), "\n", filler(30000), "{", filler(60000)), 2, 30001),
    list("line feed in an earlier block", c(h, "\n", filler(200000), "{", filler(10)), 2, 200001),
    list("first half of the block", c(h, filler(1000), "\n", filler(9), "{", filler(200000)), 2, 10),
    list("with text and a closed group after it", c(h, "\n", filler(5), "{", filler(1000), "{}", filler(200000)), 2, 6),
    list("under many closed groups", c(h, filler(100), "\n", filler(5), "{", strrep("{\\b x}", 30000)), 2, 6),
    list("under many braces a chunk, some escaped", c(h, "\n", filler(5), "{", strrep("{}\\{{\\}}", 40000)), 2, 6)
  )
  for (case in cases) {
    path <- do.call(local_rtf, as.list(case[[2]]))
    run <- console_of(check_rtf_brackets(path))
    expect_identical(run$text, paste0(never_closed(1, 1), never_closed(case[[3]], case[[4]]), line_count(2)),
                     label = case[[1]])
  }
})

test_that("the bundled examples give their documented findings", {
  example <- function(name) system.file("extdata", name, package = "quillmark")
  files <- example(c("report-table.rtf", "unclosed-group.rtf", "stray-brace.rtf"))
  run <- console_of(check_rtf_brackets(files))
  expect_identical(run$text, paste0(
    heading(files[1]), complete_at(16, 1), line_count(17),
    heading(files[2]), never_closed(1, 1), never_closed(4, 1), line_count(7),
    heading(files[3]), complete_at(4, 13), stray_at(5, 1)
  ))
  expect_identical(run$value, stats::setNames(c(0L, 6L, 4L), files))
})
