# The signs of text a reader shows otherwise, each at its edges: what
# screens for it, and the file's habits that decide it.

test_that("each sign stands at its edges, and only there, in the words of its warning", {
  bytes <- function(...) as.raw(c(...))
  e_acute <- bytes(0xc3, 0xa9)
  in_paragraph <- function(...) c(list("{\\rtf1\\ansi\n{\\pard "), list(...), list("\\par}\n}\n"))
  # Each case: what it shows, the file's pieces, and a piece of the file's
  # one warning; NA where the file has none.
  cases <- list(
    list("\\uc2: the characters after \\uN are its fallback",
         list("{\\rtf1\\ansi\\uc2\n{\\pard \\u8805 marks\\par}\n}\n"), NA),
    list("\\uc0: no fallback is read", list("{\\rtf1\\ansi\\uc0\n{\\pard \\u8805 marks\\par}\n}\n"), NA),
    list("\\uc1: a letter is taken as the fallback", list("{\\rtf1\\ansi\\uc1\n{\\pard \\u8805 marks\\par}\n}\n"),
         "takes the \"m\" of \"marks\" as its fallback"),
    list("a one-letter word after \\uN may be its fallback", in_paragraph("Age \\u8805 x"), NA),
    list("the blank after \\bin1 ends the word: the byte after it is the data",
         in_paragraph("Caf", e_acute, " x{\\bin1 ", bytes(0x80), "}"), "the bytes C3 A9 are UTF-8 for"),
    list("the overlong leads C0 and C1 are no UTF-8",
         in_paragraph("Caf", e_acute, " ", bytes(0xc0, 0xaf, 0x20, 0xc1, 0xbf)), NA),
    list("E0 80 80 is overlong", in_paragraph("Caf", e_acute, " ", bytes(0xe0, 0x80, 0x80)), NA),
    list("ED A0 80 is a surrogate", in_paragraph("Caf", e_acute, " ", bytes(0xed, 0xa0, 0x80)), NA),
    list("F4 90 80 80 is past U+10FFFF", in_paragraph("Caf", e_acute, " ", bytes(0xf4, 0x90, 0x80, 0x80)), NA),
    list("a font of a double-byte character set",
         list("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\n{\\pard ", bytes(0xe6, 0x97, 0xa5),
              "\\par}\n}\n"), NA),
    list("a word and a colon before a control word is no drive", in_paragraph("Note:\\qc centred"), NA),
    list("a writer's word after a drive's letter is the writer's", in_paragraph("Ratio A:\\cell x"), NA),
    list("a path that goes on with '_'", in_paragraph("Data: adam\\adsl_v2"),
         "in \"adam\\adsl_v2\", a backslash begins a control word that no reader knows, so a reader drops \"\\adsl\""),
    list("`\\\\` takes a writer's word of three letters", in_paragraph("Total\\\\par\\par"),
         "begins the writer's \"\\par\" after it: a reader shows \"\\par\" as text"),
    list("`\\\\` takes a word whose letters begin no other sign", in_paragraph("Events\\\\line\\line x"),
         "begins the writer's \"\\line\" after it: a reader shows \"\\line\" as text"),
    list("a backslash typed into a word at its text's end", in_paragraph("Headac\\he"),
         "in \"Headac\\he\", a backslash begins a control word that no reader knows, so a reader drops \"\\he\""),
    list("... before a cell's '}'", in_paragraph("{Ra\\sh}\\cell x"), "a reader drops \"\\sh\""),
    list("... and before a blank and the writer's word", in_paragraph("Dizzine\\ss \\cell x"),
         "a reader drops \"\\ss\""),
    list("a word that every reader knows at a text's end", in_paragraph("Total\\b0 x\\super a\\nosupersub"), NA),
    list("a word at a text's end that the file writes as markup too",
         in_paragraph("Text\\ltrch}{\\ltrch x}{\\ltrch y"), NA),
    list("`\\\\` right after a '{' ends no text", in_paragraph("{\\\\par} x"), NA),
    list("\\u27xx: the hex number of a symbol", in_paragraph("Done \\u2705 here"),
         "\"\\u2705\" reads as the decimal number 2705, U+0A91, a letter of the Gujarati script"),
    list("\\u20xx too", in_paragraph("1\\u2013 2"), "U+07DD, a letter of the NKo script"),
    list("\\u16 is a control character", in_paragraph("5 \\u16ab"),
         "\"\\u16ab\" reads as \"\\u16\", the control character U+0010, with \"a\" as its fallback"),
    list("\\u31 is the last control character", in_paragraph("5 \\u31ab"), "the control character U+001F"),
    list("\\u32 is a space", in_paragraph("5 \\u32ab"), NA),
    list("a CR LF after a '{' before a control word",
         list("{\\rtf1\\ansi\r\n{\\pard Total {\r\n\\b bold}\\par}\r\n}\r\n"), NA),
    list("a group with text inside a destination", list("{\\rtf1\\ansi{\\* {Writer 1.0}}\n{\\pard x\\par}\n}\n"), NA),
    list("NUL bytes after the outer group are no text", list("{\\rtf1 a}\n", bytes(0, 0, 0)), NA),
    list("one byte after the outer group", list("{\\rtf1 a}b"), "the 1 byte on 1 line from here on is never shown"),
    list("U+7FFF is the last positive \\uN", in_paragraph(bytes(0xe7, 0xbf, 0xbf), " x"), "write it as \"\\u32767?\""),
    list("U+8000 is the first negative one", in_paragraph(bytes(0xe8, 0x80, 0x80), " x"), "write it as \"\\u-32768?\""),
    list("past U+FFFF, a surrogate pair", in_paragraph(bytes(0xf0, 0x9f, 0x98, 0x80), " x"),
         "the bytes F0 9F 98 80 are UTF-8 for \"\U0001F600\" (U+1F600), but the file is read in the 8-bit code page"),
    list("past U+FFFF, a surrogate pair's escapes", in_paragraph(bytes(0xf0, 0x9f, 0x98, 0x80), " x"),
         "write it as \"\\u-10179?\\u-8704?\""),
    list("a run of four characters: its first three are shown",
         in_paragraph(bytes(0xc3, 0xa9, 0xc3, 0xa8, 0xc3, 0xaa, 0xc3, 0xab), " x"),
         paste("the bytes C3 A9 C3 A8 C3 AA are UTF-8 for \"\u00e9\u00e8\u00ea\" (U+00E9 U+00E8 U+00EA), but the file",
               "is read in the 8-bit code page 1252, as it declares no other, so every reader shows",
               "\"\u00c3\u00a9\u00c3\u00a8\u00c3\u00aa\": write",
               "them as \"\\u233?\\u232?\\u234?\"")),
    list("hex digits after \\u00: the character meant, in decimal", in_paragraph("5 \\u00b5g"),
         "so a reader shows only \"5\": write the character U+00B5 in decimal, as \"\\u181?\""),
    list("a symbol's hex number: the symbol in decimal", in_paragraph("Age \\u2265 65"),
         "if 2265 is the hex number of U+2265, write it in decimal, as \"\\u8805?\"")
  )
  for (case in cases) {
    path <- do.call(local_rtf, c(case[[2]], list(env = environment())))
    for (quick in c(TRUE, FALSE)) {
      label <- paste(case[[1]], if (quick) "(quick)" else "(scan)")
      found <- warning_of(path, quick)
      expect_identical(found$status, 0L, label = label)
      expect_identical(found$warnings, if (is.na(case[[3]])) 0 else 1, label = label)
      if (!is.na(case[[3]])) expect_match(found$warning, enc2native(case[[3]]), fixed = TRUE, label = label)
    }
  }
})

test_that("the screens find every sign that judging whole blocks finds, at block edges too", {
  skip_under_memory_tool()
  # Pieces of writers' markup and of typed text, each sign among them, put
  # together at random, in files of several small blocks and of one.
  pieces <- c("\\par ", "\\cell ", "\\row\n", "{\\pard\\intbl ", "}", "{\\b ", "\\b0 ", "Age ", "3 (2.1%) ",
              "C:\\data\\adsl.sas7bdat ", "c:\\temp ", "C:\\\\data\\\\adsl.sas7bdat ", "\\\\server\\share\\t.rtf ",
              "adam\\adsl.sas7bdat ", "v1\\x-2.txt ", "x\\\\b0 ", "a\\\\par ", "{x} ", "Population { interim ",
              "\\u2265? ", "\\u2265 ", "\\u8805 65 ", "\\u00b5g ", "\\u1600? ", "\\uc2 ", "\\uc1 ", "\\ansicpg65001 ",
              "\\fcharset128 ", "\xe2\x89\xa5 ", "\xc3\xa9 ", "\xe9 ", "\\bin4 ab{c ", "\\\\\\{ ", "\\{ ", "\r\n", "\n",
              "N\\A ", "t_demog.sas ", "kg/m2 ", "\\field{\\*\\fldinst{ PAGE }}", "Note:\\qc ", "\\'e9 ",
              "\\\\\\\\ ", "15.\\5) ", "\\(11.9) ", "6\\ (7.1) ", "y\\\\line ", "\\line ",
              # A path's word with a number, or a '-', before its punctuation.
              "out\\t12.rtf ", "out\\t123.rtf ", "o\\t1234567890_x ", "o\\t-1.x ", "o\\t-12/x ", "o\\t-.x ",
              "o\\t--x ",
              # A '-' with no digit after it is no number.
              "\\u-aaa ", "\\u- ", "\\uc-x ",
              # Cells wrapped in braces of their own, alone or beside others.
              "{x}\\cell ", "{Placebo} }\\cell ", "{}\\cell ", "\\cell\\cell\\cell ")
  withr::local_seed(29)
  paths <- vapply(seq_len(120), function(i) {
    body <- paste(sample(pieces, sample(5:80, 1), replace = TRUE), collapse = "")
    ending <- sample(c("}", "}\n", "}}", "", "}x", "}\n{y}"), 1, prob = c(5, 5, 1, 1, 1, 1))
    bytes <- charToRaw(paste0("{\\rtf1\\ansi ", body, ending))
    if (i %% 10 == 0) bytes <- append(bytes, as.raw(0), after = sample(8:length(bytes), 1))
    local_rtf(bytes, env = parent.frame(3))
  }, "")
  columns <- c("status", "warning", "warning_line", "warning_column", "warning_excerpt", "warning_at", "warnings")
  found <- function(quick, screen, block) {
    withr::local_options(quillmark.quick_scan = quick, quillmark.screen_blocks = screen, quillmark.block_bytes = block)
    # Bytes that are not text of the session's encoding raise no R warning either.
    expect_no_warning(findings <- rtf_bracket_findings(paths))
    as.data.frame(findings)[columns]
  }
  # Signs right at a file's start and end, where the files read whole are
  # screened joined to the ones beside them.
  paths <- c(paths, local_rtf("{\\rtf1 adam\\adsl.sas7bdat}"), local_rtf("{\\rtf1 x}"),
             local_rtf("{\\rtf1 v1\\x-2.txt\\par}"), local_rtf("{\\rtf1 \\u8805 65}"), local_rtf("{\\rtf1 x}"))
  reference <- found(FALSE, FALSE, 2^20)
  expect_identical(reference$warnings[121:125], c(1, 0, 1, 1, 0))
  expect_gt(sum(reference$warnings > 0, na.rm = TRUE), 60)
  expect_identical(found(TRUE, TRUE, 2^20), reference)
  expect_identical(found(FALSE, TRUE, 2^20), reference)
  # Blocks of a few hundred bytes put signs across their edges.
  small <- found(FALSE, FALSE, 300)
  expect_identical(found(FALSE, TRUE, 300), small)
  expect_identical(found(TRUE, TRUE, 300), small)
})

test_that("a sign after a long run of backslashes across a block's edge is screened as judging the block finds it", {
  skip_under_memory_tool()
  # Runs longer than the bytes that a screen sees before a block, of both
  # parities, before a brace and a \\uN, ending at and around the edge of
  # blocks of 300 bytes.
  signs <- c("{Interim} Safety", "u8805 65 years", "{x}\\cell ")
  cases <- expand.grid(run = c(69L, 70L, 129L, 130L), shift = c(-2L, 0L, 1L, 5L), sign = signs,
                       stringsAsFactors = FALSE)
  paths <- vapply(seq_len(nrow(cases)), function(i) {
    head <- "{\\rtf1\\ansi {\\pard\\intbl\\fs18 A\\cell}{\\pard\\fs18 "
    lead <- strrep("x", 300L - nchar(head) - cases$run[i] + cases$shift[i])
    local_rtf(head, lead, strrep("\\", cases$run[i]), cases$sign[i], "\\par}\n}\n", env = parent.frame(3))
  }, "")
  columns <- c("warning", "warning_line", "warning_column", "warnings")
  found <- function(screen) {
    withr::local_options(quillmark.screen_blocks = screen, quillmark.block_bytes = 300)
    as.data.frame(rtf_bracket_findings(paths))[columns]
  }
  reference <- found(FALSE)
  expect_gt(sum(reference$warnings > 0), 8)
  expect_identical(found(TRUE), reference)
})

test_that("the signs that the end of the file decides are held for at most 256 keys", {
  # Words after `\\`, each one the file uses as markup: one key each.
  words <- apply(expand.grid(letters, letters, letters)[seq_len(300), ], 1, paste, collapse = "")
  path <- local_rtf("{\\rtf1 {\\pard ", paste0("x\\\\", words, " y", collapse = " "), "\\par}",
                    paste0("{\\", words, " z}", collapse = ""), "}")
  for (quick in c(TRUE, FALSE)) {
    found <- warning_of(path, quick)
    expect_identical(found$warnings, 256, label = quick)
    expect_identical(found$warning_column, nchar("{\\rtf1 {\\pard x") + 1, label = quick)
  }
})

test_that("a control word typed in text is warned where the file does not use it as markup", {
  drops <- "a backslash begins a control word that no reader knows, so a reader drops"
  expect_warning_cases(list(
    list("a capital letter after a word, in a cell", in_file(cell_row("N\\A", "3 (2.1%)")), 1,
         paste("in \"N\\A\",", drops, "\"\\A\" and shows \"N\"")),
    list("before punctuation and more text", in_file("{\\pard N\\A: not applicable\\par}"), 1,
         "drops \"\\A\" and shows \"N:\""),
    list("a typed \\n takes the word after it", in_file("{\\pard\\fs18 Events\\nSafety Population\\line\\par}"), 1,
         "drops \"\\nSafety\" and shows \"EventsPopulation\""),
    list("a regular expression after a blank", in_file("{\\pard Terms matched by \\d+ in it\\par}"), 1,
         paste("in \"\\d+\",", drops, "\"\\d\" and shows \"+\"")),
    list("a regular expression that is a whole cell", in_file(cell_row("\\d+", "x")), 1, "drops \"\\d\""),
    list("two capitals in one cell", in_file(cell_row("Placebo\\Vehicle")), 1,
         "drops \"\\Vehicle\" and shows \"Placebo\""),
    list("in lower case between words", in_file("{\\pard Dose\\mg per day\\par}"), 1,
         "drops \"\\mg\" and shows \"Doseper\""),
    list("after a bracket", in_file("{\\pard (see\\foo) x\\par}"), 1, "drops \"\\foo\""),
    list("in a group of its own", in_file("{\\pard {N\\A}\\par}"), 1, "drops \"\\A\""),
    list("typed twice, twice", in_file("{\\pard N\\A: x\\par}\n{\\pard N\\A: y\\par}"), 2, "drops \"\\A\""),
    # Where the file uses the word elsewhere, it is the writer's.
    list("a word the file uses as markup elsewhere", in_file("{\\pard Mild\\foo x\\par}\n{\\foo y}"), 0, NA),
    list("the same word with another number is another word", in_file("{\\pard Mild\\foo x\\par}\n{\\foo2 y}"), 1,
         "drops \"\\foo\""),
    list("a word every reader knows", in_file("{\\pard Cohort A:\\tab x, Note:\\qc y, Total\\line z\\par}"), 0, NA),
    list("text ending at the writer's word", in_file(cell_row("Total", "15", "x:")), 0, NA),
    list("a path is warned as a path, once", in_file("{\\pard adam\\adsl.sas7bdat\\par}"), 1,
         "in \"adam\\adsl.sas7bdat\""),
    list("a \\uN and its fallback", in_file("{\\pard x\\u8805? 30 and y\\u8805-\\par}"), 0, NA),
    list("after the outer group", "{\\rtf1\\ansi {\\pard x\\par}}\nN\\A: y", 1, "the outer group closed"),
    list("in \\bin data", "{\\rtf1\\ansi {\\pict\\bin8 N\\A: not}{\\pard x\\par}}\n", 0, NA),
    # Writers' own markup after text.
    list("a word processor's runs",
         in_file("\\pard\\plain \\s0\\ql{\\rtlch \\ltrch\\loch Total}\\cell\\pard\\plain \\s0\\ql{\\rtlch ",
                 "\\ltrch\\loch\n3}\\cell x\\hich\\af1 y\\loch\\af1 z\\loch w"), 0, NA),
    list("a converter's paragraphs",
         in_file("{\\pard \\ql \\f0 \\sa180 \\li0 \\fi0 Text \\u8805? 5\\par}\n{\\field{\\*\\fldinst{ PAGE }}}"), 0, NA)
  ))
})

test_that("a control symbol typed in text is warned, and the writers' own are not", {
  drops <- "a backslash begins a control symbol that no reader knows, so a reader drops"
  expect_warning_cases(list(
    list("before a digit", in_file(cell_row("13 (15.\\5)")), 1,
         paste("in \"(15.\\5)\",", drops, "\"\\5\" and shows \"(15.)\": escape the backslash as \"\\\\\"")),
    list("before a bracket", in_file("{\\pard 10 \\(11.9)\\par}"), 1, "drops \"\\(\" and shows \"11.9)\""),
    list("before a blank", in_file("{\\pard 6\\ (7.1)\\par}"), 1, "drops \"\\ \" and shows \"6(7.1)\""),
    list("before a ';', twice", in_file("{\\pard x\\;y and a\\?b\\par}"), 2, "drops \"\\;\""),
    list("the writers' symbols and escapes",
         in_file("{\\pard a\\\\5 b\\~c\\-d\\_e{\\*\\x y}\\'e9\\:\\|\\{\\}\\\\ \\par}"), 0, NA),
    list("a \\uN's fallback", in_file("{\\pard Age \\u8805\\3 65\\par}"), 0, NA),
    list("after the outer group", "{\\rtf1\\ansi {\\pard x\\par}}\n\\5", 1, "the outer group closed")
  ))
})

test_that("a pair of braces around a whole cell or at a title's start is warned, unless the writer wraps so", {
  expect_warning_cases(list(
    list("a whole cell among bare ones", in_file(cell_row("A", "3 (2.1)", "{missing}", "C")), 1,
         "so a reader shows neither brace of \"{missing}\": escape them as \"\\{\" and \"\\}\""),
    list("a whole cell with a blank before \\cell", in_file(cell_row("A", "B", "{missing} ", "C")), 1,
         "neither brace of \"{missing}\""),
    list("a title's start", in_file("{\\pard\\fs18 {Interim Analysis} Safety Population\\line\\par}"), 1,
         "neither brace of \"{Interim Analysis}\""),
    list("a writer that wraps every cell", in_file(cell_row("{A}", "{B}", "{missing}", "{C}")), 0, NA),
    # Each cell's text in a run of the writer's that begins with its words.
    list("a whole cell in the writer's run", in_file(cell_row("{\\f0 A}", "{\\f0 B}", "{\\f0 {missing}}", "{\\f0 C}")),
         1, "neither brace of \"{missing}\""),
    list("a writer whose runs wrap every cell",
         in_file(cell_row("{\\f0 {A}}", "{\\f0 {B}}", "{\\f0 {missing}}", "{\\f0 {C}}")), 0, NA),
    list("a cell of its own", in_file("{\\pard\\intbl {Placebo}\\cell}"), 0, NA),
    list("a group that begins with a control word", in_file("{\\pard\\fs18 {\\b Total} Safety\\par}"), 0, NA),
    list("a field's instruction", in_file("{\\pard Page {\\field{\\*\\fldinst{ PAGE }}{\\fldrslt 1}}\\par}"), 0, NA),
    list("escaped braces", in_file("{\\pard\\fs18 \\{Interim\\} Safety\\par}"), 0, NA)
  ))
})

test_that("a whole cell is judged by the cells near it, alike in every window that holds it", {
  # Bare cells with one wrapped among them, and the writer's own wrapped
  # cells far from it (a footer's table); then the same wrapped cell beside
  # one of the writer's.
  filler <- strrep("{\\pard\\fs18 Percentages are based on the number of subjects in each group.\\par}\n", 20)
  far <- local_rtf(in_file(cell_row("A", "3 (2.1)", "{missing}", "C"), "\n", filler,
                           cell_row("{X}", "{Y}", "{Z}", "{W}")))
  near <- local_rtf(in_file(cell_row("A", "3 (2.1)", "{missing}", "{C}"), "\n", filler))
  for (screen in c(TRUE, FALSE)) {
    for (block in c(2^20, 300)) {
      label <- paste("screens", screen, "block", block)
      withr::local_options(quillmark.screen_blocks = screen, quillmark.block_bytes = block)
      found <- rtf_bracket_findings(c(far, near))
      expect_identical(found$warnings, c(1, 0), label = label)
      expect_match(found$warning[1], "neither brace of \"{missing}\"", fixed = TRUE, label = label)
    }
  }
})

test_that("quoted markup is text, and `\\\\` takes only the writer's exact word", {
  expect_warning_cases(list(
    list("a converter's document that shows markup", in_file("{\\pard \\{\\\\rtf1\\\\ansi\\\\deff0 x\\par}"), 0, NA),
    list("a run of escaped words", in_file("{\\pard Write x\\\\par\\\\pard here\\par}"), 0, NA),
    list("an escaped path whose name begins as a writer's word",
         in_file("{\\pard C:\\\\out\\\\tab14.3.1.rtf\\tab x\\par}"), 0, NA),
    list("the writer's word with another number", in_file("{\\pard\\b x\\\\b1\\par}\n{\\pard\\b y\\b0\\par}"), 0, NA),
    list("the writer's exact word", in_file("{\\pard\\b x\\\\b0\\par}\n{\\pard\\b y\\b0\\par}"), 1,
         "the writer's \"\\b0\" after it"),
    list("the writer's word without a number", in_file("{\\pard Total\\\\par\\par}"), 1,
         "the writer's \"\\par\" after it")
  ))
})

test_that("a run of UTF-8 is read in its font's code page, and one of the reader's own is not warned", {
  ge <- as.raw(c(0xe2, 0x89, 0xa5))
  e_acute <- as.raw(c(0xc3, 0xa9))
  fonts <- function(...) {
    paste0("{\\fonttbl", paste0("{\\f", seq_along(c(...)) - 1L, "\\fcharset", c(...), " A;}", collapse = ""), "}\n")
  }
  expect_warning_cases(list(
    list("a font of the default character set", list("{\\rtf1\\ansi", fonts(1), "\\f0 Age ", ge, " 65\\par}\n"), 0, NA),
    list("the same with a code page declared",
         list("{\\rtf1\\ansi\\ansicpg1252", fonts(0, 1), "{\\f1 Age ", ge, "}\\par}\n"), 0, NA),
    list("a font of the ANSI character set, no code page", list("{\\rtf1\\ansi", fonts(0), "\\f0 Age ", ge, "\\par}\n"),
         1, "but the file is read in the 8-bit code page 1252, as it declares no other, so every reader shows"),
    list("a code page declared", list("{\\rtf1\\ansi\\ansicpg1251", fonts(0), "\\f0 Caf", e_acute, "\\par}\n"), 1,
         "but the file is read in the 8-bit code page 1251, as it declares, so every reader shows \"\u0413\u00a9\""),
    list("a font of a central European character set",
         list("{\\rtf1\\ansi\\ansicpg1252", fonts(0, 238), "\\f1 Caf", e_acute, " x\\par}\n"), 1,
         paste("but the font \\f1 is read in the 8-bit code page 1250 of its character set 238, so every reader",
               "shows \"\u0102\u00a9\"")),
    list("the default font's character set, for text with no font of its own, declared far from the fonts",
         list("{\\rtf1\\ansi", fonts(0, 238), strrep("{\\pard x\\par}\n", 60), "\\deff1{\\pard Caf", e_acute,
              " x\\par}}\n"), 1,
         "but the font \\f1 is read in the 8-bit code page 1250 of its character set 238"),
    list("the font table's other fonts decide nothing",
         list("{\\rtf1\\ansi", fonts(0, 1), "\\f1 a\\par\\f0 Caf", e_acute, "\\par}\n"), 1, "as it declares no other"),
    list("a code page and a character set given as a bare '-'",
         list("{\\rtf1\\ansi\\ansicpg-{\\fonttbl{\\f0\\fcharset- A;}}\n\\f0 Caf", e_acute, "\\par}\n"), 1,
         "but the file is read in the 8-bit code page 1252, as it declares no other"),
    list("a code page that no converter knows",
         list("{\\rtf1\\ansi\\ansicpg125125", fonts(0), "\\f0 Caf", e_acute, "\\par}\n"), 1,
         "code page 125125, as it declares, so every reader shows 2 characters of that code page")
  ))
})

test_that("a \\uN whose fallback takes a typed digit is warned, unless the character is a digit", {
  expect_warning_cases(list(
    list("a symbol before a digit", in_file("{\\pard Age \\u8805 5 years\\par}"), 1,
         paste("\"\\u8805\" has no fallback character after it, so a reader takes \"5\" as its fallback and drops it:",
               "write \"\\u8805? 5\"")),
    list("a whole cell", in_file(cell_row("\\u8804 1")), 1, "takes \"1\" as its fallback"),
    list("beside a \\u- with no number", in_file("{\\pard Age \\u8805 5 and \\u-aaa\\par}"), 1, "takes \"5\""),
    list("a superscript digit with its digit", in_file("{\\pard m\\u178 2 and \\u8320 0\\par}"), 0, NA),
    list("a full-width digit, as a negative number", in_file("{\\pard \\u-239 1\\par}"), 0, NA),
    list("no fallback read", "{\\rtf1\\ansi\\uc0\n{\\pard Age \\u8805 5 years\\par}\n}\n", 0, NA)
  ))
})

test_that("a typed word's uses as markup are counted in every block, before it and across edges", {
  skip_under_memory_tool()
  withr::local_options(quillmark.block_bytes = 300)
  fill <- function(n) paste(rep("{\\pard x\\par}", n), collapse = "\n")
  cases <- list(
    list("a use blocks before", c("{\\rtf1\\ansi\n{\\foo y}\n", fill(60), "\n{\\pard Mild\\foo x\\par}\n}\n"), 0),
    list("a use blocks after", c("{\\rtf1\\ansi\n{\\pard Mild\\foo x\\par}\n", fill(60), "\n{\\foo y}\n}\n"), 0),
    list("no use", c("{\\rtf1\\ansi\n{\\pard Mild\\foo x\\par}\n", fill(60), "\n{\\fo y}\n}\n"), 1)
  )
  # A use cut by each block edge it can meet: its backslash from the
  # second block's first byte back to the sixth byte before it.
  for (k in 0:6) {
    lead <- strrep("a", 300 - nchar("{\\rtf1\\ansi\n{\\pard \\par}{") - k)
    cases[[length(cases) + 1L]] <- list(paste("a use at", k), c("{\\rtf1\\ansi\n{\\pard ", lead, "\\par}{\\foo y}\n",
                                                               fill(30), "\n{\\pard Mild\\foo x\\par}\n}\n"), 0)
    # The same after the typed word, in the blocks read after it.
    head <- paste0("{\\rtf1\\ansi\n{\\pard Mild\\foo x\\par}\n", fill(30), "\n{\\pard ")
    lead <- strrep("a", (301 - k - nchar(head) - nchar("\\par}{") - 1) %% 300)
    cases[[length(cases) + 1L]] <- list(paste("a later use at", k), c(head, lead, "\\par}{\\foo y}\n}\n"), 0)
  }
  for (case in cases) {
    path <- do.call(local_rtf, as.list(case[[2]]))
    expect_gt(file.size(path), 600)
    for (quick in c(TRUE, FALSE)) {
      expect_identical(warning_of(path, quick)$warnings, case[[3]], label = paste(case[[1]], quick))
    }
  }
})

test_that("each screen of a sign from the file's habits finds it in the middle of a block", {
  withr::local_options(quillmark.block_bytes = 300)
  symbols <- strsplit("0123456789 !\"#$%&()+,./;<=>?@[]^`", "")[[1]]
  signs <- c(paste0("x\\", symbols, "y"), "N\\A: x", "Events\\nSafety", "by \\d+ x", "(see\\foo) x",
             "Dose\\mg per day", "\\fs18 {Interim} Safety", "\\u8805 5 x")
  for (sign in signs) {
    # The sign 100 bytes into the fourth block: out of reach of the bytes
    # looked at across its edges.
    lead <- "{\\rtf1\\ansi\n{\\pard "
    path <- local_rtf(lead, strrep("a ", (1000 - nchar(lead)) %/% 2), if (nchar(lead) %% 2 == 1L) "a", " ", sign,
                      " ", strrep("b ", 600), "\\par}\n}\n")
    expect_identical(warning_of(path)$warnings, 1, label = sign)
  }
})
