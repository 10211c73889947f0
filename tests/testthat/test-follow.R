# The R code follows a file's braces again after its check: block by block
# forward, and back from a place. Both must see the braces, depths, lines
# and columns that the routine saw, on any bytes and at any block edge.

block <- 2^20

test_that("the reader follows the braces the routine follows, on random bytes", {
  set.seed(20261225)
  # Bytes that matter, and some that do not, in runs.
  alphabet <- list("{", "}", "\\", "\\\\", "\n", "\r\n", "a", " ", "\\{", "\\}", as.raw(0), as.raw(0xff), "\\par ")
  for (round in 1:150) {
    pieces <- sample(alphabet, sample(1:60, 1L), replace = TRUE, prob = c(4, 4, 2, 1, 2, 1, 3, 2, 1, 1, 1, 1, 1))
    heads <- list(rtf_head, paste0(rtf_head, "{"), "{\\rtf", "")
    path <- do.call(local_rtf, c(sample(heads, 1L, prob = c(8, 2, 1, 1)), pieces))
    expect_identical(console_by_reader(path), console_by_routine(path), label = round)
  }
})

test_that("the reader follows the routine across a read block's edge", {
  skip_under_memory_tool()
  # What stands at the edge: a brace, a line feed, an escape whose
  # backslash ends the block, a run that spans it, or a brace right after.
  edges <- list("{}", "\n}", "\\}", "\\\\}", "}\n\\", "\\\\\\{x}", "{\n")
  for (edge in edges) {
    for (shift in -2:2) {
      fill <- strrep("a", block - nchar(rtf_head) - 1L + shift)
      path <- local_rtf(rtf_head, "{", fill, edge, "}\n}")
      expect_identical(console_by_reader(path), console_by_routine(path), label = paste(edge, shift))
    }
  }
  # A run of backslashes longer than a block, odd and even, before a brace,
  # that fills the second block whole.
  for (run in c(2 * block + 1, 2 * block + 2)) {
    path <- local_rtf(rtf_head, "\n", strrep("\\", run), "}}")
    expect_identical(console_by_reader(path), console_by_routine(path), label = run)
  }
})

test_that("reading back from a place sees the braces and lines that reading forward does", {
  skip_under_memory_tool()
  # Each block read back is checked against the same bytes read forward:
  # its braces that count, their depths, and its first line.
  forward_and_back <- function(path) {
    size <- file.size(path)
    con <- file(path, "rb")
    on.exit(close(con))
    reader <- quillmark:::new_reader(con)
    seen <- list(state = list(blocks = list()), step = function(state, block, braces, place) {
      state$blocks[[length(state$blocks) + 1L]] <- list(offset = braces$offset, depth = braces$depth)
      state$end <- list(depth = place$depth + sum(braces$kind), line = place$line + length(place$feeds))
      state
    })
    forward <- quillmark:::follow_blocks(reader, list(seen))[[1]]
    back <- list(state = list(offset = numeric(), depth = numeric(), lines = numeric(), feeds = numeric()),
                 step = function(state, block, braces, place) {
      state$offset <- c(braces$offset, state$offset)
      state$depth <- c(braces$depth, state$depth)
      state$first_lines <- c(place$line, state$first_lines)
      state$last_feed <- c(quillmark:::with_last_feed(reader, place)$last_feed, state$last_feed)
      state$feeds <- c(place$offset + place$feeds - 1, state$feeds)
      state
    })
    walked <- quillmark:::walk_back(reader, size, forward$end$depth, forward$end$line, back)
    bytes <- readBin(path, "raw", size)
    feeds <- which(bytes == as.raw(10L)) - 1
    starts <- seq(size - block, by = -block, length.out = length(walked$first_lines))
    starts <- rev(pmax(starts, 0))
    list(forward = list(offset = unlist(lapply(forward$blocks, `[[`, "offset")),
                        depth = unlist(lapply(forward$blocks, `[[`, "depth"))),
         back = walked[c("offset", "depth")],
         lines = list(walked$first_lines, vapply(starts, function(s) sum(feeds < s) + 1, 0)),
         last_feed = list(walked$last_feed, vapply(starts, function(s) max(c(-1, feeds[feeds < s])), 0)),
         feeds = list(walked$feeds, feeds))
  }
  shapes <- list(
    many_lines = list(rtf_head, "\n", strrep("{\\pard x\\par}\n", 200000), "}"),
    one_line = list(rtf_head, strrep("{\\b x}", 500000), "{"),
    # Lines longer than the bytes kept before a block.
    long_lines = list(rtf_head, "\n", strrep(paste0(strrep("x", 100000), "{}\n"), 30), "}"),
    # Runs of backslashes around the back-reading block's edges, which stand
    # a whole number of blocks before the end.
    runs = list(rtf_head, "{", strrep("a", 1000), strrep("\\", 5001), "}", strrep("x}\\\\}\\}", 3 * block / 7)),
    long_run = list(rtf_head, "{", strrep("\\", block + 3), "}", strrep("b", block - 1))
  )
  for (name in names(shapes)) {
    path <- do.call(local_rtf, shapes[[name]])
    seen <- forward_and_back(path)
    expect_identical(seen$back, seen$forward, label = name)
    expect_identical(seen$lines[[1]], seen$lines[[2]], label = name)
    expect_identical(seen$last_feed[[1]], seen$last_feed[[2]], label = name)
    expect_identical(seen$feeds[[1]], seen$feeds[[2]], label = name)
  }
})

test_that("a run of backslashes carried into a block escapes the brace it ends in, however long it is", {
  small <- 2^14
  local_block_size(small)
  # A '\' ends the first block; the run goes on for `run` more, then a '}'
  # that closes the outer group where the whole run is even, and text after
  # it, which a reader never shows. A run of `small` fills a block of its own.
  head <- paste0(rtf_head, " ", strrep("a", small - nchar(rtf_head) - 2L), "\\")
  for (run in c(1, 2, 3, 4, 63, 64, 65, 66, 200, 201, small - 1, small, small + 1)) {
    path <- local_rtf(head, strrep("\\", run), "} after\n")
    closes <- run %% 2 == 1
    for (quick in c(TRUE, FALSE)) {
      withr::local_options(quillmark.quick_scan = quick)
      found <- rtf_bracket_findings(path)
      label <- paste(run, quick)
      expect_identical(found$status, if (closes) 0L else 5L, label = label)
      expect_identical(c(found$warnings, found$warning_column), if (closes) c(1, small + run + 3) else c(0, NA),
                       label = label)
    }
  }
})

test_that("reading back from a file's end, a block that follows an odd run of backslashes begins escaped", {
  small <- 2^14
  local_block_size(small)
  # The last block begins with a '{' after a run of `run` backslashes: typed
  # text where the run is odd, a group that stays open where it is even.
  head <- "{\\rtf1 {\\pard Open "
  start <- "{ text {\\b y} "
  end <- " end\n}\n"
  last_block <- paste0(start, strrep("z", small - nchar(start) - nchar(end)), end)
  for (run in c(1, 2, 3, 4096, 4097, 4098)) {
    found <- rtf_bracket_findings(local_rtf(head, strrep("a", small), strrep("\\", run), last_block))
    odd <- run %% 2 == 1
    expect_identical(found$status, if (odd) 5L else 6L, label = run)
    expect_identical(c(found$cause_line, found$cause_column),
                     if (odd) c(2, 1) else c(1, nchar(head) + small + run + 1), label = run)
    expect_match(found$cause, if (odd) "^the file ends inside the group opened at line 1, column 1" else
      "^a '\\{' in the text opens a group", label = run)
  }
})
