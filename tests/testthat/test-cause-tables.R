# A brace lost or doubled in a table of the head: a table holds only its
# entries, and an entry holds no entry.

table_cause_of <- function(text) {
  path <- withr::local_tempfile(fileext = ".rtf")
  writeBin(charToRaw(paste(text, collapse = "")), path)
  findings <- rtf_bracket_findings(path, warnings = FALSE)
  list(status = findings$status, cause = findings$cause, place = c(findings$cause_line, findings$cause_column))
}

head_tail <- "\n{\\pard\\f0 Some text\\par}\n{\\pard\\f0 More text\\par}\n}\n"
colours <- "{\\colortbl;\\red0\\green0\\blue0;}"

test_that("a brace lost or doubled in a table of the head is found by what the table cannot hold", {
  cases <- list(
    list("the font table's '}' lost", c("{\\fonttbl{\\f0 Sans;}{\\f1 Arial;}\n", colours),
         "what follows is no entry of the '\\fonttbl' opened at line 2, column 1", c(2, 33)),
    list("a font's '}' lost", c("{\\fonttbl{\\f0 Sans;{\\f1 Arial;}}\n", colours),
         "an entry of the '\\fonttbl' opened at line 2, column 1 opens inside the one before it", c(2, 20)),
    list("a '{' doubled before a font", c("{\\fonttbl{{\\f0 Sans;}{\\f1 Arial;}}\n", colours),
         "this '{' is most likely one too many: it opens no entry of the '\\fonttbl'", c(2, 10)),
    list("the colour table's '}' lost",
         c("{\\fonttbl{\\f0 Sans;}}\n{\\colortbl;\\red0\\green0\\blue0;",
           "\\cmaindarkone\\red9\\green9\\blue9;\n\\widowctrl"),
         "what follows is no entry of the '\\colortbl' opened at line 3, column 1", c(3, 63)),
    list("a style's '}' lost", c("{\\fonttbl{\\f0 Sans;}}\n{\\stylesheet{\\s0\\ql Normal;{\\s15\\ql caption;}}\n",
                                colours),
         "an entry of the '\\stylesheet' opened at line 3, column 1 opens inside the one before it", c(3, 28)),
    list("the style sheet's '}' lost, its first style without a number",
         c("{\\fonttbl{\\f0 Sans;}}\n{\\stylesheet{\\ql\\f0 Normal;}{\\s15\\ql caption;}\n", colours),
         "what follows is no entry of the '\\stylesheet' opened at line 3, column 1", c(3, 47)),
    list("a style's '}' lost before a destination",
         c("{\\fonttbl{\\f0 Sans;}}\n{\\stylesheet{\\s0\\ql Normal;}",
           "{\\*\\cs10 Default;{\\s15\\ql caption;}}\n", colours),
         "an entry of the '\\stylesheet' opened at line 3, column 1", c(3, 46))
  )
  for (case in cases) {
    found <- table_cause_of(c("{\\rtf1\\deff0\n", case[[2]], head_tail))
    expect_identical(found$status, 5L, label = case[[1]])
    expect_match(found$cause, case[[3]], fixed = !startsWith(case[[3]], "^"), label = case[[1]])
    expect_identical(found$place, case[[4]], label = case[[1]])
  }
})

test_that("a table of the head that holds only its entries is never blamed", {
  # The colour table's '}' lost before markup that opens no group: its words tell.
  found <- table_cause_of("{\\rtf1\\deff0\n{\\colortbl;\\red0\\green0\\blue0;\n\\widowctrl\\pard Text\\par\n}\n")
  expect_identical(found$status, 5L)
  expect_match(found$cause, "what follows is no entry of the '\\colortbl'", fixed = TRUE)
  expect_identical(found$place, c(2, 31))
  # A table of one font whose '}' is lost, and nothing after it that says where.
  found <- table_cause_of("{\\rtf1\\deff0\n{\\fonttbl\\f0\\fswiss Sans;\n\\pard Text\\par\n}\n")
  expect_identical(found$status, 5L)
  expect_no_match(found$cause, "fonttbl")
  # One font written without a group of its own, and a '}' lost from the
  # body: the table holds nothing it cannot, and the cause is in the body.
  found <- table_cause_of(c("{\\rtf1\\deff0\n{\\fonttbl\\f0\\fswiss Sans;}\n", colours, "\n{\\pard A\\par}\n",
                            "{\\pard B\\par\n{\\pard C\\par}\n}\n"))
  expect_identical(found$status, 5L)
  expect_no_match(found$cause, "fonttbl|colortbl", fixed = FALSE)
})

test_that("a table of the head that closes before its entries end lost a '{' there, or has a '}' too many", {
  fonts <- function(...) c("{\\rtf1\\deff0\n{\\fonttbl", ..., "\n{\\f3\\froman Times;}}", head_tail)
  cases <- list(
    list("the first font's '{' lost", fonts("\n\\f1\\fswiss Sans;}"),
         "^a '\\{' is most likely missing here: this entry of the '\\\\fonttbl' opened at line 2, column 1", c(3, 1)),
    list("a later font's '{' lost", fonts("{\\f1\\fswiss Sans;}\n\\f2\\fmodern Mono;}"),
         "has none of its own, so that its '\\}' closes the table early", c(3, 1)),
    list("a '}' doubled after a font", fonts("{\\f1\\fswiss Sans;}}\n{\\f2\\fmodern Mono;}"),
         "^this '\\}' is most likely one too many: it closes the '\\\\fonttbl' opened at line 2, column 1", c(2, 28)),
    list("a later font's '{' lost, the table's '}' after it", fonts("{\\f1\\fswiss Sans;}\\f2\\fmodern Mono;}}"),
         "this entry of the '\\\\fonttbl' opened at line 2, column 1 has none of its own", c(2, 28)),
    list("the font table's own '{' lost", c("{\\rtf1\\deff0\n\\fonttbl{\\f1 Sans;}}\n", colours, head_tail),
         "^a '\\{' is most likely missing here: '\\\\fonttbl' begins a group of its own, and stands after no '\\{'",
         c(2, 1)),
    list("the footer's '{' lost", c("{\\rtf1\\deff0\n{\\fonttbl{\\f1 Sans;}}\n\\footer {\\pard 1\\par}}",
                                   head_tail), "'\\\\footer' begins a group of its own", c(3, 1)),
    list("a style's '{' lost", c("{\\rtf1\\deff0\n{\\fonttbl{\\f1 Sans;}}\n{\\stylesheet{\\s0 Normal;}\\s15 caption;}",
                                "{\\s16 x;}}", head_tail),
         "this entry of the '\\\\stylesheet' opened at line 3, column 1", c(3, 26))
  )
  for (case in cases) {
    found <- table_cause_of(case[[2]])
    expect_identical(found$status, 4L, label = case[[1]])
    expect_match(found$cause, case[[3]], label = case[[1]])
    expect_identical(found$place, case[[4]], label = case[[1]])
  }
  # A destination after the style sheet is none of its entries.
  found <- table_cause_of(c("{\\rtf1\\deff0\n{\\fonttbl{\\f1 Sans;}}\n{\\stylesheet{\\s0 Normal;}}",
                            "{\\*\\generator Writer;}\n{\\pard A\\par}}\n{\\pard B\\par}\n}\n"))
  expect_identical(found$status, 4L)
  expect_no_match(found$cause, "stylesheet")
  # A word of the head typed as text, after an escaped backslash, begins no group.
  found <- table_cause_of(c("{\\rtf1\\deff0\n{\\fonttbl{\\f1 Sans;}}\n{\\pard Kept in C:\\\\header\\\\t.txt\\par}\n",
                            "{\\pard A\\par}}\n{\\pard B\\par}\n}\n"))
  expect_identical(found$status, 4L)
  expect_no_match(found$cause, "begins a group")
  # A table of one font, written without a group of its own, closes where
  # it should: the next group is no entry.
  found <- table_cause_of(c("{\\rtf1\\deff0\n{\\fonttbl\\f0\\fswiss Sans;}\n", colours, "\n{\\pard A\\par}}\n",
                            "{\\pard B\\par}\n}\n"))
  expect_identical(found$status, 4L)
  expect_no_match(found$cause, "fonttbl")
  # Runs of text in groups of their own that begin with a font's word, right
  # after the font table, and a '}' typed into one: a run is no font, which
  # ends with the ';' after its name.
  found <- table_cause_of(c("{\\rtf1\\deff0\n{\\fonttbl{\\f0 Sans;}}\n",
                            "\\pard{\\f0\\fs18 Nervous} system}\\par\n\\pard{\\f0\\fs18 Other}\\par\n}\n"))
  expect_identical(found$status, 4L)
  expect_no_match(found$cause, "fonttbl")
  expect_identical(found$place, c(3, nchar("\\pard{\\f0\\fs18 Nervous}")))
  # A table whose '}' lies past the first block read is not judged there.
  local_block_size(32)
  found <- table_cause_of(fonts("{\\f1\\fswiss Sans;}}\n{\\f2\\fmodern Mono;}"))
  expect_identical(found$status, 4L)
  expect_no_match(found$cause, "fonttbl")
})
