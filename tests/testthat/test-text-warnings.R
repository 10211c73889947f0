# Text a reader shows otherwise than it was typed, in files whose braces
# balance, in the shapes that RTF writers give them.

# Writers' shapes: the rtf package (rtf_package_table()), and:
test_that("each sign is found at its byte, in each writer's shape", {
  ge <- "\u2265"
  # Each case: the file, the start of its warning, and the marker whose `nth` byte it stands at.
  cases <- list(
    list("rtf: UTF-8 in the title", function(env) rtf_package_table(title = paste("Age", ge, "65"), env = env),
         "^the bytes E2 89 A5 are UTF-8 for \"\u2265\" \\(U\\+2265\\)", enc2utf8(ge), 1L),
    list("cells: UTF-8 in a cell", function(env) wrapped_cells("5 \u00b5g/mL", env),
         "^the bytes C2 B5 are UTF-8 for", "\u00b5g", 1L),
    list("escaping: UTF-8 passed on", function(env) escaped_text("Caf\u00e9 {x}", env = env),
         "^the bytes C3 A9 are UTF-8 for \"\u00e9\" \\(U\\+00E9\\), but the file is read in the 8-bit code page 1252",
         "\u00e9", 1L),
    list("rtf: a drive's path in the footnote", function(env) {
      rtf_package_table(footnote = "Source: C:\\data\\adsl.sas7bdat", env = env)
    }, "^in \"C:\\\\data\\\\adsl.sas7bdat\", a backslash begins control words that no reader knows, so a reader drops",
    "\\data", 1L),
    list("cells: a path after a word", function(env) wrapped_cells("adam\\adsl.sas7bdat", env),
         "^in \"adam\\\\adsl.sas7bdat\", a backslash begins a control word", "\\adsl", 1L),
    list("rtf: a network path", function(env) rtf_package_table(footnote = "See \\\\server\\share\\t.rtf", env = env),
         "drops \"\\\\share\" and \"\\\\t\" and shows \"\\\\server.rtf\"", "\\share", 1L),
    list("escaping writer that leaves backslashes: a path", function(env) {
      local_rtf("{\\rtf1\\ansi\n{\\pard\\qc\\b Listing \\{x\\}\\b0\\par}\n{\\pard Output: ..\\out\\t14.rtf\\par}\n}\n",
                env = env)
    }, "^in \"\\.\\.\\\\out\\\\t14\\.rtf\"", "\\out", 1L),
    list("rtf: a title that ends in a backslash", function(env) rtf_package_table(title = "Demographics\\", env = env),
         "^the text ends in a backslash, which pairs with the one that begins the writer's \"\\\\b0\"", "\\\\b0", 1L),
    list("rtf: a cell that ends in a backslash", function(env) rtf_package_table(cell = "C:\\", env = env),
         "writer's \"\\\\cell\" after it", "\\\\cell", 1L),
    list("rtf: a '{' typed with its pair", function(env) rtf_package_table(cell = "Placebo {x}", env = env),
         paste("^a '\\{' typed in the text opens a group that the '\\}' at line [0-9]+, column [0-9]+ closes, so a",
               "reader shows neither brace of \"\\{x\\}\""), "{x}", 1L, list("}\\cell", 1L)),
    list("rtf: a '{' in the title, its pair in the footnote", function(env) {
      rtf_package_table(title = "Population { interim", footnote = "end } here", env = env)
    }, paste("^a '\\{' typed in the text opens a group that a reader closes with the '\\}' at line [0-9]+,",
             "column [0-9]+: the brace is not shown, and the groups after it close one level off"),
    "{ interim", 1L, list("interim\\b0\\par}", 15L)),
    list("cells: a '{' typed after a word", function(env) wrapped_cells("in {mg}", env),
         "neither brace of \"\\{mg\\}\"", "{mg", 1L, list("}}\\cell", 1L)),
    list("by hand: text after the outer group", function(env) local_rtf("{\\rtf1 a}b{c}\n", env = env),
         "^the outer group closed at line 1, column 9, and a reader shows nothing after it: the 5 bytes on 1 line",
         "b{c", 1L),
    list("rtf: hex digits after \\u", function(env) rtf_package_table(cell = "5 \\u00b5g", env = env),
         "^\"\\\\u00b5\" reads as \"\\\\u00\", the control character U\\+0000, with \"b\" as its fallback",
         "\\u00b5", 1L),
    list("rtf: the hex number of a symbol", function(env) rtf_package_table(title = "Age \\u2265 65", env = env),
         "^\"\\\\u2265\" reads as the decimal number 2265, U\\+08D9, a letter of the Arabic script", "\\u2265", 1L),
    list("escaping writer that leaves backslashes: no fallback", function(env) {
      local_rtf("{\\rtf1\\ansi\n{\\pard Age \\u8805 marks\\par}\n}\n", env = env)
    }, "^\"\\\\u8805\" has no fallback character after it, so a reader takes the \"m\" of \"marks\"", "\\u8805", 1L),
    list("rtf: no fallback before a number", function(env) rtf_package_table(cell = "\\u8805 65", env = env),
         "takes the \"6\" of \"65\" as its fallback and drops it: write \"\\\\u8805\\? 65\"$", "\\u8805", 1L)
  )
  for (case in cases) {
    path <- case[[2]](environment())
    for (quick in c(TRUE, FALSE)) {
      found <- warning_of(path, quick)
      label <- paste(case[[1]], if (quick) "(quick)" else "(scan)")
      expect_identical(found$status, 0L, label = label)
      expect_match(found$warning, case[[3]], label = label)
      expect_identical(c(line = found$warning_line, column = found$warning_column), marker_place(path, case[[4]],
                                                                                                 case[[5]]),
                       label = label)
      # The excerpt's caret stands on the byte, shown as itself or in hex.
      first <- charToRaw(enc2utf8(case[[4]]))[case[[5]]]
      expect_identical(substr(found$warning_excerpt, found$warning_at, found$warning_at),
                       if (first >= as.raw(0x80)) "<" else rawToChar(first), label = label)
      if (length(case) > 5L) {
        pair <- marker_place(path, case[[6]][[1]], case[[6]][[2]])
        expect_match(found$warning, sprintf("'}' at line %.0f, column %.0f", pair[["line"]], pair[["column"]]),
                     fixed = TRUE, label = label)
      }
    }
  }
})

test_that("no warning on the clean files of each writer at hand", {
  files <- system.file("extdata", c("report-table.rtf", "unclosed-group.rtf", "stray-brace.rtf"), package = "quillmark")
  # What the rtf package writes from text escaped for it: ">=" is its own
  # way to write a "\u2265".
  files <- c(files, rtf_package_table(title = "Age >= 65 years", cell = "Caf\\u233?",
                              footnote = "Source: C:\\\\data\\\\adsl.sas7bdat, 2026-12-25 10:00"))
  files <- c(files, wrapped_cells("3 (2.1%)"), escaped_text("Caf\u00e9 {x} C:\\data\\adsl.sas7bdat \\", all = TRUE))
  if (nzchar(Sys.which("pandoc"))) {
    markdown <- withr::local_tempfile(fileext = ".md")
    writeLines(enc2utf8(c("# Age \u2265 65 years", "", "Text with {braces}, C:\\\\data\\\\adsl.sas7bdat and Caf\u00e9.",
                          "", "| A | B |", "|---|---|", "| x {y} | 3 (2.1%) |", "", "*Severity* as **reported**.")),
               markdown, useBytes = TRUE)
    converted <- withr::local_tempfile(fileext = ".rtf")
    system2("pandoc", c("-s", "-t", "rtf", shQuote(markdown), "-o", shQuote(converted)))
    files <- c(files, converted)
  }
  for (quick in c(TRUE, FALSE)) {
    found <- warning_of(files, quick)
    expect_identical(found$warnings, rep(0, length(files)), label = paste(basename(files), collapse = " "))
    expect_true(all(is.na(found$warning)))
  }
})

test_that("what a file declares and where its bytes stand decide a run of UTF-8", {
  ge <- as.raw(c(0xe2, 0x89, 0xa5))
  cases <- list(
    list("declared UTF-8", list("{\\rtf1\\ansi\\ansicpg65001 {\\pard ", ge, " 65\\par}}"), 0),
    list("a code page of two bytes", list("{\\rtf1\\ansi\\ansicpg932 {\\pard ", ge, "\\par}}"), 0),
    list("a font of two bytes", list("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}{\\pard ", ge, "}}"), 0),
    list("8-bit text beside it", list("{\\rtf1\\ansi {\\pard Caf", as.raw(0xe9), " ", ge, "\\par}}"), 0),
    list("in \\bin data",
         list("{\\rtf1\\ansi {\\pict\\bin6 ", ge, as.raw(c(0x7b, 0x41, 0x7d)), "}{\\pard x\\par}}"), 0),
    list("in \\bin data given without a blank", list("{\\rtf1\\ansi {\\pict\\bin3", ge, "}{\\pard x\\par}}"), 0),
    list("after \\bin data", list("{\\rtf1\\ansi {\\pict\\bin1 ", as.raw(0x41), ge, "}}"), 1),
    list("after the outer group", list("{\\rtf1\\ansi {\\pard x\\par}}\n", ge, "\n"), 1),
    list("an overlong form is no UTF-8", list("{\\rtf1\\ansi {\\pard ", as.raw(c(0xe0, 0x80, 0x80)), "}}"), 0),
    list("nor a surrogate", list("{\\rtf1\\ansi {\\pard ", as.raw(c(0xed, 0xa0, 0x80)), "}}"), 0),
    list("nor a lone continuation byte", list("{\\rtf1\\ansi {\\pard ", as.raw(c(0x80, 0x20, 0xc3)), "}}"), 0),
    list("nor a cut sequence", list("{\\rtf1\\ansi {\\pard ", as.raw(c(0xe2, 0x89)), "}}"), 0),
    list("one run, however long", list("{\\rtf1\\ansi {\\pard ", rep(ge, 3), "\\par}}"), 1),
    list("two runs", list("{\\rtf1\\ansi {\\pard ", ge, " ", as.raw(c(0xf0, 0x9f, 0x98, 0x80)), "\\par}}"), 2),
    list("a \\bin word within \\bin data", list("{\\rtf1\\ansi {\\pict\\bin7 \\bin9 x}{\\pard ", ge, "\\par}}"), 1)
  )
  for (case in cases) {
    path <- do.call(local_rtf, case[[2]])
    for (quick in c(TRUE, FALSE)) {
      expect_identical(warning_of(path, quick)$warnings, case[[3]], label = paste(case[[1]], quick))
    }
  }
  # Four bytes are one character beyond U+FFFF, escaped as a surrogate pair.
  found <- warning_of(local_rtf("{\\rtf1\\ansi {\\pard ", as.raw(c(0xf0, 0x9f, 0x98, 0x80)), "\\par}}"))
  expect_match(found$warning, "write it as \"\\u-10179?\\u-8704?\"", fixed = TRUE)
})

test_that("writers' own words after text, a drive or a word are no path", {
  cases <- c("{\\rtf1\\ansi {\\pard Total\\par}{\\pard 15\\cell\\row}}",
             "{\\rtf1\\ansi {\\pard Cohort A:\\tab x\\par}}",
             "{\\rtf1\\ansi {\\pard Part B:\\b0 x\\par}}", "{\\rtf1\\ansi {\\pard 12:30\\par}{\\pard v1.5\\cell}}",
             "{\\rtf1\\ansi {\\pard\\f2\\fs18 x\\par}}", "{\\rtf1\\ansi {\\pard a\\\\b\\par}}",
             "{\\rtf1\\ansi {\\pard C:\\\\data\\\\adsl.sas7bdat\\par}}",
             "{\\rtf1\\ansi {\\pard \\\\\\\\server\\\\x\\par}}",
             "{\\rtf1\\ansi {\\pard x\\u8805?\\u233e\\u8805\\'b3 \\u8805 ?\\par}}",
             "{\\rtf1\\ansi\\uc0 {\\pard \\u8805 marks\\par}}", "{\\rtf1\\ansi {\\pard \\u178 2 \\u189 1/2\\par}}",
             "{\\rtf1\\ansi {\\pard \\u1575 \\u2265?\\par}}",
             "{\\rtf1\\ansi\\ansicpg1256 {\\pard \\u2265?\\par}}", "{\\rtf1\\ansi {\\pard Mild\\\\x\\par}}",
             "{\\rtf1\\ansi {\\pard Total {\\b 12}\\par}{\\pard\\intbl {Placebo}\\cell}{\\pard x;{y}}}",
             "{\\rtf1\\ansi {\\pard Total\n{z}\\par}{\\*\\x {y}}}")
  for (text in cases) {
    path <- local_rtf(text)
    for (quick in c(TRUE, FALSE)) expect_identical(warning_of(path, quick)$warnings, 0, label = text)
  }
})

test_that("each place is counted once, and the file's first is shown", {
  path <- local_rtf("{\\rtf1\\ansi\n{\\pard C:\\data.v2\\x\\adsl.txt and D:\\y\\par}\n{\\pard Age \\u2265?\\par}\n",
                    "{\\pard a\\\\b0 {x}\\b0\\par}\n}\n")
  for (quick in c(TRUE, FALSE)) {
    found <- warning_of(path, quick)
    expect_identical(found$warnings, 5)
    expect_identical(c(found$warning_line, found$warning_column), c(2, 10))
    expect_identical(found$warning_excerpt, "{\\pard C:\\data.v2\\x\\adsl.txt and D:\\y\\par}")
    expect_identical(found$warning_at, 10L)
  }
  # A sign held to the end of the file stands first where it comes first.
  held <- local_rtf("{\\rtf1\\ansi\n{\\pard a\\\\b0 x\\par}\n{\\pard C:\\data\\par}\n{\\pard\\b y\\b0\\par}\n}\n")
  expect_identical(unlist(warning_of(held)[c("warning_line", "warning_column", "warnings")]),
                   c(warning_line = 2, warning_column = 9, warnings = 2))
})

test_that("a sign across the edge of a read block is found whole, at its byte", {
  skip_under_memory_tool()
  block <- 2^20
  lead <- "{\\rtf1\\ansi\\b0\n{\\pard "
  # Each sign: its text, the byte of it that the warning stands at, and
  # the start of the warning.
  signs <- list(
    list(" C:\\data.txt", 4L, "^in \"C:\\\\data.txt\""),
    list(" a\\\\b0 y", 3L, "^the text ends in a backslash"),
    list(list(" ", as.raw(c(0xe2, 0x89, 0xa5)), " "), 2L, "^the bytes E2 89 A5"),
    list(" {x} y", 2L, "^a '\\{' typed in the text opens a group that the '\\}' at line 2, column [0-9]+ closes"),
    list(" \\u2265?", 2L, "^\"\\\\u2265\" reads as the decimal number 2265"),
    list(" N\\A: y", 3L, "^in \"N\\\\A:\", a backslash begins a control word"),
    list(" 15.\\5)", 5L, "^in \"15\\.\\\\5\\)\", a backslash begins a control symbol"),
    list("\\fs18 {Interim} Safety", 7L, "neither brace of \"\\{Interim\\}\"")
  )
  # Where that byte stands, from the second block's first byte.
  for (k in c(-300, -257, -256, -255, -3, -2, -1, 0, 1, 2)) {
    for (sign in signs) {
      fill <- block + k - nchar(lead) - sign[[2]] + 1
      # A paragraph after it, so that the file runs into the next block.
      path <- do.call(local_rtf, c(list(lead, strrep("a", fill)), as.list(sign[[1]]),
                                   list("\\par}\n{\\pard ", strrep("b", 1000), "\\par}\n}\n")))
      found <- warning_of(path)
      label <- paste(k, sign[[3]])
      expect_identical(found$warnings, 1, label = label)
      expect_match(found$warning, sign[[3]], label = label)
      expect_identical(c(found$warning_line, found$warning_column), c(2, nchar("{\\pard ") + fill + sign[[2]]),
                       label = label)
      expect_identical(substr(found$warning_excerpt, 1L, 3L), "...", label = label)
    }
  }
  # Text after the outer group, which closes right before the edge, at it,
  # or after it; and a file of whole blocks, whose last block is followed
  # by none.
  for (k in c(-300, -256, -255, -2, -1, 0)) {
    path <- local_rtf("{\\rtf1 ", strrep("a", block + k - 7), "}b{c}\n", strrep("d", 1000))
    found <- warning_of(path)
    expect_identical(c(found$warning_line, found$warning_column, found$warnings), c(1, block + k + 2, 1), label = k)
    expect_match(found$warning, sprintf("^the outer group closed at line 1, column %.0f", block + k + 1), label = k)
  }
  whole <- local_rtf("{\\rtf1 ", strrep("a", block - 9), "}b")
  expect_identical(file.size(whole), block)
  for (quick in c(TRUE, FALSE)) {
    expect_identical(warning_of(whole, quick)$warning_column, block, label = quick)
  }
})

test_that("files read through get warnings, whatever their status; the others none", {
  ge <- as.raw(c(0xe2, 0x89, 0xa5))
  paths <- c(pass = local_rtf("{\\rtf1 {\\pard ", ge, "}}"), stray = local_rtf("{\\rtf1 {\\pard ", ge, "}}}"),
             outer = local_rtf("{\\rtf1 {\\pard ", ge, "}"), inner = local_rtf("{\\rtf1 {\\pard ", ge, "}{"),
             missing = file.path(tempdir(), "no-such.rtf"), opening = local_rtf("{\\rtf2 ", ge, "}"),
             deep = local_rtf("{\\rtf1 ", ge, strrep("{", 999)))
  found <- warning_of(unname(paths))
  expect_identical(found$status, c(0L, 4L, 5L, 6L, 1L, 2L, 3L))
  expect_identical(found$warnings, c(1, 1, 1, 1, 0, 0, 0))
  expect_identical(found$warning_column, c(15, 15, 15, 15, NA, NA, NA))
  # Text after the outer group is a warning of files that passed only.
  expect_identical(warning_of(local_rtf("{\\rtf1 }x}"))$warnings, 0)
  # A file that changed since its check is not read again.
  path <- local_rtf("{\\rtf1 {\\pard ", ge, "}}")
  identity <- quillmark:::file_identities(path)
  Sys.setFileTime(path, Sys.time() - 3600)
  for (quick in c(FALSE, TRUE)) {
    expect_null(quillmark:::passing_warnings(path, identity, 1, 16, 1, quick = quick)[[1L]], label = quick)
  }
})

test_that("the quick path hands over to the scan where it cannot tell", {
  # Each case: the file and its warnings.
  cases <- list(
    list("clean", list("{\\rtf1 {\\pard x\\par}}\n\n"), 0),
    list("an escaped backslash before a blank", list("{\\rtf1 {\\pard a\\\\ b\\par}}"), 0),
    list("a group after the outer one", list("{\\rtf1 x}{y}"), 1),
    list("text on a line after the outer one", list("{\\rtf1 x}\n y"), 1),
    list("NUL bytes within", list("{\\rtf1 x", as.raw(c(0, 0)), "}", as.raw(c(0, 0))), 0),
    list("the completing '}' on a later line", list("{\\rtf1\nx\n}\n"), 0),
    list("text after it on its line", list("{\\rtf1\nx}b\n"), 1),
    list("a group on the next line, closed in the same column", list("{\\rtf1\nx}\n{}\n"), 1),
    list("a word of one letter before a dot", list("{\\rtf1 {\\pard See adam\\a.txt\\par}}"), 1),
    list("a word with a negative number before a dot", list("{\\rtf1 {\\pard See v1\\x-2.txt\\par}}"), 1),
    list("one block less a byte", list("{\\rtf1 ", strrep("a", 2^20 - 9), "}"), 0),
    list("a block and a byte", list("{\\rtf1 ", strrep("a", 2^20 - 7), "}"), 0)
  )
  for (case in cases) {
    path <- do.call(local_rtf, case[[2]])
    expect_identical(warning_of(path)$warnings, case[[3]], label = case[[1]])
    expect_identical(warning_of(path), warning_of(path, quick = FALSE), label = case[[1]])
  }
})

test_that("what is held to the end of the file stays bounded", {
  # Words after `\\` that the file never uses as markup, each of its own.
  words <- vapply(seq_len(300), function(i) paste(letters[c(i %/% 26 %% 26 + 1, i %% 26 + 1, 1, 2)], collapse = ""), "")
  path <- local_rtf("{\\rtf1 {\\pard ", paste0("x\\\\", words, collapse = " "), " x\\\\bcab0\\par}}")
  found <- warning_of(path)
  expect_identical(found$warnings, 0)
})

took_warning <- paste("the text ends in a backslash, which pairs with the one that begins the writer's \"\\b0\" after",
                      "it: a reader shows \"\\b0\" as text and never reads the control word; escape the typed",
                      "backslash as \"\\\\\"")

test_that("the report lists the files that passed with warnings apart, at the console's width", {
  paths <- local_three()
  findings <- rtf_bracket_findings(paths[1:2])
  for (width in c(60L, 100L)) {
    withr::local_options(width = width)
    first <- sprintf("%s %s:2:22: text a reader will show otherwise", cli::symbol$warning, paths[[1]])
    expect_identical(console_of(print(findings))$text, paste0(paste(c(
      quillmark:::wrap_text("RTF brace check of 2 files: 1 passed, 1 passed with warnings, 0 failed", width),
      quillmark:::wrap_text(first, width, keep = paste0(paths[[1]], ":2:22")),
      paste0("    ", strwrap(took_warning, width = width - 4L)),
      "    {\\pard\\b Demographics\\\\b0\\par}",
      "                         ^",
      sprintf("%s %s: complete, 2 lines", cli::symbol$tick, paths[[2]])
    ), collapse = "\n"), "\n"), label = width)
  }
  # Without warnings, the counts line is as it was.
  expect_match(console_of(print(rtf_bracket_findings(paths[2:3])))$text,
               "^RTF brace check of 2 files: 1 passed, 1 failed\n")
  several <- rtf_bracket_findings(rep(paths[[1]], 2))
  expect_match(console_of(print(several))$text, "2 passed with warnings")
  # A table without the warning columns is printed without them.
  expect_match(console_of(print(several[, c("path", "status", "lines")]))$text,
               "^RTF brace check of 2 files: 2 passed, 0 failed\n")
})

test_that("the assertion warns, fails or stays silent on warnings as asked", {
  paths <- local_three()
  withr::local_options(width = 200L)
  message <- paste(c(
    "1 of 2 RTF files holds text that a reader will show otherwise than it was typed:",
    sprintf("%s %s:2:22: text a reader will show otherwise", cli::symbol$warning, paths[[1]])
  ), collapse = "\n")
  # The report, with the warning's sentence and excerpt, goes to the console first.
  report <- expect_message(expect_warning(assert_rtf_brackets(paths[1:2]), class = "quillmark_text_warning"),
                           class = "quillmark_report")
  expect_match(conditionMessage(report), paste0(took_warning, "\n    {\\pard\\b Demographics"), fixed = TRUE)
  warned <- suppressMessages(expect_warning(assert_rtf_brackets(paths[1:2]), class = "quillmark_text_warning"))
  expect_identical(conditionMessage(warned), message)
  expect_identical(warned$findings$warnings, c(1, 0))
  expect_identical(assert_rtf_brackets(paths[1:2], warnings = "ignore"), paths[1:2])
  expect_silent(assert_rtf_brackets(paths[1:2], warnings = "ignore"))
  failed <- suppressMessages(expect_error(assert_rtf_brackets(paths[1:2], warnings = "fail"),
                                          class = "quillmark_unbalanced"))
  expect_identical(conditionMessage(failed), message)
  # With a file that does not balance: the warning, then the error.
  suppressMessages(expect_warning(both <- expect_error(assert_rtf_brackets(paths), class = "quillmark_unbalanced"),
                                  class = "quillmark_text_warning"))
  expect_match(conditionMessage(both), "^1 of 3 RTF files failed the brace check:")
  expect_no_match(conditionMessage(both), "show otherwise")
  both <- suppressMessages(expect_error(assert_rtf_brackets(paths, warnings = "fail"), class = "quillmark_unbalanced"))
  expect_match(conditionMessage(both), "failed the brace check:.*\n1 of 3 RTF files holds text")
  # Eleven files with warnings: each while R's limit allows, then how many more.
  many <- suppressMessages(expect_warning(assert_rtf_brackets(rep(paths[[1]], 11)), class = "quillmark_text_warning"))
  each <- sprintf("%s %s:2:22: text a reader will show otherwise", cli::symbol$warning, paths[[1]])
  expect_identical(strsplit(conditionMessage(many), "\n")[[1]],
                   c("11 of 11 RTF files hold text that a reader will show otherwise than it was typed:",
                     rep(each, 11)))
  withr::local_options(warning.length = 300L)
  few <- suppressMessages(expect_warning(assert_rtf_brackets(rep(paths[[1]], 11)), class = "quillmark_text_warning"))
  expect_match(conditionMessage(few),
               "\n\\.\\.\\. and [0-9]+ more warned files, in the report above and in `\\$findings`\\.$")
  expect_lte(nchar(conditionMessage(few), "bytes"), 260)
  for (bad in list("loud", NA_character_, c("warn", "fail"), 1)) {
    expect_error(assert_rtf_brackets(paths[[2]], warnings = bad), "^`warnings` must be one of \"warn\", \"fail\" or",
                 label = deparse(bad))
  }
  expect_error(assert_rtf_brackets(paths[[2]], warnings = "loud"), "\"ignore\", not a character vector \"loud\".",
               fixed = TRUE)
})

test_that("the expectation warns, fails or stays silent on warnings as asked", {
  paths <- local_three()
  withr::local_options(width = 80L)
  # The report before each condition is left out here.
  suppressMessages({
    expect_warning(expect_success(expect_rtf_brackets(paths[1:2])), class = "quillmark_text_warning")
    expect_success(expect_rtf_brackets(paths[1:2], warnings = "ignore"))
    expect_failure(expect_rtf_brackets(paths[1:2], warnings = "fail"),
                   "^1 of 2 RTF files in paths\\[1:2\\] holds text that a reader will show otherwise")
    expect_warning(expect_failure(expect_rtf_brackets(paths, label = "tables"), "in tables failed the brace check"),
                   "in tables holds text", class = "quillmark_text_warning")
  })
  expect_error(expect_rtf_brackets(paths[[2]], warnings = "loud"), "^`warnings` must be one of")
})

test_that("a run of backslashes is carried from the block before", {
  skip_under_memory_tool()
  block <- 2^20
  lead <- "{\\rtf1\\ansi\n{\\pard Age "
  # The run begins before the bytes kept of the first block and the \u
  # stands among the bytes judged with the second: an odd run makes it a
  # control word, an even one text.
  for (run in c(449, 450, 451)) {
    fill <- block - 600 - nchar(lead)
    path <- local_rtf(lead, strrep("a", fill), " ", strrep("\\", run), "u2265? 65\\par}\n{\\pard ", strrep("b", 1000),
                      "\\par}\n}\n")
    found <- warning_of(path)
    expect_identical(found$warnings, if (run %% 2 == 1) 1 else 0, label = run)
  }
})

test_that("what a block without signs declares holds for the blocks after it", {
  skip_under_memory_tool()
  ge <- as.raw(c(0xe2, 0x89, 0xa5))
  for (page in c(65001, 1252)) {
    path <- local_rtf("{\\rtf1\\ansi\\ansicpg", as.character(page), "\n{\\pard ", strrep("a", 2^20), " ", ge,
                      "\\par}\n}\n")
    expect_identical(warning_of(path)$warnings, if (page == 1252) 1 else 0, label = page)
  }
  # A word after `\\\\` that the file uses as markup only in a later block,
  # after thousands of other words, takes the writer's own.
  words <- apply(expand.grid(letters, letters, letters)[seq_len(4200), ], 1, paste, collapse = "")
  path <- local_rtf("{\\rtf1 {\\pard ", paste0("\\", words, collapse = " "), " ", strrep("a", 2^20),
                    " x\\\\zzzz y\\par}\\zzzz}")
  expect_identical(warning_of(path)$warnings, 1)
})

test_that("the warnings are looked for only where a caller asks for them", {
  ge <- as.raw(c(0xe2, 0x89, 0xa5))
  paths <- c(local_rtf("{\\rtf1 {\\pard ", ge, "}}"), local_rtf("{\\rtf1 {\\pard ", ge, "}"))
  skipped <- as.data.frame(rtf_bracket_findings(paths, warnings = FALSE))
  expect_identical(skipped$warnings, c(NA_real_, NA_real_))
  expect_true(all(is.na(skipped[c("warning", "warning_line", "warning_column", "warning_excerpt")])))
  # The cause of the failing file is worked out all the same.
  expect_false(is.na(skipped$cause[2]))
  expect_identical(as.data.frame(rtf_bracket_findings(paths))$warnings, c(1, 1))
  expect_error(rtf_bracket_findings(paths, warnings = NA), "`warnings` must be TRUE or FALSE")
  # "ignore" neither warns nor reads the files for it.
  expect_no_warning(assert_rtf_brackets(paths[1], warnings = "ignore"))
  caught <- tryCatch(suppressMessages(assert_rtf_brackets(paths, warnings = "ignore")),
                     quillmark_unbalanced = function(e) e)
  expect_identical(caught$findings$warnings, c(NA_real_, NA_real_))
  suppressMessages(expect_warning(assert_rtf_brackets(paths[1]), class = "quillmark_text_warning"))
})

test_that("a file that became a named pipe after its check is not read for its warnings", {
  skip_on_os("windows")
  path <- local_rtf("{\\rtf1 {\\pard x}}")
  identity <- quillmark:::file_identities(path)
  unlink(path)
  skip_if_not(system2("mkfifo", shQuote(path)) == 0, "mkfifo is not at hand")
  # Reading it would wait for a writer for ever.
  for (quick in c(TRUE, FALSE)) {
    expect_null(quillmark:::passing_warnings(path, identity, 1, 17, 1, quick = quick)[[1L]], label = quick)
  }
})

test_that("print(n =) cuts the warned files as it cuts the others, and says how many of each it leaves out", {
  env <- environment()
  # A path, a symbol's hex number and a typed `\\`: three warnings in one file.
  warned <- vapply(1:3, function(i) {
    local_rtf("{\\rtf1\\ansi\n{\\pard Source: C:\\data\\x.txt\\par}\n{\\pard Age \\u2265 65\\par}\n",
              "{\\pard Total\\\\par\\par}\n}\n", env = env)
  }, "")
  passing <- vapply(1:3, function(i) local_rtf("{\\rtf1 ok}\n", env = env), "")
  failing <- vapply(1:2, function(i) local_rtf("{\\rtf1 {x}\n", env = env), "")
  findings <- rtf_bracket_findings(c(failing, warned, passing))
  expect_identical(findings$warnings, c(0, 0, 3, 3, 3, 0, 0, 0))
  cut <- format(findings, n = 1, width = 80)
  expect_identical(cut[1], "RTF brace check of 8 files: 3 passed, 3 passed with warnings, 2 failed")
  # The files whose entries the report shows: a line that begins with a mark and the path.
  shown <- function(lines) {
    paths <- c(failing, warned, passing)
    paths[vapply(paths, function(path) any(startsWith(sub("^\\S+ ", "", lines), path)), NA)]
  }
  expect_identical(shown(cut), c(failing[1], warned[1], passing[1]))
  expect_true(any(startsWith(sub("^\\S+ ", "", cut), paste0(warned[1], ":2:18:"))))
  expect_match(paste(cut, collapse = " "), "(and 2 more", fixed = TRUE)
  expect_identical(grep("^\\.\\.\\.", cut, value = TRUE),
                   c("... and 1 more failing file; print(n = Inf) shows them all.",
                     "... and 2 more warned files; print(n = Inf) shows them all.",
                     "... and 2 more passing files; print(n = Inf) shows them all."))
  whole <- format(findings, n = Inf, width = 80)
  expect_identical(shown(whole), c(failing, warned, passing))
  expect_false(any(startsWith(whole, "...")))
})

test_that("under \"fail\" and \"ignore\", no warning is raised; under \"warn\", one", {
  paths <- local_three()
  # The report before each condition is left out here.
  # testthat counts a stray warning as a warning, not a failure: it is
  # turned into one here.
  expect_no_warning(suppressMessages(expect_error(assert_rtf_brackets(paths[1:2], warnings = "fail"),
                                                 class = "quillmark_unbalanced")))
  expect_no_warning(suppressMessages(expect_failure(expect_rtf_brackets(paths[1:2], warnings = "fail"))))
  expect_no_warning(assert_rtf_brackets(paths[1:2], warnings = "ignore"))
  expect_no_warning(expect_success(expect_rtf_brackets(paths[1:2], warnings = "ignore")))
  suppressMessages(expect_warning(assert_rtf_brackets(paths[1:2], warnings = "warn"), class = "quillmark_text_warning"))
  # A file that fails under "fail" fails whether or not another one warns.
  expect_no_warning(suppressMessages(expect_error(assert_rtf_brackets(paths, warnings = "fail"),
                                                 class = "quillmark_unbalanced")))
})

test_that("every path of a block is counted once, at its first backslash, and the places kept stop at the cap", {
  # 600 paths of three backslashes each, and one path beside a typed word.
  path <- local_rtf("{\\rtf1 {\\pard ", strrep("C:\\out\\t1\\a.rtf ", 600), "N\\A adam\\adsl.sas7bdat\\par}}")
  findings <- rtf_bracket_findings(path)
  expect_identical(findings$warnings, 602)
  listed <- rtf_text_warnings(findings)
  expect_identical(nrow(listed), 500L)
  expect_identical(unique(listed$kind), "backslash_in_path")
  expect_identical(listed$column[1:3], c(17, 33, 49))
  expect_match(listed$sentence[1], "in \"C:\\out\\t1\\a.rtf\"", fixed = TRUE)
})

test_that("past the cap, the places kept are the file's first, whatever words they hold", {
  # Two typed words in turn, 300 times each, on lines of their own.
  path <- local_rtf("{\\rtf1 {\\pard\n", strrep("a N\\A b\nc x\\Vehicle d\n", 300), "\\par}}")
  findings <- rtf_bracket_findings(path)
  expect_identical(findings$warnings, 600)
  listed <- rtf_text_warnings(findings)
  expect_identical(listed$line, 1 + seq_len(500))
  expect_identical(listed$column[1:2], c(4, 4))
})
