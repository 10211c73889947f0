# One arbiter between the rules of the likely cause: every rule proposes
# places, a repair that would not balance the file drops out, and of the
# rest the one whose repair leaves the writer's markup most regular wins.

# The status, cause and place of `bytes` as a file.
arbiter_cause_of <- function(bytes) {
  path <- withr::local_tempfile(fileext = ".rtf")
  writeBin(bytes, path)
  findings <- rtf_bracket_findings(path, warnings = FALSE)
  list(status = findings$status, cause = findings$cause,
       place = c(line = findings$cause_line, column = findings$cause_column))
}

test_that("a brace lost or doubled between a table's first rows is found there, not where the markup first shifts", {
  # The depth of the rows' markup first stands out inside the first row
  # (line 3, column 58); repairing there would move that row's own markup.
  bytes <- cell_group_bytes()
  row_end <- grepRaw("{1 (2.1)}\\cell\\row}", bytes, fixed = TRUE) + nchar("{1 (2.1)}\\cell\\row}") - 1L
  second_row <- row_end + 2L
  expect_identical(rawToChar(bytes[c(row_end, second_row)]), "}{")
  cases <- list(
    list("the first row's last '}' lost", bytes[-row_end], "^a '\\}' is most likely missing here", c(3, 62)),
    list("the first row's last '}' doubled", append(bytes, bytes[row_end], after = row_end),
         "^this '\\}' is most likely one too many", c(3, 63)),
    list("the second row's '{' lost", bytes[-second_row], "^a '\\{' is most likely missing here", c(4, 1))
  )
  # In one block, and in blocks of 64 bytes, where the pairs of markup that
  # straddle a place end blocks after it.
  for (block in c(2^20, 64)) {
    local_block_size(block)
    for (case in cases) {
      label <- paste(case[[1]], block)
      cause <- arbiter_cause_of(case[[2]])
      expect_match(cause$cause, case[[3]], label = label)
      expect_identical(unname(cause$place), case[[4]], label = label)
    }
  }
})

test_that("a typed brace and a shift of the markup are weighed on the same file", {
  # Paragraphs in a header sit a level deeper than the body's, so that the
  # body looks shifted from the header's end (line 2, column 91) on.
  paragraphs <- function(row, typed = FALSE, lost = FALSE) {
    rows <- sprintf("{\\pard\\ql Row %d: Mild events\\par}", 1:60)
    if (typed) rows[row] <- sprintf("{\\pard\\ql Row %d: Mild} events\\par}", row)
    if (lost) rows[row] <- sprintf("\\pard\\ql Row %d: Mild events\\par}", row)
    charToRaw(paste0(paste(c("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}",
                             paste0("{\\header ", strrep("{\\pard\\ql\\b Table 14.1\\par}", 3), "}"), rows, "}"),
                           collapse = "\n"), "\n"))
  }
  for (row in c(10L, 50L)) {
    # A '}' typed into a paragraph: the sign at it outweighs the header.
    typed <- arbiter_cause_of(paragraphs(row, typed = TRUE))
    expect_match(typed$cause, "^a '\\}' in the text closes its group early", label = row)
    expect_identical(unname(typed$place), c(row + 2, nchar(sprintf("{\\pard\\ql Row %d: Mild}", row))), label = row)
    # The paragraph's '{' lost instead: no sign, and the repair at the
    # header's end leaves the markup as regular as the one before the
    # paragraph; read against the paragraph before it, its '{' is named.
    lost <- arbiter_cause_of(paragraphs(row, lost = TRUE))
    expect_match(lost$cause, "^a '\\{' is most likely missing here: from here to where the outer group closes",
                 label = row)
    expect_identical(unname(lost$place), c(row + 2, 1), label = row)
  }
})

# A proposal as the rules make them, at `offset` on `line`.
proposal_at <- function(offset, line, evidence, regular = NA_real_, cause = paste("at line", line)) {
  place <- list(offset = offset, line = line, column = 1, byte = as.raw(0x7d),
                near = list(left = raw(), brace = as.raw(0x7d), right = raw(), left_cut = FALSE, right_cut = FALSE))
  c(quillmark:::proposal(place, cause, evidence), list(regular = regular))
}

test_that("the arbiter keeps the repairs that balance, weighs them, and says where no place is clearly best", {
  no_probes <- data.frame(offset = numeric(), regular = numeric())
  # Each case: the proposals, the stretch that balances, and the cause.
  cases <- list(
    list("the most regular repair wins", list(proposal_at(100, 3, "shift", 5), proposal_at(900, 20, "shift", 40)),
         c(0, Inf), "at line 20"),
    list("a strong sign outweighs a shift a little more regular",
         list(proposal_at(100, 3, "strong", 30), proposal_at(900, 20, "shift", 40)), c(0, Inf), "at line 3"),
    list("a repair that does not balance drops out",
         list(proposal_at(100, 3, "shift", 5), proposal_at(900, 20, "shift", 40)), c(0, 500), "at line 3"),
    list("where none balances, all are weighed",
         list(proposal_at(100, 3, "shift", 5), proposal_at(900, 20, "shift", 40)), c(2000, Inf), "at line 20"),
    list("a tie where the measure is silent goes to the first rule",
         list(proposal_at(100, 3, "shift", 0), proposal_at(900, 20, "structure", 0)), c(0, Inf), "at line 3"),
    list("a repair that leaves the markup less regular loses to the structure's place",
         list(proposal_at(100, 3, "shift", -5), proposal_at(900, 20, "structure", 0)), c(0, Inf), "at line 20"),
    list("a tie within one gap names the first",
         list(proposal_at(100, 3, "shift", 9), proposal_at(120, 4, "structure", 9)), c(0, Inf), "at line 3"),
    list("a tie far apart names the stretch",
         list(proposal_at(900, 20, "medium", 5), proposal_at(100, 3, "shift", 9)), c(0, Inf),
         "no place stands out: the fault most likely lies between line 3, column 1 and line 20, column 1")
  )
  for (case in cases) {
    cause <- quillmark:::arbitrate(case[[2]], case[[3]], no_probes)
    expect_identical(cause$cause, case[[4]], label = case[[1]])
  }
  # The measures of the rules' places come from the shift scan's probes.
  probed <- data.frame(offset = c(100, 900), regular = c(50, 2))
  cause <- quillmark:::arbitrate(list(proposal_at(900, 20, "medium"), proposal_at(100, 3, "structure")), c(0, Inf),
                                 probed)
  expect_identical(cause$cause, "at line 3")
  # With no proposal there is no cause to give.
  expect_null(quillmark:::arbitrate(list(), c(0, Inf), no_probes))
})

test_that("the regularity measure drops the waiting pairs of a place kept again, and ends with no block held", {
  # A reading that ends before any block leaves the measure as it was.
  empty <- quillmark:::regularity_scan(1)
  expect_identical(quillmark:::regularity_done(empty), empty)
  # Two kinds met before a place kept under tag 5 wait for their next
  # piece; the same place kept again in the next block replaces it, so
  # the pairs of the first no longer wait, and only the new one's do.
  reg <- quillmark:::regularity_block(empty, kind = c(1, 2), depth = c(1, 1), keep = 1L, tag = 5)
  expect_true(1L %in% reg$waiting$keep)
  reg <- quillmark:::regularity_block(reg, kind = 3, depth = 2, keep = 1L, tag = 5)
  expect_false(1L %in% reg$waiting$keep)
  expect_true(2L %in% reg$waiting$keep)
})
