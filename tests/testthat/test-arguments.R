test_that("bad `path` arguments are refused before the routine runs", {
  bad <- list(
    list(NULL, "not NULL"),
    list(1, "not a numeric vector"),
    list(1L, "not a numeric vector"),
    list(TRUE, "not a logical vector"),
    list(NA, "not a logical vector"),
    list(list("a.rtf"), "not a list"),
    list(factor("a.rtf"), "not a factor"),
    list(sum, "not an object of type builtin"),
    list(character(0), "length 0"),
    list(NA_character_, "element 1 is"),
    list(c("a.rtf", NA), "element 2 is")
  )
  for (case in bad) {
    run <- console_of(expect_error(check_rtf_brackets(case[[1]]), case[[2]], fixed = TRUE))
    expect_match(conditionMessage(run$value), "`path`", fixed = TRUE)
    expect_identical(run$text, "")
  }
})

test_that("several paths are checked in order, each named before its findings", {
  stray <- local_rtf(rtf_head, "}\n}")
  missing <- file.path(tempdir(), "missing.rtf")
  ok <- local_rtf(rtf_head, "}")
  run <- console_of(check_rtf_brackets(c(stray, missing, ok)))
  expect_identical(run$text, paste0(
    heading(stray), complete_at(1, 7), stray_at(2, 1),
    heading(missing), cannot_open(missing),
    heading(ok), complete_at(1, 7), line_count(1)
  ))
  expect_identical(run$value, stats::setNames(c(4L, 1L, 0L), c(stray, missing, ok)))
  # One path: the findings alone.
  expect_identical(console_of(check_rtf_brackets(stray))$text, paste0(complete_at(1, 7), stray_at(2, 1)))
})

test_that("a file's heading names it as given, tilde and all", {
  home <- withr::local_tempdir()
  withr::local_envvar(HOME = home)
  writeBin(charToRaw(paste0(rtf_head, "}")), file.path(home, "home.rtf"))
  run <- console_of(check_rtf_brackets(c("~/home.rtf", "~/home.rtf")))
  expect_identical(run$text, strrep(paste0(heading("~/home.rtf"), complete_at(1, 7), line_count(1)), 2))
})

test_that("the status vector is returned invisibly", {
  ok <- local_rtf(rtf_head, "}")
  utils::capture.output(result <- withVisible(check_rtf_brackets(ok)))
  expect_false(result$visible)
  expect_identical(result$value, stats::setNames(0L, ok))
})

test_that("a leading tilde is expanded, while the names keep the path as given", {
  home <- withr::local_tempdir()
  withr::local_envvar(HOME = home)
  writeBin(charToRaw(paste0(rtf_head, "}")), file.path(home, "home.rtf"))
  run <- console_of(check_rtf_brackets("~/home.rtf"))
  expect_identical(run$value, c("~/home.rtf" = 0L))
})

test_that("a leading ~user/ is expanded to that user's home", {
  skip_on_os("windows")
  user <- Sys.info()[["user"]]
  skip_if(!dir.exists(path.expand(paste0("~", user))), "the user has no home folder")
  path <- local_rtf(rtf_head, "}}")
  # Up from the home folder to the root, then down to the file.
  from_home <- paste0("~", user, "/", strrep("../", 40), sub("^/", "", normalizePath(path)))
  expect_identical(unname(check_rtf_brackets(from_home, quiet = TRUE)), 4L)
  expect_identical(rtf_bracket_findings(from_home)$excerpt, "{\\rtf1}}")
})

test_that("non-ASCII file names reach the file", {
  skip_if(!l10n_info()[["UTF-8"]], "needs a UTF-8 locale")
  dir <- withr::local_tempdir()
  path <- file.path(dir, "r\u00e9sum\u00e9 \u00fcbersicht.rtf")
  writeBin(charToRaw(paste0(rtf_head, "}")), path)
  run <- console_of(check_rtf_brackets(path))
  expect_identical(unname(run$value), 0L)
})

test_that("every function refuses a bad `path` the same way", {
  for (check in list(rtf_bracket_findings, assert_rtf_brackets)) {
    expect_error(check(1), "`path` must be a character vector of file paths, not a numeric vector.", fixed = TRUE)
    expect_error(check(character(0)), "`path`", fixed = TRUE)
    expect_error(check(c("a.rtf", NA)), "element 2 is", fixed = TRUE)
  }
})

test_that("`quiet` must be TRUE or FALSE", {
  path <- local_rtf(rtf_head, "}")
  bad <- list(
    list(NA, "not NA"), list(c(TRUE, FALSE), "not a logical vector of length 2"), list(logical(0), "length 0"),
    list("yes", "not a character vector"), list(1, "not a numeric vector"), list(NULL, "not NULL")
  )
  for (case in bad) {
    run <- console_of(expect_error(check_rtf_brackets(path, quiet = case[[1]]), case[[2]], fixed = TRUE))
    expect_match(conditionMessage(run$value), "^`quiet` must be TRUE or FALSE")
    expect_identical(run$text, "")
  }
})

test_that("an argument given TRUE or FALSE where it takes a word or a number is told so", {
  path <- local_rtf(rtf_head, "}")
  findings <- rtf_bracket_findings(path)
  # Each case: the call, and the start of its error.
  cases <- list(
    list(function() assert_rtf_brackets(path, warnings = TRUE), "`warnings` must be one of"),
    list(function() expect_rtf_brackets(path, warnings = FALSE), "`warnings` must be one of"),
    list(function() format(findings, n = TRUE), "`n` must be a whole number"),
    list(function() print(findings, width = FALSE), "`width` must be a whole number"),
    list(function() format(findings, style = TRUE), "`style` must be \"report\" or \"lines\"")
  )
  for (case in cases) {
    message <- conditionMessage(expect_error(case[[1]]()))
    expect_match(message, paste0("^", case[[2]]))
    expect_match(message, "not (TRUE|FALSE)[.]$")
  }
})

test_that("the expectation's label is one string or NULL, whether the files pass or fail", {
  passing <- local_rtf(rtf_head, "}")
  failing <- local_rtf(rtf_head, "}}")
  bad <- list(
    list(c("a", "b"), "not a character vector of length 2"), list(NA_character_, "not a character vector"),
    list(NA, "not NA"), list(1, "not a numeric vector"), list(sum, "not an object of type builtin"),
    list(list("a"), "not a list")
  )
  for (path in c(passing, failing)) {
    for (case in bad) {
      expect_error(expect_rtf_brackets(path, label = case[[1]]),
                   paste0("^`label` must be NULL or one character string, ", case[[2]], "\\.$"))
    }
  }
  expect_failure(suppressMessages(expect_rtf_brackets(failing, label = "the tables")),
                 "^1 of 1 RTF file in the tables failed the brace check:\n")
})
