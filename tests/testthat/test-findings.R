# Each case: the file's pieces (NULL for a path that does not exist), then
# the status, meaning, line, column, line count, excerpt and the brace's
# place in it that the table must show.
findings_cases <- list(
  list("complete", list(rtf_head, "\n{x}\n  }\n"), 0L, "complete", 3, 3, 4, NA, NA),
  list("cannot be opened", NULL, 1L, "cannot be opened", NA, NA, NA, NA, NA),
  list("bad opening", list("{\\rtf2}"), 2L, "does not begin with {\\rtf1", NA, NA, NA, NA, NA),
  list("too deep", list(rtf_head, strrep("{", 999), "}\n"), 3L, "nested too deep", NA, NA, NA, NA, NA),
  list("stray brace", list(rtf_head, "}\n\n   }"), 4L, "stray closing brace", 3, 4, NA, "   }", 4L),
  list("outer group open", list(rtf_head, "{}\n"), 5L, "outer group never closed", 1, 1, 2, "{\\rtf1{}", 1L),
  list("inner brace open", list(rtf_head, "\n {\n  {\n   {}"), 6L, "brace never closed", 3, 3, 4, "  {", 3L),
  list("completed, then a group left open", list(rtf_head, "}\n{"), 6L, "brace never closed", 2, 1, 2, "{", 1L)
)

test_that("the findings table gives each status its meaning and position", {
  for (case in findings_cases) {
    path <- if (is.null(case[[2]])) file.path(tempdir(), "no-such.rtf") else do.call(local_rtf, case[[2]])
    printed <- console_of(check_rtf_brackets(path))
    run <- console_of(rtf_bracket_findings(path))
    expect_identical(run$text, "", label = case[[1]])
    expected <- data.frame(
      path = path, status = case[[3]], meaning = case[[4]], line = as.numeric(case[[5]]),
      column = as.numeric(case[[6]]), lines = as.numeric(case[[7]]), excerpt = as.character(case[[8]]),
      excerpt_at = as.integer(case[[9]]), console = printed$text,
      stringsAsFactors = FALSE
    )
    expect_identical(as.data.frame(run$value)[names(expected)], expected, label = case[[1]])
    expect_identical(is.na(run$value$cause), case[[3]] == 0L, label = case[[1]])
  }
})

test_that("several files give one row each, in the order given", {
  paths <- c(local_rtf(rtf_head, "}}"), file.path(tempdir(), "absent.rtf"), local_rtf(rtf_head, "}"),
             local_rtf(rtf_head))
  findings <- rtf_bracket_findings(paths)
  expect_identical(findings$path, paths)
  expect_identical(findings$status, c(4L, 1L, 0L, 5L))
  expect_identical(findings$line, c(1, NA, 1, 1))
  expect_identical(findings$column, c(8, NA, 7, 1))
  expect_identical(findings$lines, c(NA, NA, 1, 1))
  expect_identical(findings$console, c(
    paste0(complete_at(1, 7), stray_at(1, 8)), cannot_open(paths[2]), paste0(complete_at(1, 7), line_count(1)),
    paste0(never_closed(1, 1), line_count(1))
  ))
  expect_identical(rownames(findings), as.character(1:4))
})

test_that("every message is read back, positions past 2^31 included", {
  big <- "9007199254740993"  # 2^53 + 1: the digits must not be read as 32-bit
  texts <- list(
    list(0L, paste0(complete_at("2147483659", "4294967296"), line_count(big)), 2147483659, 4294967296, 2^53),
    list(0L, paste0(complete_at(7, 8), line_count(9)), 7, 8, 9),
    list(4L, paste0(complete_at(1, 7), stray_at("3000000000", 12)), 3e9, 12, NA),
    list(5L, paste0(never_closed(1, 1), line_count("2147483654")), 1, 1, 2147483654),
    list(6L, paste0(never_closed(1, 1), never_closed(5, 6), never_closed("2147483648", 2), line_count(4)),
         2147483648, 2, 4),
    list(1L, cannot_open("RTF file has 5 lines in total.\n"), NA, NA, NA),
    list(2L, bad_opening, NA, NA, NA),
    list(3L, paste0(complete_at(1, 7), too_deep), NA, NA, NA)
  )
  for (text in texts) {
    read <- quillmark:::read_findings(text[[1]], text[[2]], "a.rtf")
    expect_identical(read, list(line = as.numeric(text[[3]]), column = as.numeric(text[[4]]),
                                lines = as.numeric(text[[5]])), label = text[[2]])
  }
  expect_error(quillmark:::read_findings(0L, "something else\n", "odd.rtf"), "odd.rtf", fixed = TRUE)
})

test_that("quiet checks print nothing and return what a loud one does", {
  paths <- c(local_rtf(rtf_head, "}"), file.path(tempdir(), "absent.rtf"), local_rtf(rtf_head, "{"))
  loud <- console_of(check_rtf_brackets(paths))
  quiet <- console_of(check_rtf_brackets(paths, quiet = TRUE))
  expect_identical(quiet$text, "")
  expect_identical(quiet$value, loud$value)
  expect_false(withVisible(check_rtf_brackets(paths, quiet = TRUE))$visible)
})

test_that("quiet checks leave the caller's own sink in place", {
  path <- local_rtf(rtf_head, "}")
  run <- console_of({
    check_rtf_brackets(path, quiet = TRUE)
    rtf_bracket_findings(path)
    cat("still here\n")
  })
  expect_identical(run$text, "still here\n")
  expect_identical(sink.number(), 0L)
})

test_that("the assertion passes balanced files through and stops on the others", {
  withr::local_options(width = 100)
  ok <- c(local_rtf(rtf_head, "}"), local_rtf(rtf_head, "{}}"))
  run <- console_of(withVisible(assert_rtf_brackets(ok)))
  expect_identical(run$text, "")
  expect_identical(run$value, list(value = ok, visible = FALSE))

  paths <- c(ok[1], local_rtf(rtf_head, "}}"), file.path(tempdir(), "absent.rtf"), local_rtf(rtf_head, "{"))
  error <- console_of(suppressMessages(tryCatch(assert_rtf_brackets(paths), error = function(e) e)))
  expect_identical(error$text, "")
  condition <- error$value
  expect_identical(class(condition), c("quillmark_unbalanced", "error", "condition"))
  expect_identical(condition$findings, rtf_bracket_findings(paths))
  # A line for each failing file: where its likely cause stands, and what was found.
  expect_identical(conditionMessage(condition), paste0(
    "3 of 4 RTF files failed the brace check:\n",
    cli::symbol$cross, " ", paths[2], ":1:7: stray closing brace, found at line 1, column 8\n",
    cli::symbol$cross, " ", paths[3], ": cannot be opened\n",
    cli::symbol$cross, " ", paths[4], ":1:7: brace never closed"
  ))
  expect_error(suppressMessages(assert_rtf_brackets(paths[3])), "^1 of 1 RTF file failed the brace check:",
               class = "quillmark_unbalanced")
})

test_that("the assertion names the failing files that fit in R's limit, and counts the rest", {
  test_env <- environment()
  failing <- vapply(1:13, function(i) {
    local_rtf(rtf_head, strrep("\n", i), "  {\\b ", as.character(i), env = test_env)
  }, "")
  paths <- c(local_rtf(rtf_head, "}"), failing)
  withr::local_options(width = 200)
  condition <- suppressMessages(tryCatch(assert_rtf_brackets(paths), quillmark_unbalanced = function(e) e))
  lines <- strsplit(conditionMessage(condition), "\n", fixed = TRUE)[[1]]
  expect_identical(lines[1], "13 of 14 RTF files failed the brace check:")
  # Each file: where the likely cause stands, and what was found where.
  shown <- length(lines) - 2L
  expect_gt(shown, 3L)
  expect_identical(lines[1L + seq_len(shown)], sprintf("%s %s:%d:%d: brace never closed, found at line %d, column 3",
                                                      cli::symbol$cross, failing, 2:14, 6L + nchar(1:13),
                                                      2:14)[seq_len(shown)])
  expect_identical(lines[length(lines)], sprintf(
    "... and %d more failing files, in the report above and in `$findings`.", 13L - shown))
  expect_lte(nchar(conditionMessage(condition), "bytes"), getOption("warning.length"))
  expect_identical(nrow(condition$findings), 14L)
})

test_that("paths with spaces and non-ASCII characters keep their names in the table", {
  dir <- withr::local_tempdir()
  names <- c("t 14.1 demog.rtf", if (l10n_info()[["UTF-8"]]) c("l_\u00e9v\u00e9nements.rtf", "\u8868 1.rtf"))
  paths <- file.path(dir, names)
  for (path in paths) writeBin(charToRaw(paste0(rtf_head, "{}}")), path)
  findings <- rtf_bracket_findings(paths)
  expect_identical(findings$path, paths)
  expect_identical(findings$status, rep(0L, length(paths)))
  expect_identical(findings$column, rep(9, length(paths)))
  expect_identical(assert_rtf_brackets(paths), paths)
  missing <- file.path(dir, "absent \u00e9.rtf")
  expect_error(suppressMessages(assert_rtf_brackets(missing)), paste0(" ", missing, ": cannot be opened"), fixed = TRUE)
})

test_that("a file named in another encoding than the session's is checked, listed in its folder and reported", {
  # The name's bytes are latin1, which no UTF-8 session takes for text: as
  # list.files() gives such names, and as a folder of Windows files holds them.
  skip_if_not(l10n_info()[["UTF-8"]], "the session's encoding is not UTF-8")
  skip_on_os(c("windows", "mac"))
  dir <- withr::local_tempdir()
  named <- paste0(dir, "/caf\xe9.rtf")
  writeBin(charToRaw(paste0(rtf_head, " {\\b x}")), named)
  writeBin(charToRaw(paste0(rtf_head, " x}")), file.path(dir, "ok.rtf"))
  listed <- list.files(dir, full.names = TRUE)
  expect_identical(unname(check_rtf_brackets(listed, quiet = TRUE)), c(5L, 0L))
  # Each case: what is given, the paths of the table.
  cases <- list(list(listed, listed), list(dir, c(named, file.path(dir, "ok.rtf"))))
  for (case in cases) {
    findings <- expect_silent(rtf_bracket_findings(case[[1]]))
    expect_identical(findings$path, case[[2]])
    expect_identical(findings$status, c(5L, 0L))
    expect_identical(findings$excerpt[1], "{\\rtf1 {\\b x}")
    lines <- expect_silent(format(findings, width = 200))
    expect_identical(lines[2], paste0(cli::symbol$cross, " ", dir, "/caf<e9>.rtf:1:13: outer group never closed, ",
                                      "found at line 1, column 1"))
  }
  # Named from the folder it is in, it is read again all the same.
  relative <- expect_silent(withr::with_dir(dir, rtf_bracket_findings(list.files())))
  expect_identical(relative[1, c("status", "excerpt", "cause_line", "cause_column")],
                   findings[1, c("status", "excerpt", "cause_line", "cause_column")])
})

test_that("a path marked as UTF-8 names its file in a session of the C locale", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  skip_if(grepl("[^ -~]", dir), "the temporary folder's path is not ASCII")
  writeBin(charToRaw(paste0(rtf_head, " {\\b x}")), file.path(dir, enc2native("caf\u00e9.rtf")))
  # The path is written with an escape, so that the child reads it as UTF-8.
  path <- paste0(dir, "/caf\\u00e9.rtf")
  output <- run_child_r(c(
    sprintf("path <- \"%s\"", path),
    "cat(Encoding(path), quillmark::check_rtf_brackets(path, quiet = TRUE), '\\n')",
    "findings <- quillmark::rtf_bracket_findings(path)",
    "cat(findings$status, findings$excerpt, '\\n')"
  ), around = "LC_ALL=C {R}")
  expect_identical(output, c("UTF-8 5 ", "5 {\\rtf1 {\\b x} "))
})

test_that("each file's findings in a batch are those it has alone, wherever the failing files stand", {
  # A file of each status; the batches put failing files first, last, side
  # by side and between runs of passing ones, whose text is told apart by
  # its line feeds.
  test_env <- environment()
  files <- vapply(findings_cases, function(case) {
    if (is.null(case[[2]])) file.path(tempdir(), "no-such.rtf") else do.call(local_rtf, c(case[[2]], env = test_env))
  }, "", USE.NAMES = FALSE)
  names(files) <- vapply(findings_cases, function(case) as.character(case[[3]]), "")
  alone <- lapply(files, function(path) as.data.frame(rtf_bracket_findings(path)))
  set.seed(20261225)
  batches <- list(
    "0", "4", c("0", "0", "0"), c("1", "0", "0", "6", "0", "1"), c("4", "4"), c("0", "5", "5", "0", "0"),
    c("2", "0", "3", "0", "0", "0", "0", "4"), sample(names(files), 40, replace = TRUE)
  )
  for (batch in batches) {
    findings <- as.data.frame(rtf_bracket_findings(unname(files[batch])))
    expected <- do.call(rbind, unname(alone[batch]))
    rownames(expected) <- NULL
    expect_identical(findings, expected, label = paste(batch, collapse = " "))
    # Right after its check, a failing file is handed its own text.
    checks <- quillmark:::check_each(unname(files[batch]), function(i, status, console, identity) console)
    failing <- batch != "0"
    expect_identical(as.character(unlist(checks$failures[failing])), checks$console[failing],
                     label = paste(batch, collapse = " "))
  }
})

test_that("what is printed while a failing file is looked into reaches the console, not the checks' text", {
  files <- c(local_rtf(rtf_head, "}"), local_rtf(rtf_head, "}}"), local_rtf(rtf_head, "}"), local_rtf(rtf_head, "{"))
  quiet <- quillmark:::check_each(files, function(i, status, console, identity) console)
  noisy <- function(i, status, console, identity) {
    cat("looked into file", i, "\n")
    console
  }
  printed <- utils::capture.output(loud <- quillmark:::check_each(files, noisy))
  expect_identical(printed, c("looked into file 2 ", "looked into file 4 "))
  expect_identical(loud, quiet)
  # An error while a file is looked into leaves the caller's sinks as they were.
  sinks <- sink.number()
  expect_error(quillmark:::check_each(files, function(...) stop("looked into")), "looked into")
  expect_identical(sink.number(), sinks)
})

test_that("the text of passing checks that is not theirs stops with an internal error", {
  text <- charToRaw(paste0(complete_at(1, 7), line_count(1), complete_at(1, 7), line_count(1), cannot_open("x")))
  expect_identical(quillmark:::passing_text_bytes(text, 0L), 0)
  one <- nchar(paste0(complete_at(1, 7), line_count(1)))
  expect_identical(quillmark:::passing_text_bytes(text, 2L), 2 * one)
  expect_error(quillmark:::passing_text_bytes(text, 3L), "^Internal error: the text of the passing checks")
  expect_identical(quillmark:::passing_ends(c(NA, NA, length(text)), text), c(one, 2 * one, length(text)))
  expect_error(quillmark:::passing_ends(c(NA, NA, NA, length(text)), text), "^Internal error")
})
