# Text a reader shows otherwise than it was typed, in files whose braces
# balance, in the shapes that RTF writers give them.

# The line and column of the byte `nth` bytes into the first `marker` of a file.
marker_place <- function(path, marker, nth = 1L) {
  bytes <- readBin(path, "raw", file.size(path))
  at <- grepRaw(marker, bytes, fixed = TRUE)[1L] + nth - 1L
  feeds <- which(bytes[seq_len(at - 1L)] == as.raw(10L))
  c(line = length(feeds) + 1, column = at - if (length(feeds) > 0L) feeds[length(feeds)] else 0L)
}

# The warning columns of `path`, from the quick path where it is taken or
# from the scan alone.
warning_of <- function(path, quick = TRUE) {
  withr::local_options(quillmark.quick_scan = quick)
  findings <- as.data.frame(rtf_bracket_findings(path))
  findings[c("status", "warning", "warning_line", "warning_column", "warning_excerpt", "warning_at", "warnings")]
}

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
              "\\\\\\\\ ", "15.\\5) ", "\\(11.9) ", "6\\ (7.1) ", "y\\\\line ", "\\line ")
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
    list("the font table's other fonts decide nothing",
         list("{\\rtf1\\ansi", fonts(0, 1), "\\f1 a\\par\\f0 Caf", e_acute, "\\par}\n"), 1, "as it declares no other")
  ))
})

test_that("a \\uN whose fallback takes a typed digit is warned, unless the character is a digit", {
  expect_warning_cases(list(
    list("a symbol before a digit", in_file("{\\pard Age \\u8805 5 years\\par}"), 1,
         paste("\"\\u8805\" has no fallback character after it, so a reader takes \"5\" as its fallback and drops it:",
               "write \"\\u8805? 5\"")),
    list("a whole cell", in_file(cell_row("\\u8804 1")), 1, "takes \"1\" as its fallback"),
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
