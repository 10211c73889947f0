# The conditions of the assertion and the expectation as a log shows them,
# a folder as its files, every warning listed, and the report's lines at
# the console's width.

# The lines of a condition's message.
message_lines <- function(condition) strsplit(conditionMessage(condition), "\n", fixed = TRUE)[[1]]

# A line as the report wraps it at width 80: a temporary path may be long.
wrap_like <- function(line) quillmark:::wrap_text(line, 80L, keep = sub(": .*$", "", sub("^\\S+ ", "", line)))

test_that("a pipeline's log names every failing file of 50 among 200, uncut, at the default warning.length", {
  skip_under_memory_tool()
  batch <- local_batch(150, 50)
  # A bar would show at once where one could: none can in a log.
  log <- run_child_r(c("options(cli.progress_show_after = 0)",
                       sprintf("quillmark::assert_rtf_brackets(%s)", deparse(batch$dir))), timeout = 120)
  # The child's marks are its own (Unicode in a UTF-8 locale): the path follows the mark and a blank.
  for (path in batch$failing) expect_true(any(startsWith(substring(log, 3L), paste0(path, ":"))), label = path)
  expect_false(any(grepl("truncated", log, fixed = TRUE)))
  expect_true("Error: 50 of 200 RTF files failed the brace check:" %in% log)
  # The error's own lines: whole sentences, then how many it leaves out.
  error <- log[seq(match("Error: 50 of 200 RTF files failed the brace check:", log), length(log))]
  more <- grep("^\\.\\.\\. and [0-9]+ more failing files, in the report above and in `\\$findings`\\.$", error)
  expect_length(more, 1L)
  named <- sum(startsWith(substring(error, 3L), batch$dir))
  expect_identical(named + as.integer(sub("^\\.\\.\\. and ([0-9]+) .*$", "\\1", error[more])), 50L)
  # A log gets no progress bar, colour or link.
  expect_false(any(grepl("\033", log, fixed = TRUE)))
  expect_false(any(grepl("Checking RTF files", log, fixed = TRUE)))
})

test_that("a batch shows a progress bar on a console that redraws a line, once past cli's delay", {
  skip_under_memory_tool()
  skip_on_os("windows")
  batch <- local_batch(40, 0)
  code <- function(delay) {
    c(sprintf("options(cli.progress_show_after = %d)", delay),
      sprintf("invisible(quillmark::rtf_bracket_findings(%s))", deparse(batch$dir)))
  }
  # cli takes the console for one that redraws where R_CLI_DYNAMIC says so.
  shown <- run_child_r(code(0), around = "R_CLI_DYNAMIC=true {R}")
  expect_true(any(grepl("Checking RTF files", shown, fixed = TRUE)))
  expect_false(any(grepl("Checking RTF files", run_child_r(code(60), around = "R_CLI_DYNAMIC=true {R}"),
                         fixed = TRUE)))
  expect_false(any(grepl("Checking RTF files", run_child_r(code(0)), fixed = TRUE)))
})

test_that("the message names each file while the limit allows, then counts the rest in a whole line", {
  batch <- local_batch(3, 12)
  withr::local_options(width = 80)
  # Each case: warning.length, and how many of the 12 files the error names.
  cases <- list(list(8170, 12L), list(1000, NA), list(400, NA), list(200, 0L))
  for (case in cases) {
    withr::local_options(warning.length = case[[1]])
    condition <- suppressMessages(tryCatch(assert_rtf_brackets(batch$dir), quillmark_unbalanced = function(e) e))
    text <- conditionMessage(condition)
    expect_lte(nchar(text, "bytes"), max(100, case[[1]] - 40))
    lines <- message_lines(condition)
    named <- sum(startsWith(lines, paste(cli::symbol$cross, batch$dir)))
    if (!is.na(case[[2]])) expect_identical(named, case[[2]], label = case[[1]])
    left <- if (named < 12L) sprintf("... and %d more failing files, in the report above and in `$findings`.",
                                     12L - named)
    files <- sprintf("%s %s:2:17: outer group never closed, found at line 1, column 1", cli::symbol$cross,
                     batch$failing[seq_len(named)])
    expect_identical(lines, c("12 of 15 RTF files failed the brace check:", unlist(lapply(files, wrap_like)),
                              if (!is.null(left)) wrap_like(left)), label = case[[1]])
    expect_identical(nrow(condition$findings), 15L)
  }
})

test_that("the whole report goes to the console before the condition", {
  batch <- local_batch(2, 2)
  withr::local_options(width = 80)
  shown <- NULL
  condition <- withCallingHandlers(
    tryCatch(assert_rtf_brackets(batch$dir), quillmark_unbalanced = function(e) e),
    quillmark_report = function(m) {
      shown <<- conditionMessage(m)
      invokeRestart("muffleMessage")
    }
  )
  expect_s3_class(condition, "quillmark_unbalanced")
  expect_identical(shown, paste0(paste(format(condition$findings, n = Inf), collapse = "\n"), "\n"))
  # The expectation reports the same, and its failure carries the table.
  failure <- suppressMessages(tryCatch(expect_rtf_brackets(batch$dir), expectation = function(e) e))
  expect_s3_class(failure, "expectation_failure")
  expect_identical(failure$findings, condition$findings)
  expect_message(tryCatch(expect_rtf_brackets(batch$dir), expectation = function(e) e), class = "quillmark_report")
  # Nothing to report: nothing is said.
  ok <- local_batch(2, 0)
  expect_silent(assert_rtf_brackets(ok$dir))
})

test_that("a folder stands for the RTF files in it, in an order that does not depend on the locale", {
  dir <- withr::local_tempdir()
  ok <- charToRaw("{\\rtf1 }")
  names <- c("b.rtf", "A.RTF", "c.Rtf", "Z.rtf", "notes.txt", "rtf", "a.rtf.bak", "sub/d.rtf", "sub/deeper/e.rtf")
  for (name in names) {
    dir.create(dirname(file.path(dir, name)), showWarnings = FALSE, recursive = TRUE)
    writeBin(ok, file.path(dir, name))
  }
  dir.create(file.path(dir, "folder.rtf"))
  # Each case: the path given, recursive, and the files checked.
  cases <- list(
    list(dir, FALSE, file.path(dir, c("A.RTF", "Z.rtf", "b.rtf", "c.Rtf"))),
    list(paste0(dir, "/"), FALSE, file.path(dir, c("A.RTF", "Z.rtf", "b.rtf", "c.Rtf"))),
    list(dir, TRUE, file.path(dir, c("A.RTF", "Z.rtf", "b.rtf", "c.Rtf", "sub/d.rtf", "sub/deeper/e.rtf"))),
    list(c(file.path(dir, "notes.txt"), file.path(dir, "sub")), FALSE,
         c(file.path(dir, "notes.txt"), file.path(dir, "sub/d.rtf")))
  )
  for (case in cases) {
    label <- paste(basename(case[[1]]), case[[2]])
    withr::with_collate("C", expect_identical(rtf_bracket_findings(case[[1]], recursive = case[[2]])$path, case[[3]],
                                              label = label))
    expect_identical(rtf_bracket_findings(case[[1]], recursive = case[[2]])$path, case[[3]], label = label)
  }
  expect_identical(rtf_bracket_findings(dir)$status, c(0L, 0L, 0L, 0L))
  expect_identical(assert_rtf_brackets(dir), dir)
  expect_success(expect_rtf_brackets(dir))
  # A folder without any says so.
  empty <- file.path(dir, "sub", "deeper")
  unlink(file.path(empty, "e.rtf"))
  expect_error(rtf_bracket_findings(empty), class = "quillmark_empty_folder",
               paste0("`path` names the folder \"", empty, "\", which holds no .rtf files (recursive = TRUE looks"),
               fixed = TRUE)
  expect_error(assert_rtf_brackets(empty, recursive = TRUE), "holds no .rtf files in it or in its subfolders.",
               fixed = TRUE)
  expect_error(rtf_bracket_findings(dir, recursive = NA), "^`recursive` must be TRUE or FALSE, not NA\\.$")
})

test_that("every warning of a file with seven is listed, in the order of the file", {
  path <- local_rtf(
    "{\\rtf1\\ansi\\b0\n",
    "{\\pard Source: C:\\data\\adsl.sas7bdat\\par}\n",
    "{\\pard Age \xe2\x89\xa5 65\\par}\n",
    "{\\pard Placebo {x}\\par}\n",
    "{\\pard Dose 5 \\u00b5g\\par}\n",
    "{\\pard Demographics\\\\b0\\par}\n",
    "{\\pard See adam\\adsl.xpt\\par}\n",
    "{\\pard Arm {B} only\\par}\n",
    "}\n"
  )
  findings <- rtf_bracket_findings(path)
  expect_identical(findings$warnings, 7)
  listed <- rtf_text_warnings(findings)
  expect_identical(names(listed), c("path", "line", "column", "kind", "sentence", "excerpt", "excerpt_at"))
  expect_identical(listed$path, rep(path, 7))
  expect_identical(listed$line, as.numeric(2:8))
  expect_identical(listed$kind, c("backslash_in_path", "utf8_bytes", "typed_brace", "hex_after_number",
                                  "backslash_took_word", "backslash_in_path", "typed_brace"))
  expect_identical(listed[1, c("line", "column", "sentence", "excerpt", "excerpt_at")],
                   data.frame(line = findings$warning_line, column = findings$warning_column,
                              sentence = findings$warning, excerpt = findings$warning_excerpt,
                              excerpt_at = findings$warning_at, stringsAsFactors = FALSE))
  expect_false(anyNA(listed$sentence))
  expect_match(listed$sentence[7], "^a '\\{' typed in the text opens a group")
  expect_identical(substr(listed$excerpt[3], listed$excerpt_at[3], listed$excerpt_at[3]), "{")
  # The report points to the list.
  expect_match(format(findings, width = 200)[2], "(and 6 more: rtf_text_warnings() lists them)", fixed = TRUE)
  # Rows taken out keep their list; a clean file and a failing one add none.
  both <- rtf_bracket_findings(c(local_rtf("{\\rtf1 }"), path, path))
  expect_identical(nrow(rtf_text_warnings(both)), 14L)
  expect_identical(rtf_text_warnings(both[2, ]), listed)
  expect_identical(nrow(rtf_text_warnings(both[1, ])), 0L)
  # Past the chunk of files whose warnings are read at once.
  chunked <- rtf_bracket_findings(c(rep(local_rtf("{\\rtf1 }"), 1002), path))
  expect_identical(chunked$warnings[1001:1003], c(0, 0, 7))
  expect_identical(chunked$warning_line[1003], 2)
  expect_identical(rtf_text_warnings(chunked), listed)
  # Without the list, each file's first.
  joined <- rbind(as.data.frame(findings), as.data.frame(findings))
  expect_identical(rtf_text_warnings(joined)$line, c(2, 2))
  expect_error(rtf_text_warnings(data.frame(path = "a")), "^`findings` must be a table that rtf_bracket_findings()")
})

test_that("tables put together, or with their paths changed, list every file's places", {
  text <- "{\\rtf1\\ansi {\\pard C:\\data\\adsl.sas7bdat and D:\\data\\adae.sas7bdat\\par}}"
  first <- rtf_bracket_findings(local_rtf(text))
  second <- rtf_bracket_findings(local_rtf(text))
  expect_identical(c(first$warnings, second$warnings), c(2, 2))
  one <- rtf_text_warnings(first)
  # Each case: the table, the paths of its places and their kinds.
  cases <- list(
    list(rbind(first, second), rep(c(first$path, second$path), each = 2), rep("backslash_in_path", 4)),
    list(rbind(first, second)[2:1, ], rep(c(second$path, first$path), each = 2), rep("backslash_in_path", 4)),
    list(rbind(first, first), rep(first$path, 4), rep("backslash_in_path", 4)),
    list(rbind(first, as.data.frame(second)), rep(c(first$path, second$path), c(2, 1)),
         c("backslash_in_path", "backslash_in_path", NA)),
    list(transform(first, path = "renamed.rtf"), "renamed.rtf", NA_character_)
  )
  for (k in seq_along(cases)) {
    listed <- rtf_text_warnings(cases[[k]][[1]])
    expect_identical(listed$path, cases[[k]][[2]], label = paste("the paths of case", k))
    expect_identical(listed$kind, cases[[k]][[3]], label = paste("the kinds of case", k))
  }
  expect_identical(rtf_text_warnings(rbind(first, second))[1:2, ], one)
  expect_identical(rtf_text_warnings(transform(first, path = "renamed.rtf"))$line, one$line[1])
})

test_that("a file's places are kept up to a bound, and counted past it", {
  skip_under_memory_tool()
  path <- local_rtf("{\\rtf1\n", strrep("{\\pard Placebo {x}\\par}\n", 600), "}\n")
  findings <- rtf_bracket_findings(path)
  expect_identical(findings$warnings, 600)
  expect_identical(nrow(rtf_text_warnings(findings)), 500L)
})

test_that("no line of the report, the assertion's message or the warning is wider than the width", {
  paths <- report_cases()
  for (width in c(60L, 80L)) {
    withr::local_options(width = width)
    findings <- rtf_bracket_findings(paths)
    printed <- utils::capture.output(print(findings, n = Inf))
    lines <- c(printed, format(findings, width = width))
    shown <- NULL
    condition <- withCallingHandlers(
      tryCatch(assert_rtf_brackets(paths, warnings = "fail"), quillmark_unbalanced = function(e) e),
      quillmark_report = function(m) {
        shown <<- conditionMessage(m)
        invokeRestart("muffleMessage")
      }
    )
    warned <- tryCatch(assert_rtf_brackets(paths[3]), quillmark_text_warning = function(w) w)
    lines <- c(lines, message_lines(condition), message_lines(warned), strsplit(shown, "\n", fixed = TRUE)[[1]])
    expect_true(all(nchar(lines, "width") <= width), label = paste(width, lines[nchar(lines) > width][1]))
    expect_gt(length(lines), 40)
  }
})

test_that("the likely cause leads each failing file's entry, above the routine's own finding", {
  path <- local_rtf("{\\rtf1\n{\\pard Severity {mild.\\par}\n}\n")
  withr::local_options(width = 80)
  expect_identical(format(rtf_bracket_findings(path)), c(
    "RTF brace check of 1 file: 0 passed, 1 failed",
    wrap_like(sprintf("%s %s:2:17: outer group never closed, found at line 1, column 1", cli::symbol$cross, path)),
    "    likely cause: a '{' in the text opens a group that takes the closing '}' of",
    "    the group around it",
    "    {\\pard Severity {mild.\\par}",
    "                    ^",
    "    found at line 1, column 1:",
    "    {\\rtf1",
    "    ^"
  ))
})

test_that("one line per file, in the order of the table, for a log to grep", {
  paths <- report_cases()
  findings <- rtf_bracket_findings(paths)
  lines <- format(findings, style = "lines", width = 20)
  expect_length(lines, length(paths))
  expect_identical(substring(lines, 3L, 2L + nchar(paths)), paths)
  expect_identical(substr(lines, 1L, 1L), c(rep(cli::symbol$cross, 2), cli::symbol$warning, rep(cli::symbol$cross, 3),
                                            cli::symbol$tick))
  expect_identical(lines[5], paste(cli::symbol$cross, paste0(paths[5], ": cannot be opened")))
  expect_identical(lines[7], paste(cli::symbol$tick, paste0(paths[7], ": complete, 1 line")))
  expect_identical(utils::capture.output(print(findings, style = "lines")), lines)
  expect_error(format(findings, style = "wide"), "^`style` must be \"report\" or \"lines\", not a character vector")
})

test_that("an excerpt wider than the report is cut around its brace, never inside a byte shown in hex", {
  # Each case: the excerpt, where its brace stands, the width, and the lines.
  cases <- list(
    list("{\\b x}}", 7L, 60L, c("    {\\b x}}", "          ^")),
    list(paste0(strrep("a", 40), "}", strrep("b", 29)), 41L, 30L,
         c("    ...aaaaaaaaaa}bbbbbbbbb...", "                 ^")),
    list(paste0("...", strrep("a", 37), "}", strrep("b", 26), "..."), 41L, 30L,
         c("    ...aaaaaaaaaa}bbbbbbbbb...", "                 ^")),
    list(paste0(strrep("a", 3), "}", strrep("b", 40)), 4L, 30L,
         c("    aaa}bbbbbbbbbbbbbbbbbbb...", "       ^")),
    list(paste0(strrep("<0d>", 10), "{", strrep("<09>", 10)), 41L, 30L,
         c("    ...<0d><0d><0d>{<09><0d>...", "                   ^")[1], NULL)
  )
  for (case in cases[1:4]) {
    expect_identical(quillmark:::fitted_excerpt_lines(case[[1]], case[[2]], case[[3]]), case[[4]], label = case[[1]])
  }
  hex <- quillmark:::fitted_excerpt_lines(cases[[5]][[1]], cases[[5]][[2]], 30L)
  expect_lte(max(nchar(hex)), 30L)
  expect_match(hex[1], "^    \\.\\.\\.(<0d>)+\\{(<09>)+\\.\\.\\.$")
  expect_identical(substr(hex[1], nchar(hex[2]), nchar(hex[2])), "{")
})

test_that("colour and links reach a console that shows them, and nothing else", {
  path <- local_rtf("{\\rtf1\n{\\pard x}}}\n")
  findings <- rtf_bracket_findings(path)
  plain <- format(findings)
  withr::local_options(cli.num_colors = 1L)
  expect_identical(utils::capture.output(print(findings)), plain)
  withr::local_options(cli.num_colors = 256L, cli.hyperlink = TRUE)
  styled <- utils::capture.output(print(findings))
  expect_identical(cli::ansi_strip(styled), plain)
  expect_match(styled[2], paste0("file://", fs::path_abs(path)), fixed = TRUE)
  expect_match(styled[2], "line ?= ?2:col ?= ?[0-9]+;file://")
  # format() is for files: plain whatever the console.
  expect_identical(format(findings), plain)
})
