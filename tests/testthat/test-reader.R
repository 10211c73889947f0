# After its check, a file is opened once and read through one reader that
# keeps the blocks it read: every rule reads its bytes there, so that the
# blocks that several rules need come from the file once.

test_that("the reader gives the file's bytes at any offset, across blocks and past those it keeps", {
  local_block_size(64)
  bytes <- as.raw(sample(0:255, 64 * 20 + 17, replace = TRUE))
  path <- withr::local_tempfile(fileext = ".rtf")
  writeBin(bytes, path)
  con <- file(path, "rb")
  withr::defer(close(con))
  reader <- quillmark:::new_reader(con)
  expect_equal(reader$size, length(bytes))
  slice <- function(from, count) bytes[seq.int(from + 1, length.out = max(0, min(count, length(bytes) - from)))]
  # Each: from, count. Within a block, a whole block, across two and many,
  # to the end and past it, nothing, and then back to the first blocks,
  # which the reader no longer keeps.
  cases <- list(c(0, 10), c(64, 64), c(60, 10), c(1, 64 * 12), c(64 * 20, 100), c(64 * 20 + 16, 5), c(5000, 10),
                c(100, 0), c(3, 1), c(0, 64 * 21), c(64 * 19 + 3, 64 * 2))
  for (case in cases) {
    expect_identical(quillmark:::read_bytes(reader, case[1], case[2]), slice(case[1], case[2]),
                     label = paste(case, collapse = " "))
  }
  # A block kept is not read again; one let go is.
  reads <- reader$reads
  quillmark:::read_bytes(reader, 64 * 19, 10)
  expect_identical(reader$reads, reads)
  quillmark:::read_bytes(reader, 0, 10)
  expect_identical(reader$reads, reads + 1)
  # Nothing is read past the size the file had when it was opened.
  cat(strrep("x", 200), file = path, append = TRUE)
  expect_identical(quillmark:::read_bytes(reader, 64 * 21, 10), raw())
  expect_identical(quillmark:::read_bytes(reader, 64 * 20, 100), slice(64 * 20, 100))
  # A file that has shrunk since it was opened gives the bytes it still
  # holds, and nothing past them.
  # (The connection may keep the first few KB it read when opened.)
  bytes <- as.raw(sample(0:255, 64 * 200, replace = TRUE))
  writeBin(bytes, path)
  again <- file(path, "rb")
  withr::defer(close(again))
  reader <- quillmark:::new_reader(again)
  writeBin(bytes[seq_len(64 * 100 + 5)], path)
  expect_identical(quillmark:::read_bytes(reader, 64 * 150, 10), raw())
  expect_identical(quillmark:::read_bytes(reader, 64 * 99 + 60, 10), bytes[64 * 99 + 61:69])
})

test_that("a failing file of eight blocks is opened once after its check, and each block read once", {
  local_block_size(4096)
  row <- "\\trowd\\cellx2000\\cellx4000\n{\\pard\\intbl Mean (SD)\\cell}{\\pard\\intbl 12.3 (4.5)\\cell}\\row\n"
  rows <- rep(row, ceiling(7.5 * 4096 / nchar(row)))
  head <- "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\n{\\pard Table 1\\par}\n"
  body <- function(rows) paste(rows, collapse = "")
  lost <- function(k) replace(rows, k, sub("\\cell}", "\\cell", row, fixed = TRUE))
  typed <- function(k) replace(rows, k, sub("Mean", "Mean {", row, fixed = TRUE))
  stray <- function(k) replace(rows, k, sub("Mean", "Mean }", row, fixed = TRUE))
  word <- function(k) replace(rows, k, sub("Mean", "N\\A", row, fixed = TRUE))
  n <- length(rows)
  # Each: the text, the status the check gives.
  cases <- list(
    "a '}' lost near the start" = list(paste0(head, body(lost(3)), "}\n"), 5L),
    "a '}' lost in the middle" = list(paste0(head, body(lost(n %/% 2)), "}\n"), 5L),
    "a '{' typed near the end" = list(paste0(head, body(typed(n - 2)), "}\n"), 5L),
    "a '}' typed in the middle" = list(paste0(head, body(stray(n %/% 2)), "}\n"), 4L),
    "a '}' typed near the start" = list(paste0(head, body(stray(2)), "}\n"), 4L),
    "cut short" = list(paste0(head, body(rows)), 5L),
    "passing, with a typed word" = list(paste0(head, body(word(n %/% 2)), "}\n"), 0L)
  )
  # Each reader that the findings open, kept as it ends.
  seen <- new.env()
  keep <- bquote(assign("readers", c(get("readers", .(seen)), list(returnValue())), .(seen)))
  suppressMessages(trace("new_reader", exit = keep, print = FALSE, where = asNamespace("quillmark")))
  withr::defer(suppressMessages(untrace("new_reader", where = asNamespace("quillmark"))))
  for (name in names(cases)) {
    path <- local_rtf(cases[[name]][[1]])
    expect_gt(file.size(path), 7 * 4096)
    expect_lte(file.size(path), 8 * 4096)
    seen$readers <- list()
    findings <- rtf_bracket_findings(path)
    expect_identical(findings$status, cases[[name]][[2]], label = name)
    expect_false(is.na(if (findings$status == 0L) findings$warning else findings$cause), label = name)
    expect_length(seen$readers, 1L)
    expect_identical(seen$readers[[1]]$reads, 8, label = name)
  }
})
