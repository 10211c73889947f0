# A brace of the writer's own markup lost or doubled: the cause stands where
# the depth of the writer's repeated markup shifts by one for good.

# Each fault's cause: where the markup's depth shifts, where a table of the
# head runs on, or where a group parts from the group like it before it.
shift_kinds <- c(
  lost_close = paste0("^a '\\}' is most likely missing here: (from line [0-9]+ on, .+ one level deeper than before$|",
                      "(what follows is no entry|an entry) of the '\\\\(fonttbl|stylesheet|colortbl)'|",
                      "the group opened at .+ goes on here, where the group like it opened at .+ closes after the ",
                      "same markup$)"),
  lost_open = paste0("^a '\\{' is most likely missing here: (from line [0-9]+ on, .+ one level shallower than before$|",
                     "this entry of the '\\\\(fonttbl|stylesheet)' opened at .+ has none of its own|",
                     "'\\\\[a-z]+' begins a group of its own|",
                     "from here to where the outer group closes, at .+, the markup stands a level shallower than the ",
                     "same markup before the '\\}' at .+$)"),
  extra_close = paste0("^this '\\}' is most likely one too many(, as where a '\\}' is doubled: from line [0-9]+ on, ",
                       ".+ one level shallower than before$|: it closes the '\\\\(fonttbl|stylesheet)' opened at ",
                       ".+ before its entries end$|: from here to where the outer group closes, at .+, the markup ",
                       "stands a level shallower than the same markup before the '\\}' at .+$)")
)

# The line and column of the byte at `at` in `bytes`.
byte_position <- function(bytes, at) {
  feeds <- which(bytes[seq_len(at - 1L)] == as.raw(10L))
  c(line = length(feeds) + 1, column = at - if (length(feeds) > 0L) feeds[length(feeds)] else 0)
}

# `bytes` with a brace of `marker` deleted ("lost_close", "lost_open") or
# doubled ("extra_close"), and where the cause should stand: the byte now in
# the lost brace's place, or the second of the two. `nth` counts the
# marker's braces of that kind, from its end where negative.
with_fault <- function(bytes, marker, nth, fault) {
  brace <- if (fault == "lost_open") "{" else "}"
  braces <- which(strsplit(marker, "")[[1]] == brace)
  at <- grepRaw(marker, bytes, fixed = TRUE) + braces[if (nth > 0L) nth else length(braces) + 1L + nth] - 1L
  stopifnot(length(at) == 1L)
  if (fault == "extra_close") {
    list(bytes = c(bytes[seq_len(at)], bytes[at:length(bytes)]), at = at + 1L)
  } else {
    list(bytes = bytes[-at], at = at)
  }
}

shift_cause_of <- function(bytes) {
  path <- withr::local_tempfile(fileext = ".rtf")
  writeBin(bytes, path)
  findings <- rtf_bracket_findings(path)
  list(status = findings$status, cause = findings$cause, place = c(line = findings$cause_line,
                                                                   column = findings$cause_column))
}

test_that("a brace of a writer's markup lost or doubled is found where the markup's depth shifts", {
  shapes <- list(rtf = rtf_package_bytes, pandoc = pandoc_bytes, processor = processor_bytes,
                 processor_crlf = function() processor_bytes(eol = "\r\n"), cells = cell_group_bytes,
                 cells_one_line = function() cell_group_bytes(eol = ""))
  # Each case: the shape, the brace (the `nth` byte of a marker) and the fault.
  cases <- list(
    list("rtf", "Arial;}", -1L, "lost_close"), list("rtf", "\\line\\par}", -1L, "lost_close"),
    list("rtf", "}\n{\\pard\n\\trowd", 1L, "lost_open"), list("rtf", "Symbol;}", -1L, "extra_close"),
    list("rtf", "Source: ADAE.\\par}", -1L, "lost_close"), list("rtf", "Source: ADAE.\\par}", -1L, "extra_close"),
    list("pandoc", "subjects.\\par}", -1L, "lost_close"),
    list("pandoc", "Placebo\\par}\n\\cell}", -1L, "lost_close"),
    list("pandoc", "Class 4\\par}", -1L, "lost_close"), list("pandoc", "reported}.\\par}", -1L, "lost_close"),
    list("pandoc", "Source: ADAE.\\par}\n{", 1L, "lost_open"),
    list("pandoc", "1 (1.0)\\par}\n\\cell}\n{{", 1L, "lost_open"),
    list("pandoc", "Placebo\\par}\n\\cell}", -1L, "extra_close"),
    list("pandoc", "Source: ADAE.\\par}", -1L, "extra_close"),
    list("pandoc", "4 (4.0)\\par}\n\\cell}\n}", -2L, "extra_close"),
    list("processor", "Symbol;}", -1L, "lost_close"), list("processor", "Safety population}", -1L, "lost_close"),
    list("processor", "loch\n3}\\cell", -1L, "lost_close"), list("processor", "Symbol;}{", 1L, "lost_open"),
    list("processor", "Class 2}\\cell\\pard\\plain \\s20\\intbl\\qr{", -1L, "lost_open"),
    list("processor", "Arial;}", -1L, "extra_close"),
    list("processor_crlf", "loch\r\n3}\\cell", -1L, "lost_close"),
    list("processor_crlf", "Class 2}\\cell\\pard\\plain \\s20\\intbl\\qr{", -1L, "lost_open"),
    list("cells", "2.2)}\\cell\\row}", -1L, "lost_close"), list("cells", "Source: ADSL.\\par}", -1L, "lost_close"),
    list("cells", "\n{\\trowd\\cellx2000\\cellx4000 {Class 3}", 1L, "lost_open"),
    list("cells", "2.3)}\\cell\\row}", -1L, "extra_close"),
    list("cells_one_line", "2.2)}\\cell\\row}", -1L, "lost_close"),
    list("cells_one_line", "}{\\trowd\\cellx2000\\cellx4000 {Class 3}", 1L, "lost_open"),
    list("cells_one_line", "2.3)}\\cell\\row}", -1L, "extra_close")
  )
  for (case in cases) {
    label <- paste(case[[1]], case[[4]], encodeString(case[[2]]))
    bytes <- shapes[[case[[1]]]]()
    if (is.null(bytes)) next
    faulty <- with_fault(bytes, case[[2]], case[[3]], case[[4]])
    cause <- shift_cause_of(faulty$bytes)
    expect_match(cause$cause, shift_kinds[[case[[4]]]], label = label)
    expect_identical(cause$place, byte_position(faulty$bytes, faulty$at), label = label)
  }
})

test_that("the cause says which markup shifts, and from which line", {
  bytes <- cell_group_bytes()
  lost <- with_fault(bytes, "2.2)}\\cell\\row}", -1L, "lost_close")
  expect_identical(shift_cause_of(lost$bytes)$cause,
                   paste("a '}' is most likely missing here: from line 5 on, the table's rows sit one level deeper",
                         "than before"))
  path <- local_rtf(with_fault(processor_bytes(), "Symbol;}", -1L, "lost_close")$bytes)
  expect_match(rtf_bracket_findings(path)$cause, "an entry of the '\\fonttbl' opened at line 2, column 1 opens inside",
               fixed = TRUE)
  pandoc <- pandoc_bytes()
  skip_if(is.null(pandoc), "pandoc is missing")
  doubled <- with_fault(pandoc, "Source: ADAE.\\par}", -1L, "extra_close")
  expect_match(shift_cause_of(doubled$bytes)$cause, "on, the paragraphs sit one level shallower than before$")
  header <- with_fault(pandoc, "Placebo\\par}\n\\cell}", -1L, "lost_close")
  expect_match(shift_cause_of(header$bytes)$cause,
               "from line [0-9]+ on, the paragraphs sit one level deeper than before$")
  # Markup with no words of its own is named by its first control word.
  row <- with_fault(processor_bytes(), "Class 2}\\cell\\pard\\plain \\s20\\intbl\\qr{", -1L, "lost_open")
  expect_match(shift_cause_of(row$bytes)$cause,
               "from line 17 on, the writer's markup from \\\\rtlch on sits one level shallower")
})

test_that("a brace lost more than a block before the end, or in a table on one line, is found", {
  block <- 2^14
  local_block_size(block)
  rows <- 320L
  for (eol in c("\n", "")) {
    bytes <- cell_group_bytes(rows, eol)
    expect_gt(length(bytes), block)
    lost <- with_fault(bytes, "{9 (2.9)}\\cell\\row}", -1L, "lost_close")
    expect_gt(length(lost$bytes) - lost$at, block)
    cause <- shift_cause_of(lost$bytes)
    expect_match(cause$cause, shift_kinds[["lost_close"]], label = encodeString(eol))
    expect_identical(cause$place, byte_position(lost$bytes, lost$at), label = encodeString(eol))
    # Near the end, past the first block.
    late <- with_fault(bytes, sprintf("{%d (2.%d)}\\cell\\row}", rows - 5L, rows - 5L), -1L, "extra_close")
    expect_gt(late$at, block)
    cause <- shift_cause_of(late$bytes)
    expect_match(cause$cause, shift_kinds[["extra_close"]], label = encodeString(eol))
    expect_identical(cause$place, byte_position(late$bytes, late$at), label = encodeString(eol))
  }
})

test_that("of two lost braces, the first is named", {
  row <- "{\\trowd\\cellx2000 {\\pard\\intbl AE %d\\cell}{\\pard\\intbl 3 (2.1)\\cell}\\row}"
  for (faults in list(c(30L, 60L), c(30L, 400L), c(300L, 400L))) {
    rows <- sprintf(row, 1:500)
    rows[faults] <- sub("\\row}", "\\row", rows[faults], fixed = TRUE)
    bytes <- charToRaw(paste0(paste(c("{\\rtf1\\ansi", rows, "}"), collapse = "\n"), "\n"))
    cause <- shift_cause_of(bytes)
    expect_identical(cause$status, 6L)
    expect_match(cause$cause, shift_kinds[["lost_close"]])
    expect_identical(cause$place, c(line = faults[1] + 1, column = nchar(rows[faults[1]]) + 1), label = faults)
  }
})

test_that("an end that the writer writes is no cut copy, and a cut one still is", {
  # The last '}' of `\par }` lost: the file ends as the writer ends one.
  bytes <- processor_bytes()
  lost_last <- with_fault(bytes, "\\par }", -1L, "lost_close")
  cause <- shift_cause_of(lost_last$bytes)
  expect_identical(cause$cause, paste("the file ends here, after the writer's last markup, without the '}' that closes",
                                      "the group opened at line 1, column 1: that '}' is most likely missing"))
  expect_identical(cause$place, byte_position(lost_last$bytes, lost_last$at - 2L))
  # Cut in the middle of a row, of a word, and right after `\par` with
  # nothing after it.
  text <- rawToChar(bytes)
  for (cut in c(regexpr("Class 3", text, fixed = TRUE) + 3, regexpr("Symbol;}", text, fixed = TRUE) + 3,
                regexpr("\\cellx9638", text, fixed = TRUE) + 4,
                regexpr("\\par }", text, fixed = TRUE) + 3)) {
    cause <- shift_cause_of(bytes[seq_len(cut)])
    expect_match(cause$cause, paste("^the file ends here, inside the group opened at line [0-9]+, column [0-9]+:",
                                    "it may have been cut short$"), label = cut)
    expect_identical(cause$place, byte_position(bytes, cut), label = cut)
  }
  # A large table cut mid-row keeps its words, though its rows shift nowhere.
  skip_under_memory_tool()
  big <- cell_group_bytes(20000L)
  cut <- grepRaw("{Class 15000}", big, fixed = TRUE) + 5L
  expect_match(shift_cause_of(big[seq_len(cut)])$cause, "it may have been cut short$")
})

test_that("a lost brace on a line of its own, and a '}' too many between two groups, are found", {
  pandoc <- pandoc_bytes()
  # pandoc writes the '}' of a row's cells, and the '{' of a row, on lines of their own.
  cases <- list(list("Active\\par}\n\\cell}\n}", -1L, "lost_close"),
                list("4 (4.0)\\par}\n\\cell}\n}\n\\intbl\\row}\n{", -1L, "lost_open"))
  for (case in if (!is.null(pandoc)) cases) {
    faulty <- with_fault(pandoc, case[[1]], case[[2]], case[[3]])
    cause <- shift_cause_of(faulty$bytes)
    expect_match(cause$cause, shift_kinds[[case[[3]]]], label = case[[1]])
    expect_identical(cause$place, byte_position(faulty$bytes, faulty$at), label = case[[1]])
  }
  # A paragraph's '}' lost after the space that ends its last control word.
  spaced <- charToRaw(paste0(paste(c("{\\rtf1\\ansi", sprintf("{\\pard\\ql Paragraph %d.\\par }", 1:8), "}"),
                                   collapse = "\n"), "\n"))
  lost <- with_fault(spaced, "Paragraph 3.\\par }", -1L, "lost_close")
  cause <- shift_cause_of(lost$bytes)
  expect_match(cause$cause, shift_kinds[["lost_close"]])
  expect_identical(cause$place, byte_position(lost$bytes, lost$at))
  # Outputs joined into one, a '}' left between them.
  paragraphs <- sprintf("{\\pard\\ql Paragraph %d.\\par}", 1:8)
  joined <- charToRaw(paste0(paste(c("{\\rtf1\\ansi", paragraphs[1:4], "}", paragraphs[5:8], "}"), collapse = "\n"),
                             "\n"))
  cause <- shift_cause_of(joined)
  expect_match(cause$cause, shift_kinds[["extra_close"]])
  expect_identical(cause$place, c(line = 6, column = 1))
})

test_that("a gap that runs past a block and the bytes read after it is followed into the next", {
  skip_under_memory_tool()
  lead <- paste0(rtf_head, "\n", strrep("{\\pard\\ql {\\b x} y\\par}\n", 40))
  # A bold run whose '}' is lost after text that runs over a whole block:
  # the gap after \b ends two blocks on, past the bytes read after its own.
  bold <- charToRaw(paste0(lead, "{\\pard\\ql {\\b ", strrep("a", 2^21), " end}\\par}\n",
                           strrep("{\\pard\\ql {\\b x} y\\par}\n", 40), "}\n"))
  lost <- with_fault(bold, " end}\\par}", 1L, "lost_close")
  cause <- shift_cause_of(lost$bytes)
  expect_match(cause$cause, shift_kinds[["lost_close"]])
  expect_identical(cause$place, byte_position(lost$bytes, lost$at))
  # A paragraph's `\par` that ends its block, blanks and a line feed after it.
  head <- paste0(lead, "{\\pard\\ql ")
  fill <- strrep("a", 2^20 - nchar(head) - nchar("\\par"))
  edge <- charToRaw(paste0(head, fill, "\\par\n", strrep(" ", 300), strrep("{\\pard\\ql y\\par}\n", 40), "}\n"))
  cause <- shift_cause_of(edge)
  expect_match(cause$cause, shift_kinds[["lost_close"]])
  expect_identical(cause$place, c(line = 42, column = nchar("{\\pard\\ql ") + nchar(fill) + nchar("\\par") + 1))
})

test_that("with no markup read, no place stands out", {
  expect_null(quillmark:::shift_place(quillmark:::shift_scan(1L)$state))
})

test_that("a '}' typed into a run's text stays where its group closed early", {
  # The markup shifts after it too; the run's group closes at the typed '}',
  # and its text runs on to its own '}'.
  bytes <- processor_bytes()
  for (typed in c("Safety} population", "}Class 1")) {
    text <- sub(gsub("}", "", typed, fixed = TRUE), typed, rawToChar(bytes), fixed = TRUE)
    faulty <- charToRaw(text)
    cause <- shift_cause_of(faulty)
    expect_match(cause$cause, "^a '\\}' in the text closes its group early", label = typed)
    at <- grepRaw(typed, faulty, fixed = TRUE) + regexpr("}", typed, fixed = TRUE) - 1L
    expect_identical(cause$place, byte_position(faulty, at), label = typed)
  }
})

test_that("a stray brace's fault is looked for only before the outer group closed", {
  # A '{' lost on line 12 closes the outer group there; the section after
  # it nests paragraphs one level deeper than the ones after it, which is
  # no fault. The paragraph read against the one before it names its '{'.
  text <- paste0(rtf_head, "\n", strrep("{\\pard\\ql a\\par}\n", 10), "\\pard\\ql x\\par}\n{\\sect\n",
                 strrep("{\\pard\\ql b\\par}\n", 10), "}\n", strrep("{\\pard\\ql c\\par}\n", 10), "}\n")
  cause <- shift_cause_of(charToRaw(text))
  expect_identical(cause$status, 4L)
  expect_match(cause$cause, "^a '\\{' is most likely missing here: from here to where the outer group closes")
  expect_identical(cause$place, c(line = 12, column = 1))
})

test_that("a block that follows an odd run of backslashes begins with no control word", {
  # `\\par` across the block's edge: the edge's '\\' escapes the block's
  # first '\\', so "par" is text.
  place <- list(offset = 0, line = 1, last_feed = -1, depth = 1, carry = TRUE, feeds = integer(), before = raw(),
                after = raw())
  braces <- data.frame(at = integer(), offset = numeric(), kind = integer(), depth = numeric())
  step <- quillmark:::shift_scan(1L)
  for (carry in c(TRUE, FALSE)) {
    place$carry <- carry
    state <- step$step(step$state, charToRaw("\\par text \\b x"), braces, place)
    expect_identical(sum(state$counts), if (carry) 1L else 2L, label = carry)
  }
})

test_that("a '}' lost near the end of a large file is found from its end, one lost near its start from the whole", {
  skip_under_memory_tool()
  # A file of six blocks: its last four are read first.
  block <- 2^14
  local_block_size(block)
  rows <- 1410L
  for (eol in c("\n", "")) {
    bytes <- cell_group_bytes(rows, eol)
    expect_gt(length(bytes), 4 * block)
    expect_lt(length(bytes), 16 * block)
    for (row in c(rows - 10L, 50L)) {
      lost <- with_fault(bytes, sprintf("{%d (2.%d)}\\cell\\row}", row, row), -1L, "lost_close")
      label <- paste(encodeString(eol), row)
      # Within the last four blocks, or before them.
      expect_identical(length(lost$bytes) - lost$at < 4 * block, row > 50L, label = label)
      cause <- shift_cause_of(lost$bytes)
      expect_match(cause$cause, shift_kinds[["lost_close"]], label = label)
      expect_identical(cause$place, byte_position(lost$bytes, lost$at), label = label)
    }
  }
})

test_that("the readings from a file's end grow fourfold, and one that would leave out little reads the whole file", {
  skip_under_memory_tool()
  # A file of 16 to 20 blocks, a '}' lost near its start, and no place that
  # other rules propose: its last four blocks are read first, and then,
  # rather than its last 16, all of it, once.
  block <- 2^12
  local_block_size(block)
  lost <- with_fault(cell_group_bytes(980L), "{50 (2.50)}\\cell\\row}", -1L, "lost_close")
  size <- length(lost$bytes)
  expect_gt(size, 16 * block)
  expect_lte(size, 20 * block)
  seen <- new.env()
  seen$starts <- numeric()
  note <- bquote(assign("starts", c(get("starts", .(seen)), start), .(seen)))
  suppressMessages(trace("shift_from", note, print = FALSE, where = asNamespace("quillmark")))
  withr::defer(suppressMessages(untrace("shift_from", where = asNamespace("quillmark"))))
  con <- file(local_rtf(lost$bytes), "rb")
  withr::defer(close(con))
  lines <- length(grepRaw("\n", lost$bytes, fixed = TRUE, all = TRUE)) + 1
  shift <- shift_cause(new_reader(con), 1L, lines)
  expect_identical(seen$starts, c(size - 4 * block, 0))
  expect_identical(shift$cause$offset, lost$at - 1)
})

test_that("the markup that shifts is named by the word after the fault; \\f names the font table only after a '{'", {
  # A bold run's '}' lost on line 4, before the word of each case.
  named <- c(sect = "the sections sit", header = "the sections sit", footer = "the sections sit",
             page = "the sections sit", field = "the fields sit", fldrslt = "the fields sit",
             red0 = "the colour table's entries sit", trowd = "the table's rows sit", cell = "the table's cells sit",
             intbl = "the table's cells sit", plain = "the paragraphs sit",
             qc = "the writer's markup from \\qc on sits",
             f1 = "the writer's markup from \\f on sits", "\\{\\f1" = "the writer's markup from \\f on sits")
  for (word in names(named)) {
    after <- if (startsWith(word, "\\")) word else paste0("\\", word)
    rows <- sprintf("{\\b Item %d}%s x\\par", 1:8, after)
    rows[3] <- sub("}", "", rows[3], fixed = TRUE)
    cause <- shift_cause_of(charToRaw(paste0(paste(c("{\\rtf1\\ansi", rows, "}"), collapse = "\n"), "\n")))
    expect_identical(cause$cause, sprintf(paste("a '}' is most likely missing here: from line 4 on, %s one level",
                                                "deeper than before"), named[[word]]), label = word)
    # Where an escaped '{' ends the gap, the '}' goes before the escape.
    expect_identical(cause$place, c(line = 4, column = nchar("{\\b Item 3") + 1), label = word)
  }
})

test_that("a lost brace is found where it was the first byte of a block, and on either side of it", {
  block <- 2^14
  local_block_size(block)
  rows <- sprintf("{\\pard\\ql Paragraph %d.\\par}", 1:600)
  for (eol in c("\n", "")) {
    # The end of the row whose '}' is lost, moved by the first row's length.
    ends <- nchar("{\\rtf1\\ansi") + cumsum(nchar(rows) + nchar(eol))
    lost_row <- max(which(ends <= block - 10))
    for (shift in -2:2) {
      faulty <- rows
      faulty[1] <- sub("1.", paste0("1.", strrep("x", block + 1 + shift - ends[lost_row])), faulty[1], fixed = TRUE)
      faulty[lost_row] <- sub("\\par}$", "\\par", faulty[lost_row])
      bytes <- charToRaw(paste0(paste(c("{\\rtf1\\ansi", faulty, "}"), collapse = eol), "\n"))
      label <- paste(encodeString(eol), shift)
      at <- sum(nchar(c("{\\rtf1\\ansi", faulty[seq_len(lost_row)])) + nchar(eol)) - nchar(eol) + 1
      expect_identical(at - 1, block + shift, label = label)
      cause <- shift_cause_of(bytes)
      expect_match(cause$cause, shift_kinds[["lost_close"]], label = label)
      expect_identical(cause$place, byte_position(bytes, at), label = label)
    }
  }
})

test_that("a '}' lost in a row is named there, though paragraphs nested at the file's end shift too", {
  skip_under_memory_tool()
  # A '}' lost in row 50 of a file of six blocks; at its end, paragraphs
  # nested one level deeper (`nested`), then fields seen nowhere else
  # (`fields`). Read from the last four blocks alone, the nested
  # paragraphs shift. Row 50, left open, read against row 49 goes on past
  # its end, where the shift of the whole file stands too, and the two
  # outweigh the nested paragraphs.
  local_block_size(2^14)
  rows <- sprintf("{\\trowd\\cellx2000\\cellx4000 {Class %d}\\cell {%d (2.%d)}\\cell\\row}", 1:1410, 1:1410, 1:1410)
  rows[50] <- sub("\\cell\\row}", "\\cell\\row", rows[50], fixed = TRUE)
  row_place <- c(line = 52, column = nchar(rows[50]) + 1)
  # Each case: the nested paragraphs and the fields after them.
  cases <- list(c(3L, 0L), c(3L, 2L), c(2L, 2L), c(3L, 10L))
  for (case in cases) {
    end <- c(rep("{\\pard A\\par}", 3), rep("{{\\pard B\\par}}", case[[1]]),
             rep("{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}", case[[2]]))
    lines <- c("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}", "{\\pard\\b Table 2\\par}", rows, end, "}")
    cause <- shift_cause_of(charToRaw(paste0(paste(lines, collapse = "\n"), "\n")))
    label <- paste(case[[1]], "nested,", case[[2]], "fields")
    expect_match(cause$cause, shift_kinds[["lost_close"]], label = label)
    expect_identical(cause$place, row_place, label = label)
  }
})

test_that("one later word one level off is too few to name a shift; two are enough", {
  # The '}' of paragraph c lost: after it, paragraph d holds one word, then two.
  lead <- "{\\rtf1\\ansi\n{\\pard a\\par}\n{\\pard b\\par}\n{\\pard c\\par\n"
  # With one word, paragraph c read against paragraph b names its end.
  one <- shift_cause_of(charToRaw(paste0(lead, "{\\pard d}\n}\n")))
  expect_match(one$cause, "^a '\\}' is most likely missing here: the group opened at line 4, column 1 goes on here")
  expect_identical(one$place, c(line = 4, column = nchar("{\\pard c\\par") + 1))
  two <- shift_cause_of(charToRaw(paste0(lead, "{\\pard d\\par}\n}\n")))
  expect_identical(two$cause, paste("a '}' is most likely missing here: from line 5 on, the paragraphs sit one level",
                                    "deeper than before"))
  expect_identical(two$place, c(line = 4, column = nchar("{\\pard c\\par") + 1))
})

test_that("a '}' lost where the markup after it was met only once before is found by the repair's regularity", {
  # Rows as paragraphs of no group of their own, then two footnotes of one
  # shape; the first footnote's '}' lost leaves the second one level deeper.
  rows <- paste0("\\pard\\ql\\f1\\fs18 Row ", 1:4, "\\par\n", collapse = "")
  note <- function(text, close = "}") paste0("{\\pard\\fi0\\li0\\f2\\fs18\n", text, "\\par", close, "\n")
  lead <- paste0("{\\rtf1\\ansi\n", rows)
  lost <- shift_cause_of(charToRaw(paste0(lead, note("Dates are study days.", ""), note("Source: ADAE."), "}\n")))
  expect_match(lost$cause, shift_kinds[["lost_close"]])
  expect_identical(lost$place, c(line = 7, column = nchar("Dates are study days.\\par") + 1))
  # The same shapes with no brace lost, the file cut after the second
  # footnote's text: nothing shifts, and the copy is said cut short.
  cut <- shift_cause_of(charToRaw(paste0(lead, note("Dates are study days."), "{\\pard\\fi0\\li0\\f2\\fs18\nSource")))
  expect_match(cut$cause, "cut short")
})

test_that("a '}' doubled in a writer's last footnote is not put where its titles give way to its rows", {
  # The titles' paragraphs are groups and the rows' are not: a repair where
  # they meet makes the markup as regular as one at the fault.
  bytes <- rtf_package_bytes()
  skip_if(is.null(bytes), "the rtf package is not installed")
  faulty <- with_fault(bytes, "reported.\\par}", -1L, "extra_close")
  cause <- shift_cause_of(faulty$bytes)
  expect_identical(cause$status, 4L)
  # Either '}' of the two gives the same bytes.
  expected <- byte_position(faulty$bytes, faulty$at)
  expect_identical(cause$place[["line"]], expected[["line"]])
  expect_lte(abs(cause$place[["column"]] - expected[["column"]]), 1)
})

test_that("a gap that some markup favours and more of it parts is no place: a copy cut after a '}' names its end", {
  # The page header's paragraph sits a level deeper than the title's, so a
  # '}' put back before the header would bring those two to one depth; but
  # it would part the two sections' words, which stand at one depth.
  section <- "\\sectd\\pgwsxn12240\\pghsxn15840\\marglsxn1440\\margrsxn1440\\headery709\\footery709\n"
  para <- function(text) paste0("{\\pard\\f1\\fs18\\b ", text, "\\par}")
  text <- paste0("{\\rtf1\\ansi\n", section, para("Title"), "\n{\\header", para("Page"), "}\n", section,
                 para("Row 1"), "\n", para("Row 2"))
  cut <- shift_cause_of(charToRaw(text))
  expect_match(cut$cause, "most likely the file's last '\\}'$")
  expect_identical(cut$place, c(line = 7, column = nchar(para("Row 2"))))
})

test_that("the markup that shifts is named by the word that begins it", {
  named <- c(pard = "the paragraphs sit", cellx = "the table's cells sit", trowd = "the table's rows sit",
             fldinst = "the fields sit", red = "the colour table's entries sit", sectd = "the sections sit",
             f = "the font table's entries sit", fs = "the writer's markup from \\fs on sits")
  for (word in names(named)) {
    expect_identical(quillmark:::markup_in_words(word, opening = TRUE), named[[word]], label = word)
  }
  # A font's number that no group opens is the writer's markup, no table's entry.
  expect_identical(quillmark:::markup_in_words("f", opening = FALSE), "the writer's markup from \\f on sits")
})

test_that("the group of each word is the last one opened at its depth before it, found for every depth at once", {
  withr::local_seed(33)
  pieces <- c("{\\pard ", "{\\trowd ", "{\\f1 ", "{", "}", "}", "\\cell ", "x ", "\\par ")
  for (round in 1:20) {
    bytes <- charToRaw(paste(sample(pieces, 300, replace = TRUE), collapse = ""))
    place <- list(offset = 0, depth = sample(0:3, 1), carry = FALSE)
    braces <- block_braces(bytes, place)
    words <- shift_words(bytes, FALSE)
    before <- findInterval(words$at, braces$at)
    depth <- ifelse(before == 0L, place$depth, braces$depth[pmax(before, 1L)])
    names <- c(7, 8, 9, 10, numeric(shift_depth_span - 3))
    found <- group_names(names, braces, words, words$at, depth)
    # A walk back from each word to the last '{' that reached its depth.
    name_of <- function(open) {
      first <- match(braces$at[open] + 1L, words$at)
      if (is.na(first)) 0 else words$key[first] %/% 53
    }
    expected <- vapply(seq_along(words$at), function(i) {
      opens <- which(braces$kind == 1L & braces$at < words$at[i] & braces$depth == depth[i])
      if (length(opens) > 0L) name_of(max(opens)) else if (depth[i] >= 0) names[depth[i] + 1] else NA_real_
    }, 0)
    in_range <- depth >= 0
    expect_identical(found$group[in_range], expected[in_range], label = round)
    # What stays open at each depth is named for the next block.
    for (level in unique(braces$depth[braces$kind == 1L & braces$depth >= 0])) {
      last <- max(which(braces$kind == 1L & braces$depth == level))
      expect_identical(found$names[level + 1], name_of(last), label = paste(round, level))
    }
  }
})
