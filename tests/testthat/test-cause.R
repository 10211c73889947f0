# The likely cause of each failing file, on files in the shapes that RTF
# writers give them.

# The line and column of the `nth` byte of the first `marker` in a file.
position_of <- function(path, marker, nth = 1L) {
  bytes <- readBin(path, "raw", file.size(path))
  at <- grepRaw(marker, bytes, fixed = TRUE) + nth - 1L
  feeds <- which(bytes[seq_len(at - 1L)] == as.raw(10L))
  before <- if (length(feeds) > 0L) feeds[length(feeds)] else 0L
  c(line = length(feeds) + 1, column = at - before)
}

# A table whose rows stand in no group of their own, each cell's text in
# one, with `text` in a cell of its fourth row.
rows_of_no_group <- function(text, env) {
  cells <- c("Mild", "Moderate", "Severe", text, "Total", "Missing")
  rows <- sprintf("\\trowd\\cellx3000\\cellx6000\n\\pard\\intbl{\\f0 %s}\\cell\\pard\\intbl{\\f0 12}\\cell\\row\n",
                  cells)
  path <- withr::local_tempfile(fileext = ".rtf", .local_envir = env)
  writeBin(charToRaw(enc2utf8(paste0("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n", paste(rows, collapse = ""),
                                     "}\n"))), path)
  path
}

cause_of <- function(path) {
  findings <- as.data.frame(rtf_bracket_findings(path))
  findings[c("status", "cause", "cause_line", "cause_column")]
}

# Each kind of cause, as the whole sentence.
kinds <- c(
  typed_open = "^a '\\{' in the text opens a group that takes the closing '\\}' of the group around it$",
  lost_close = paste0("^a '\\\\' escapes the '\\}' that closes its group, which then takes the closing '\\}' ",
                      "of the group around it$"),
  typed_close = "^a '\\}' in the text closes its group early, so that every later '\\}' closes one level too far out$",
  lost_open = "^a '\\\\' escapes the '\\{' that opens a group, so that every later '\\}' closes one level too far out$",
  cut_short = "^the file ends here, inside the group opened at line [0-9]+, column [0-9]+: it may have been cut short$",
  missing_close = paste0("^the file ends inside the group opened at line [0-9]+, column [0-9]+, whose own '\\}' ",
                         "is missing: it may have been cut short after a '\\}'$"),
  last_close_missing = paste0("^the file ends inside the group opened at line 1, column 1, whose own '\\}' ",
                              "is missing: most likely the file's last '\\}'$"),
  closes_early = paste0("^the group opened at line [0-9]+, column [0-9]+ closes here, early: a '\\}' too many ",
                        "inside it, or a '\\{' lost, makes every later '\\}' close one level too far out$")
)

# Three writers' shapes: the rtf package (see helper-writers.R), and:
# Writes `lines` to a temporary file removed when `env` ends.
write_lines_rtf <- function(lines, env) {
  path <- withr::local_tempfile(fileext = ".rtf", .local_envir = env)
  writeBin(charToRaw(paste(c(lines, ""), collapse = "\n")), path)
  path
}
# A writer that wraps the text of every cell in a group of its own.
cell_group_table <- function(cells, env = parent.frame()) {
  rows <- vapply(cells, function(cell) sprintf("{\\trowd\\cellx2000 {Placebo}\\cell {%s}\\cell\\row}", cell), "")
  write_lines_rtf(c("{\\rtf1\\ansi\\deff0", "{\\fonttbl{\\f0\\fswiss Arial;}}", "{\\pard\\b Table 2\\par}", rows,
                    "{\\pard Source: ADSL.\\par}", "}"), env)
}
# A writer that escapes braces in text, but not a backslash.
escaping_table <- function(title, env = parent.frame()) {
  title <- gsub("([{}])", "\\\\\\1", title)
  write_lines_rtf(c("{\\rtf1\\ansi", sprintf("{\\pard\\qc\\b %s}", title),
                    "{\\trowd\\cellx2000\\pard\\intbl \\{a\\} Mild\\cell\\row}", "}"), env)
}

test_that("a typed or lost brace is found at its byte, in each writer's shape", {
  # Each case: the file, the kind of cause, and the marker whose `nth` byte is the fault.
  cases <- list(
    list("rtf: '{' typed in the footnote",
         function(env) rtf_package_table(footnote = "Severity {mild, moderate.", env = env),
         "typed_open", "{mild", 1L),
    list("rtf: '{' typed in the title", function(env) rtf_package_table(title = "Adverse events {by SOC", env = env),
         "typed_open", "{by SOC", 1L),
    list("rtf: '}' typed in a cell", function(env) rtf_package_table(cell = "3 (2.1%)}", env = env),
         "typed_close", "%)}", 3L),
    list("cell groups: '{' typed in a cell", function(env) cell_group_table(c("Mild", "Severity {mild", "x"), env),
         "typed_open", "{mild", 1L),
    list("cell groups: '}' typed in a cell", function(env) cell_group_table(c("Mild", "3 (2.1%)}", "x"), env),
         "typed_close", "%)}", 3L),
    list("escaping writer: a title that ends in a backslash", function(env) escaping_table("Listing C:\\", env),
         "lost_close", "C:\\}", 3L),
    list("escaping writer: its escaped braces are text", function(env) escaping_table("Listing {x} C:\\", env),
         "lost_close", "C:\\}", 3L),
    list("by hand: a '\\{' that should open a group", function(env) {
      local_rtf("{\\rtf1\n{\\pard Title C:\\{\\b bold}\\par}\n{\\pard x\\par}\n}\n", env = env)
    }, "lost_open", "C:\\{", 3L),
    list("by hand: a group begun on the next line is the writer's", function(env) {
      local_rtf("{\\rtf1\n{\\pard Notes {\n\\b bold} and Severity {mild.\\par}\n}\n", env = env)
    }, "typed_open", "{mild", 1L),
    list("by hand: a group's own '}' escaped, with no group inside it", function(env) {
      local_rtf("{\\rtf1\n{\\pard x\\par}\n{\\pard Title C:\\}", env = env)
    }, "lost_close", "C:\\}", 3L),
    list("by hand: groups before the brace left open are not inside it", function(env) {
      local_rtf("{\\rtf1\n{\\pard a {\\b x} b {c\\par}}\n{\\pard Title C:\\}", env = env)
    }, "lost_close", "C:\\}", 3L),
    # Shapes of a converter that writes each paragraph as a group of its own.
    list("paragraphs: '}' typed inside a word", function(env) {
      local_rtf("{\\rtf1\n{\\pard \\ql Source: ADAE. {\\i S}everity} as {\\b reported}.\\par}\n}\n", env = env)
    }, "typed_close", "S}e", 2L),
    list("paragraphs: '}' typed at the start of a formatted word", function(env) {
      local_rtf("{\\rtf1\n{\\pard \\ql Source: {\\b }reported}.\\par}\n}\n", env = env)
    }, "typed_close", "}reported", 1L),
    list("cells: '}' typed at the start of a cell's text", function(env) {
      local_rtf("{\\rtf1\n{\\trowd {{\\pard\\intbl \\ql }Placebo\\par}\n\\cell}\\row}\n}\n", env = env)
    }, "typed_close", "}Placebo", 1L),
    list("fields and font tables are the writer's", function(env) {
      local_rtf("{\\rtf1{\\fonttbl{\\f0 Arial;}}\n{\\footer {\\pard \\field{\\fldinst{page}}\\par}}\n",
                "{\\pard Mild} and {\\b x}\\par}\n}\n", env = env)
    }, "typed_close", "Mild}", 5L),
    list("paragraphs: '}' typed after a formatted word", function(env) {
      # A title in a group of plain text, closed with its group, is no sign.
      local_rtf("{\\rtf1\n{\\info {Title}}\n{\\pard Source: ADAE. {\\i Severity}} as {\\b reported}.\\par}\n}\n",
                env = env)
    }, "typed_close", "Severity}", 9L),
    list("cell groups: '}' typed first in a cell", function(env) cell_group_table(c("Mild", "}Severe", "x"), env),
         "typed_close", "{}Severe", 2L),
    list("cell groups: '{' typed first in a cell", function(env) cell_group_table(c("Mild", "{Severe", "x"), env),
         "typed_open", "{{Severe", 2L),
    list("by hand: a '{' typed first on a line",
         function(env) local_rtf("{\\rtf1\n{\\pard x\\par}\n{\\pard Notes:\n{mild or moderate.\\par}\n}\n", env = env),
         "typed_open", "{mild", 1L),
    list("by hand: a '{' typed at the very end",
         function(env) local_rtf("{\\rtf1\n{\\pard x\\par}\nTotal {\n}\n", env = env),
         "typed_open", "Total {", 7L),
    # Rows in no group of their own: the typed '}' closes a cell's group,
    # and the cell's text runs on to its own '}', which closes the outer
    # group. A UTF-8 letter before it, and a blank before it.
    list("by hand: rows of no group, a '}' typed after a word of a cell",
         function(env) rows_of_no_group("Dur\u00e9e} \u2265 3 mois", env), "typed_close", "\u00e9e}", 4L),
    list("by hand: rows of no group, a '}' typed before a word of a cell",
         function(env) rows_of_no_group("Nervous }system disorders", env), "typed_close", " }system", 2L)
  )
  for (case in cases) {
    path <- case[[2]](environment())
    # The same file with CR LF line ends: a carriage return is no text.
    bytes <- readBin(path, "raw", file.size(path))
    feeds <- bytes == as.raw(10L) & c(TRUE, bytes[-length(bytes)] != as.raw(13L))
    crlf <- local_rtf(unlist(lapply(seq_along(bytes), function(k) if (feeds[k]) as.raw(c(13L, 10L)) else bytes[k])))
    for (file in c(lf = path, crlf = crlf)) {
      cause <- cause_of(file)
      label <- paste(case[[1]], if (file == crlf) "(CR LF)" else "")
      expect_match(cause$cause, kinds[[case[[3]]]], label = label)
      expect_identical(c(line = cause$cause_line, column = cause$cause_column), position_of(file, case[[4]], case[[5]]),
                       label = label)
    }
  }
})

test_that("a NUL byte in the text is no sign of its own and no error", {
  # Before a typed '{', and between a word and a typed '}'.
  typed_open <- local_rtf(rtf_head, "\n{\\pard Severity", as.raw(0), " {mild.\\par}\n}\n")
  cause <- cause_of(typed_open)
  expect_match(cause$cause, kinds[["typed_open"]])
  expect_identical(c(cause$cause_line, cause$cause_column), c(2, 18))
  typed_close <- local_rtf(rtf_head, "\n{\\pard Sever", as.raw(0), "}ity\\par}\n}\n")
  cause <- cause_of(typed_close)
  expect_match(cause$cause, kinds[["typed_close"]])
  expect_identical(c(cause$cause_line, cause$cause_column), c(2, 14))
})

test_that("the stretch that holds the fault is followed across read blocks", {
  skip_under_memory_tool()
  block <- 2^20
  # The group opens in the first block and the typed '{' stands in the
  # next; with a '\\{' that should open a group on a line with no line
  # feed after it.
  lead <- paste0(rtf_head, "\n{\\pard ")
  typed <- local_rtf(lead, strrep("a", block), " Severity {mild.\\par}\n}\n")
  expect_identical(unlist(cause_of(typed)[c("cause_line", "cause_column")]),
                   c(cause_line = 2, cause_column = nchar("{\\pard ") + block + 11))
  lost <- local_rtf(lead, strrep("a", block), " C:\\{\\b x}\\par}{\\pard y\\par}}")
  cause <- cause_of(lost)
  expect_match(cause$cause, kinds[["lost_open"]])
  expect_identical(c(cause$cause_line, cause$cause_column), c(2, nchar("{\\pard ") + block + 4))
})

test_that("a stray brace is looked for back across read blocks", {
  skip_under_memory_tool()
  # Rows that fill the first block, then a '}' typed in a cell of the next.
  row <- "{\\trowd\\cellx2000 {\\pard\\intbl Mild\\cell}\\row}\n"
  rows <- strrep(row, ceiling(2^20 / nchar(row)))
  path <- local_rtf(rtf_head, "\n", rows, "{\\trowd\\cellx2000 {\\pard\\intbl 3 (2.1%)}\\cell}{\\b x}\\row}\n}\n")
  expect_identical(unlist(cause_of(path)[c("cause_line", "cause_column")]),
                   c(cause_line = ceiling(2^20 / nchar(row)) + 2, cause_column = 40))
})

test_that("a backslash run is carried across the read blocks of the cause", {
  skip_under_memory_tool()
  block <- 2^20
  lead <- paste0(rtf_head, "\n{\\pard ")
  fill <- strrep("a", block - nchar(lead) - 1L)
  # A '\\' as the first block's last byte, then `more` backslashes and a
  # '}': an odd run escapes it and the group at line 2 stays open; an even
  # one lets it close that group, and only the outer group stays open. The
  # copy is cut short, so the cause names the group it ends inside.
  for (more in c(0, 1, 2, block)) {
    path <- local_rtf(lead, fill, strrep("\\", 1 + more), "} text\n{\\pard x}\nmore")
    opened <- if ((1 + more) %% 2 == 1) "line 2, column 1" else "line 1, column 1"
    expect_identical(cause_of(path)$cause,
                     sprintf("the file ends here, inside the group opened at %s: it may have been cut short", opened),
                     label = more)
  }
})

test_that("the cause is read back from the end across read blocks", {
  skip_under_memory_tool()
  block <- 2^20
  # A '{' typed 3 MiB into one group, whose '}' then closes it, leaving
  # the group around it open.
  far <- local_rtf(rtf_head, "\n{\\pard ", strrep("a ", 1.5 * block), "Severity {mild ", strrep("b ", 1.5 * block),
                   "\\par}\n}\n")
  cause <- cause_of(far)
  expect_match(cause$cause, kinds[["typed_open"]])
  expect_identical(c(line = cause$cause_line, column = cause$cause_column), position_of(far, "{mild"))
  # All on one line: the line's start is found far back from the group.
  one_line <- local_rtf(rtf_head, " ", strrep("a", block + 500000), "{\\pard Severity {mild.\\par}",
                        strrep("b", block), "}")
  cause <- cause_of(one_line)
  expect_match(cause$cause, kinds[["typed_open"]])
  expect_identical(c(line = cause$cause_line, column = cause$cause_column), position_of(one_line, "{mild"))
  # The typed '{' is the first byte of the last block: the text before it,
  # in the block before, is what makes it a sign rather than the weaker
  # one earlier in its group.
  edge <- local_rtf(rtf_head, " ", strrep("a", block + 500000), "{\\pard A{\\b x} Severity ", "{mild.\\par}",
                    strrep("b", block - 12), "}")
  cause <- cause_of(edge)
  expect_match(cause$cause, kinds[["typed_open"]])
  expect_identical(c(line = cause$cause_line, column = cause$cause_column), position_of(edge, "{mild"))
  # A stray brace whose group opens and closes early in blocks before the
  # one where the outer group closes.
  stray <- local_rtf(rtf_head, "\n{\\pard ", strrep("a ", 0.75 * block), "Sever}ity ", strrep("b ", 0.75 * block),
                     "\\par}\n}\n")
  cause <- cause_of(stray)
  expect_match(cause$cause, kinds[["typed_close"]])
  expect_identical(c(line = cause$cause_line, column = cause$cause_column), position_of(stray, "r}i", 2L))
})

test_that("a backslash run is carried across the blocks read back from the end", {
  skip_under_memory_tool()
  block <- 2^20
  # The '}' after the run is the first byte of the last block read back. An
  # odd run escapes it: its group then takes the file's last '}', and the
  # fault is the run's last backslash, not the typed pair of the paragraph
  # before. An even run lets it close its group, and the file balances.
  for (run in c(1, 2, 5001, 5002, block + 1)) {
    path <- local_rtf(rtf_head, "\n{\\pard Placebo {x} y\\par}\n{\\pard ", strrep("a", 100), strrep("\\", run), "}",
                      " text ", strrep("c", block - 8), "}")
    findings <- cause_of(path)
    if (run %% 2 == 1) {
      expect_match(findings$cause, kinds[["lost_close"]], label = run)
      expect_identical(c(findings$cause_line, findings$cause_column), c(3, 107 + run), label = run)
    } else {
      expect_identical(findings$status, 0L, label = run)
    }
  }
})

test_that("a file that no longer holds what its status says gives no cause, and no error", {
  # Each case: what the check found (its status, console and place), and
  # what the file holds now.
  stray <- paste0(complete_at(1, 7), stray_at(1, 8))
  cases <- list(
    list(3L, too_deep, NA, "{\\rtf1}"),
    list(4L, stray, 8, "{\\rtf1{x"), list(4L, stray, 8, "{\\rtf1 x"), list(4L, stray, 8, "{\\rtf1{}x"),
    list(5L, paste0(never_closed(1, 1), line_count(1)), 1, "      "),
    list(6L, paste0(never_closed(1, 1), never_closed(1, 7), line_count(1)), 7, ""),
    list(6L, paste0(never_closed(1, 1), never_closed(1, 7), line_count(1)), 7, "{\\rtf1 {")
  )
  for (case in cases) {
    path <- local_rtf(case[[4]])
    con <- file(path, "rb")
    found <- quillmark:::read_failure(quillmark:::new_reader(con), case[[1]], case[[2]], 1, case[[3]])
    close(con)
    expect_null(found$cause, label = paste(case[[1]], case[[4]]))
  }
})

test_that("a copy cut short is said to end inside its group", {
  full <- cell_group_table(c("Mild", "Moderate", "Severe"))
  bytes <- readBin(full, "raw", file.size(full))
  text <- rawToChar(bytes)
  # Mid-row, mid-control-word, after a cell's '}' inside its row, after a
  # row's '}', and without the last '}'.
  cuts <- c(mid_row = regexpr("Moderate", text, fixed = TRUE) + 3,
            mid_word = regexpr("\\cellx", text, fixed = TRUE) + 3,
            after_cell = regexpr("{Placebo}", text, fixed = TRUE) + 8,
            after_row = regexpr("\\row}", text, fixed = TRUE) + 4, last_brace = length(bytes) - 2)
  for (name in names(cuts)) {
    cut <- local_rtf(bytes[seq_len(cuts[[name]])])
    cause <- cause_of(cut)
    # Without its last '}' and line feed, the copy ends as the writer ends a
    # file: that '}' is missing. Right after a row's '}', with one brace left
    # open, it ends as a file whose writer writes no line feed after its
    # last '}' and that lost a '}': that is named, not a cut. Right after a
    # cell's '}', the row's brace is left open too: no one lost '}' does
    # that, and it looks cut.
    kind <- c(mid_row = "cut_short", mid_word = "cut_short", after_cell = "missing_close",
              after_row = "last_close_missing", last_brace = "last_close_missing")[[name]]
    expect_match(cause$cause, kinds[[kind]], label = name)
    # At the last byte of the file that is not a blank.
    kept <- bytes[seq_len(cuts[[name]])]
    last <- max(which(!(kept %in% as.raw(c(0x20, 0x0a, 0x0d)))))
    expect_identical(c(line = cause$cause_line, column = cause$cause_column),
                     c(line = sum(kept[seq_len(last - 1L)] == as.raw(10L)) + 1,
                       column = last - max(c(0L, which(kept[seq_len(last - 1L)] == as.raw(10L))))), label = name)
  }
})

test_that("blanks after the text of a file cut short are passed over", {
  # Blanks after the last text, within a block and over a whole block.
  # Each blank shows in the excerpt, even where it stands in the block after.
  blanks_after <- list(list(strrep(" ", 5000), strrep(" ", 52)),
                       if (!under_memory_tool()) list(as.raw(rep(0, 2^21)), strrep("<00>", 13)))
  for (blanks in Filter(Negate(is.null), blanks_after)) {
    path <- local_rtf(rtf_head, "\n{\\pard Severity", blanks[[1]])
    cause <- as.data.frame(rtf_bracket_findings(path))
    expect_match(cause$cause, kinds[["cut_short"]])
    expect_identical(c(cause$cause_line, cause$cause_column), c(2, 15))
    expect_identical(cause$cause_excerpt, paste0("{\\pard Severity", blanks[[2]], "..."))
    expect_identical(cause$cause_at, 15L)
  }
})

test_that("a '}' too many with no sign in the text is placed where its group closed early", {
  path <- local_rtf("{\\rtf1\n{\\pard {\\b a}\\b0}\\par}\n{\\pard b\\par}\n}\n")
  cause <- cause_of(path)
  expect_match(cause$cause, kinds[["closes_early"]])
  expect_identical(c(line = cause$cause_line, column = cause$cause_column), c(line = 2, column = 17))
})

test_that("a stray brace is looked for back by the writers' own shapes", {
  # Each case: the file, the kind of cause, and the marker whose `nth`
  # byte is the fault.
  cases <- list(
    list("a font table entry's ';' ends no text",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}}\n{\\pard {\\b a}\\b0}\\par}\n{\\pard b\\par}\n}\n",
         "closes_early", "\\b0}", 4L),
    list("a field's instruction is the writer's",
         "{\\rtf1\n{\\pard Mild} {\\footer \\field{\\fldinst{page}}}\\par}\n}\n", "typed_close", "Mild}", 5L),
    list("the last group before the outer group closed that shows a sign",
         "{\\rtf1\n{\\pard a{}b\\par}\n{\\pard Sever}ity {\\b x} more\\par}\n}\n", "typed_close", "r}i", 2L),
    list("the first sign in that group, whatever groups follow it in there",
         "{\\rtf1\n{\\pard {}x {\\b y} {}z\\par}\n{\\pard q\\par}}\n}\n", "typed_close", "{}x", 2L),
    list("a cell's text in a group with a \\cell is no wrapped text",
         "{\\rtf1\n{\\trowd {\\b Mild\\cell 3 (2.1%)}\\cell}\\row}\n}\n}\n", "typed_close", "%)}", 3L)
  )
  for (case in cases) {
    path <- local_rtf(case[[2]])
    cause <- cause_of(path)
    expect_match(cause$cause, kinds[[case[[3]]]], label = case[[1]])
    expect_identical(c(line = cause$cause_line, column = cause$cause_column), position_of(path, case[[4]], case[[5]]),
                     label = case[[1]])
  }
  # A '}' typed after a cell's wrapped text, with blanks before the group's own '}'.
  for (blanks in c(" ", "  ")) {
    path <- cell_group_table(c("Mild", paste0("Sev}", blanks), "x"))
    cause <- cause_of(path)
    expect_match(cause$cause, kinds[["typed_close"]], label = nchar(blanks))
    expect_identical(c(line = cause$cause_line, column = cause$cause_column), position_of(path, "Sev}", 4L))
  }
})

test_that("a typed pair of braces before the fault is not taken for it", {
  # The group left open is the last one; the pair before it balances.
  path <- local_rtf("{\\rtf1\n{\\pard Placebo {x} y\\par}\n{\\pard Severity {mild.\\par}\n}\n")
  cause <- cause_of(path)
  expect_match(cause$cause, kinds[["typed_open"]])
  expect_identical(c(line = cause$cause_line, column = cause$cause_column), position_of(path, "{mild"))
})

test_that("a file that does not begin with {\\rtf1 says what it begins with", {
  cases <- list(
    list("empty", list(raw()), "^the file is empty$"),
    list("byte-order mark", list(as.raw(c(0xef, 0xbb, 0xbf)), rtf_head, "}"), "byte-order mark"),
    list("UTF-16", list(as.raw(c(0xff, 0xfe, 0x7b, 0x00))), "UTF-16, with a byte-order mark"),
    list("UTF-16 without a mark", list(iconv("{\\rtf1 x}", "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]]),
         "^it is text in UTF-16: RTF"),
    list("UTF-16, big-endian", list(iconv("{\\rtf", "UTF-8", "UTF-16BE", toRaw = TRUE)[[1]]),
         "^it is text in UTF-16: RTF"),
    list("a NUL inside the opening", list(as.raw(c(0x7b, 0x5c, 0x72, 0x00, 0x74, 0x66, 0x31))), "not RTF"),
    list("blanks first", list("\n  ", rtf_head, "}"), "blanks or line feeds before"),
    list("no version digit, balanced", list("{\\rtf\\ansi {x}}"), "without the version digit 1.*would balance$"),
    list("no version digit, unbalanced", list("{\\rtf\\ansi {x}"), "without the version digit 1.*not balance"),
    list("another version", list("{\\rtf2}"), "^it begins \\{\\\\rtf2: only version 1"),
    list("capitals", list("{\\RTF1}"), "in capitals"),
    list("capitals, no version digit", list("{\\RTF\\ansi}"), "in capitals"),
    list("no version digit, a stray brace", list("{\\rtf\\ansi}}{"), "without the version digit 1.*not balance"),
    list("a .docx", list(as.raw(c(0x50, 0x4b, 0x03, 0x04, 0x14, 0x00))), "ZIP archive"),
    list("a .doc", list(as.raw(c(0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0x00))), "Word 97-2003"),
    list("a PDF", list("%PDF-1.7\n"), "PDF"),
    list("HTML", list("<!DOCTYPE html>\n<html>"), "HTML page"),
    list("XML", list("<?xml version=\"1.0\"?>"), "XML"),
    list("other bytes", list("hello"), "not RTF")
  )
  for (case in cases) {
    path <- do.call(local_rtf, case[[2]])
    findings <- rtf_bracket_findings(path)
    expect_identical(findings$status, 2L, label = case[[1]])
    expect_match(findings$cause, case[[3]], label = case[[1]])
    if (case[[1]] != "empty") {
      expect_identical(c(findings$cause_line, findings$cause_column, findings$cause_at), c(1, 1, 1), label = case[[1]])
    }
  }
  docx <- rtf_bracket_findings(local_rtf(as.raw(c(0x50, 0x4b, 0x03, 0x04, 0x14, 0x00))))
  expect_identical(docx$cause_excerpt, "PK<03><04><14><00>")
  skip_on_os("windows")
  # A folder given as a path stands for its files; one checked as a file (made in between, say) is said to be one.
  folder <- withr::local_tempdir()
  as_file <- quillmark:::failure_findings(folder, quillmark:::file_identity(folder), 2L, bad_opening, NA, NA)
  expect_identical(as_file$cause, "it is a folder, not a file")
  # A device reads as endless NUL bytes, not as an empty file.
  skip_if_not(file.exists("/dev/zero"))
  expect_identical(rtf_bracket_findings("/dev/zero")$cause, "it is a device, not a file")
})

test_that("nesting too deep is placed at the brace that would be the 1000th", {
  path <- local_rtf(rtf_head, "\n", strrep("{", 500), "\n", strrep("{\\b ", 600))
  cause <- cause_of(path)
  expect_identical(cause$status, 3L)
  expect_identical(cause$cause, "this '{' would be the 1000th brace open at once: braces nest no deeper than 999")
  expect_identical(c(cause$cause_line, cause$cause_column), c(3, 4 * 498 + 1))
  # Past the first read block.
  skip_under_memory_tool()
  later <- local_rtf(rtf_head, strrep("x", 2^20), "\n", strrep("{", 1000))
  expect_identical(unlist(cause_of(later)[c("cause_line", "cause_column")]), c(cause_line = 2, cause_column = 999))
})

test_that("the report shows the cause and its excerpt, once where it stands at the brace", {
  withr::local_options(width = 100)
  path <- local_rtf("{\\rtf1\n{\\pard Severity {mild.\\par}\n}\n")
  report <- function(path) paste(format(rtf_bracket_findings(path)), collapse = "\n")
  expect_identical(report(path), paste0(
    "RTF brace check of 1 file: 0 passed, 1 failed\n",
    cli::symbol$cross, " ", path, ":2:17: outer group never closed, found at line 1, column 1\n",
    "    likely cause: a '{' in the text opens a group that takes the closing '}' of the group around it\n",
    "    {\\pard Severity {mild.\\par}\n",
    "                    ^\n",
    "    found at line 1, column 1:\n",
    "    {\\rtf1\n",
    "    ^"
  ))
  # A '{' as the file's last byte, after groups that closed.
  for (fill in if (under_memory_tool()) 0 else c(0, 2^20)) {
    after_groups <- local_rtf(rtf_head, "\n{\\pard {\\b x}\\par}\n", strrep(" ", fill), "{")
    expect_match(cause_of(after_groups)$cause, "^the file ends right after this '\\{'", label = fill)
  }
  # The cause at the finding's own brace: one excerpt.
  typed_last <- local_rtf(rtf_head, "}\n{")
  message <- report(typed_last)
  expect_identical(lengths(regmatches(message, gregexpr("\n    \\{\n", message))), 1L)
  expect_match(message, ":2:1: brace never closed\n    likely cause: the file ends right after this '{'", fixed = TRUE)
  expect_match(report(""), " \"\": cannot be opened\n    likely cause: the path is empty", fixed = TRUE)
  expect_match(conditionMessage(suppressMessages(tryCatch(assert_rtf_brackets(""), error = identity))),
               "\n. \"\": cannot be opened$")
})

test_that("the findings print as a person reads them, and stay a data frame", {
  ok <- local_rtf(rtf_head, "}\n")
  bad <- local_rtf("{\\rtf1\n{\\pard Severity {mild.\\par}\n}\n")
  findings <- rtf_bracket_findings(c(ok, bad))
  printed <- utils::capture.output(print(findings))
  expect_identical(printed[1], "RTF brace check of 2 files: 1 passed, 1 failed")
  expect_true(startsWith(printed[2], paste0(cli::symbol$cross, " ", bad, ":2:17: outer group never closed, found")))
  expect_identical(printed[length(printed)], paste0(cli::symbol$tick, " ", ok, ": complete, 2 lines"))
  expect_true(all(nchar(printed) <= 80))
  expect_false(any(grepl("RTF file has", printed, fixed = TRUE)))
  # Rows and columns taken out.
  expect_identical(utils::capture.output(print(findings[2, ]))[1], "RTF brace check of 1 file: 0 passed, 1 failed")
  expect_identical(utils::capture.output(print(findings[, c("status", "line")])),
                   utils::capture.output(print(data.frame(status = c(0L, 5L), line = c(1, 1)))))
  expect_s3_class(findings, "data.frame")
  expect_identical(class(as.data.frame(findings)), "data.frame")
  csv <- withr::local_tempfile(fileext = ".csv")
  utils::write.csv(findings, csv, row.names = FALSE)
  expect_identical(utils::read.csv(csv, stringsAsFactors = FALSE)$cause_line, c(NA, 2L))
})

test_that("the cause of a file of more than 2^31 bytes is read in bounded memory", {
  skip_unless_huge()
  # A group opened, a hole, then text cut short on the last line: the cause
  # is read from the whole file.
  path <- local_sparse_rtf(paste0(rtf_head, "\n{\\pard "), "\nSeverity")
  invisible(gc(reset = TRUE))
  findings <- rtf_bracket_findings(path)
  peak_mb <- sum(gc()[, 6])
  expect_identical(findings$status, 6L)
  expect_identical(findings$cause,
                   "the file ends here, inside the group opened at line 2, column 1: it may have been cut short")
  expect_identical(c(findings$cause_line, findings$cause_column), c(3, 8))
  expect_identical(findings$cause_excerpt, "Severity")
  expect_lt(peak_mb, 200)
})

test_that("the quick test of a '{' passes over none that could be a sign", {
  # Random text of the pieces writers and users write: a '{' the quick test
  # passes over must be one that the whole test finds no sign at.
  set.seed(20261225)
  pieces <- c("{", "\\b ", "\\li-360 ", "\\fs18", "\\par\n", " ", "Text", ";", "}", "\\", "{\\b ", "x", "\r\n", "9",
              "\\u8805 ", "  ", "\\'e9", "-")
  for (round in 1:400) {
    window <- charToRaw(paste(sample(pieces, 30, replace = TRUE), collapse = ""))
    at <- which(window == as.raw(0x7b))
    quick <- quillmark:::may_be_typed_open(window, at)
    full <- vapply(at, function(i) quillmark:::typed_open(window, i), "")
    expect_true(all(quick | is.na(full)), label = rawToChar(window))
  }
})

test_that("the first brace or backslash after a '{' is found near it and far from it", {
  next_special <- quillmark:::next_special
  # Each: the bytes after the '{', and the first of '\', '{' and '}' in them.
  cases <- list(list("}", "}"), list(paste0(strrep("a", 63), "\\b"), "\\"),
                list(paste0(strrep("a", 64), "}"), "}"), list(paste0(strrep("a", 500), "{"), "{"),
                list(strrep("a", 500), NA_character_), list("", NA_character_))
  for (case in cases) {
    expect_identical(next_special(charToRaw(paste0("{", case[[1]])), 1L), case[[2]], label = nchar(case[[1]]))
  }
})
