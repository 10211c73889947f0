# Files and paths that nobody vouches for: each gives a status and its
# message, and R stays up.

# Every line the checker can print for a readable file; `#` is a number.
message_patterns <- c(
  "^First 6 characters of RTF file must begin with '\\{\\\\rtf1'\\. Ending early\\.$",
  "^Sorry\\. The maximum depth of 1000 curly brackets reached\\.$",
  "^Line [0-9]+, column [0-9]+: '\\}' without prior '\\{'\\.$",
  "^Stopping processing\\.$",
  "^RTF file is complete with closing '\\}' at line [0-9]+, column [0-9]+\\.$",
  "^Opening '\\{' of RTF file at line [0-9]+, column [0-9]+ was never closed\\.$",
  "^RTF file has [0-9]+ lines in total\\.$"
)
only_messages <- function(text) {
  lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
  all(vapply(lines, function(line) any(vapply(message_patterns, grepl, NA, line)), NA))
}

test_that("odd paths reach the routine unchanged and fail cleanly", {
  dir <- withr::local_tempdir()
  long <- file.path(dir, strrep("x", 10000))
  cases <- list(
    list("the string NA", "NA"),
    list("format directives", file.path(dir, "%s %n %d %x.rtf")),
    list("a name of 10,000 characters", long),
    list("an empty string", "")
  )
  for (case in cases) {
    run <- console_of(check_rtf_brackets(case[[2]]))
    expect_identical(run$text, cannot_open(case[[2]]), label = case[[1]])
    expect_identical(unname(run$value), 1L, label = case[[1]])
    raw <- console_of(raw_check(case[[2]], status = integer(1)))
    expect_identical(raw$text, cannot_open(case[[2]]), label = case[[1]])
    expect_identical(raw$value$status, 1L, label = case[[1]])
  }
})

test_that("a file whose name holds format directives is read like any other", {
  path <- file.path(withr::local_tempdir(), "%s %n %d.rtf")
  writeBin(charToRaw(paste0(rtf_head, "}")), path)
  run <- console_of(check_rtf_brackets(path))
  expect_identical(run$text, paste0(complete_at(1, 7), line_count(1)))
})

test_that("a directory opens but reads nothing, so it fails the opening check", {
  skip_on_os("windows")  # there a directory cannot be opened at all
  run <- console_of(check_rtf_brackets(withr::local_tempdir()))
  expect_identical(run$text, bad_opening)
  expect_identical(unname(run$value), 2L)
})

test_that("truncated and hostile contents give a status and only the checker's messages", {
  set.seed(20261222)
  random_bytes <- as.raw(sample(0:255, 5000, replace = TRUE))
  interesting <- charToRaw("{}\\\n\r a")
  cases <- list(
    list("opening characters cut short", "{\\rtf", 2L),
    list("ends inside a backslash run", list(rtf_head, "{\\\\\\"), 6L),
    list("ends right after a backslash", list(rtf_head, "\\"), 5L),
    list("random bytes", list(random_bytes), 2L),
    list("random bytes after the opening characters", list(rtf_head, random_bytes), NA),
    list("random interesting bytes", list(rtf_head, sample(interesting, 20000, replace = TRUE)), NA),
    list("NUL bytes only", list(rtf_head, as.raw(rep(0, 1000))), 5L)
  )
  for (case in cases) {
    path <- do.call(local_rtf, as.list(case[[2]]))
    run <- console_of(check_rtf_brackets(path))
    expect_true(unname(run$value) %in% 0:6, label = case[[1]])
    if (!is.na(case[[3]])) expect_identical(unname(run$value), case[[3]], label = case[[1]])
    expect_true(only_messages(run$text), label = case[[1]])
  }
})

test_that("many checks over every status leave descriptors and memory flat", {
  skip_if(is.na(open_descriptors()), "needs /proc/self/fd")
  h <- rtf_head
  # One file for each status, 0 to 6.
  files <- c(
    local_rtf(h, "}"), file.path(tempdir(), "absent.rtf"), local_rtf("{\\rtf2"),
    local_rtf(h, strrep("{", 999)), local_rtf(h, "}}"), local_rtf(h), local_rtf(h, "{")
  )
  resident_kib <- function() {
    status <- readLines("/proc/self/status")
    as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS:", status, value = TRUE)))
  }
  # Under AddressSanitizer or valgrind, which hold freed memory back, resident
  # memory says nothing of the checker, and the tools find leaks themselves.
  under_memory_tool <- identical(Sys.getenv("QUILLMARK_UNDER_MEMORY_TOOL"), "true")
  calls <- if (under_memory_tool) 20000L else 100000L
  rounds <- calls %/% length(files)
  # A collection every hundred rounds keeps R's own heap from growing, so
  # that resident memory shows what the checker itself might keep. Returns
  # the statuses of the last round.
  run_rounds <- function(n) {
    sink(nullfile())
    on.exit(sink())
    statuses <- integer()
    for (i in seq_len(n)) {
      statuses <- vapply(files, function(file) {
        .C("check_rtf_brackets", file, status = integer(1), PACKAGE = "quillmark")$status
      }, integer(1), USE.NAMES = FALSE)
      if (i %% 100 == 0) gc()
    }
    statuses
  }
  descriptors_before <- open_descriptors()
  # The first half lets the process settle; the second is measured, where a
  # leak of even 21 bytes a call would show as a mebibyte.
  warm_up <- rounds %/% 2
  expect_identical(run_rounds(warm_up), 0:6)
  invisible(gc())
  memory_before <- resident_kib()
  expect_identical(run_rounds(rounds - warm_up), 0:6)
  invisible(gc())
  expect_identical(open_descriptors(), descriptors_before)
  if (!under_memory_tool) expect_lt(resident_kib() - memory_before, 1024)
})

test_that("a line longer than 2^31 characters reports its true column", {
  skip_unless_huge()
  # The opening characters, a hole, a brace.
  path <- local_sparse_rtf(rtf_head, "}")
  run <- console_of(check_rtf_brackets(path))
  expect_identical(run$text, paste0(complete_at(1, "2147483659"), line_count(1)))
  expect_identical(unname(run$value), 0L)
})

test_that("more than 2^31 lines are counted truly", {
  skip_unless_huge()
  path <- withr::local_tempfile(fileext = ".rtf")
  con <- file(path, "wb")
  writeBin(charToRaw(rtf_head), con)
  newlines <- as.raw(rep(10L, 2^26))
  for (i in 1:32) writeBin(newlines, con)
  writeBin(charToRaw("\n\n\n\n\n  }"), con)
  close(con)
  run <- console_of(check_rtf_brackets(path))
  expect_identical(run$text, paste0(complete_at("2147483654", 3), line_count("2147483654")))
})

test_that("the findings of bytes that are no text of any encoding raise no error and no R warning", {
  cases <- list(
    "a path with a byte that is no UTF-8" = list(charToRaw("{\\rtf1 C:\\d"), as.raw(0x83), charToRaw("\\s}")),
    "a code point past U+10FFFF" = list(charToRaw("{\\rtf1 \\\\r\\e"), as.raw(c(0xf4, 0x90, 0x80, 0x80))),
    "a lone continuation byte after a typed '{'" = list(charToRaw("{\\rtf1a{"), as.raw(0x80), charToRaw("}")),
    "\\bin with a sign and no number" = list(charToRaw("{\\rtf1\\bin-")),
    "\\bin with a sign and no number, closed" = list(charToRaw("{\\rtf1\\bin- x}"))
  )
  connections <- nrow(showConnections())
  for (name in names(cases)) {
    path <- do.call(local_rtf, cases[[name]])
    expect_silent(findings <- rtf_bracket_findings(path))
    expect_identical(findings$status, unname(check_rtf_brackets(path, quiet = TRUE)), label = name)
    expect_silent(format(findings))
  }
  expect_identical(nrow(showConnections()), connections)
})
