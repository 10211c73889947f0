# The text around the deciding brace, read back from the file.

# The excerpt and the brace's place in it for a one-file findings table.
excerpt_of <- function(path) {
  findings <- rtf_bracket_findings(path)
  list(text = findings$excerpt, at = findings$excerpt_at)
}

h <- rtf_head
ff <- as.raw(0xff)

# Each case: a name, the file's pieces, the excerpt and where its brace stands.
excerpt_cases <- list(
  list("stray brace at the start of a line", list(h, "}\n}abc\n"), "}abc", 1L),
  list("stray brace at the end of a line", list(h, "}\nabc}\nnext"), "abc}", 4L),
  list("stray brace as the file's last byte", list(h, "}\nabc}"), "abc}", 4L),
  list("brace left open on a later line", list(h, "\n {\\b bold"), " {\\b bold", 2L),
  list("outer group left open: line 1, column 1", list(h, "\\ansi{}\n"), "{\\rtf1\\ansi{}", 1L),
  list("the innermost of several open braces", list(h, "\n{a\n {b}{c"), " {b}{c", 5L),
  list("middle of a line longer than the excerpt", list(h, "}\n", strrep("a", 100), "}", strrep("b", 100)),
       paste0("...", strrep("a", 32), "}", strrep("b", 31), "..."), 36L),
  list("near the start of a long line", list(h, "}\nab}", strrep("c", 200)),
       paste0("ab}", strrep("c", 64), "..."), 3L),
  list("near the end of a long line", list(h, "}\n", strrep("c", 200), "}d\n"),
       paste0("...", strrep("c", 65), "}d"), 69L),
  # The right side alone: whole up to 69 bytes, cut from 70.
  list("a brace first on a line as wide as an excerpt", list(h, "}\n}", strrep("c", 69), "\n"),
       paste0("}", strrep("c", 69)), 1L),
  list("a brace first on a line one byte wider", list(h, "}\n}", strrep("c", 70)),
       paste0("}", strrep("c", 66), "..."), 1L),
  list("a line exactly as wide as an excerpt", list(h, "}\n", strrep("x", 34), "}", strrep("y", 35)),
       paste0(strrep("x", 34), "}", strrep("y", 35)), 35L),
  list("NUL, CR, TAB, 0x1A and 0xFF on the line",
       list(h, "}\n", as.raw(c(0x00, 0x0d, 0x09, 0x1a, 0xff)), "}", ff, "\r\n"),
       "<00><0d><09><1a><ff>}<ff><0d>", 21L),
  # Printable ASCII is 0x20 to 0x7E.
  list("the bytes at each end of printable ASCII", list(h, "}\n", as.raw(c(0x1f, 0x20, 0x7e, 0x7f, 0x80)), "}"),
       "<1f> ~<7f><80>}", 15L),
  list("bytes from 0x80 up cut in whole", list(h, "}\n", rep(ff, 50), "}", rep(ff, 50)),
       paste0("...", strrep("<ff>", 8), "}", strrep("<ff>", 7), "..."), 36L),
  list("text that reads like a shown byte", list(h, "}\n<0d> p<0.05 <ab}"), "<3c>0d> p<0.05 <ab}", 19L),
  list("a shown byte's look-alike with a brace as its end", list(h, "\n<1a{"), "<1a{", 4L),
  # Hex digits are 0-9, a-f and A-F: a '<' before anything else stays.
  list("look-alikes at each end of the hex digits",
       list(h, "}\n<0F> <9a> <fA> <Af> <g0> <G0> <:0> <@0> <`0> <0/>}"),
       "<3c>0F> <3c>9a> <3c>fA> <3c>Af> <g0> <G0> <:0> <@0> <`0> <0/>}", 62L)
)

test_that("the excerpt shows the line around the deciding brace", {
  for (case in excerpt_cases) {
    path <- do.call(local_rtf, case[[2]])
    excerpt <- excerpt_of(path)
    expect_identical(excerpt, list(text = case[[3]], at = case[[4]]), label = case[[1]])
    expect_lte(nchar(excerpt$text), 70L)
    # Under a shown byte the caret would stand inside its <hh>: the brace is
    # where the table says.
    expect_true(substr(excerpt$text, excerpt$at, excerpt$at) %in% c("{", "}"), label = case[[1]])
  }
})

test_that("only stray and unclosed braces get an excerpt", {
  paths <- c(local_rtf(h, "}"), file.path(tempdir(), "absent.rtf"), local_rtf("{\\rtf2}"),
             local_rtf(h, strrep("{", 999)))
  findings <- rtf_bracket_findings(paths)
  expect_identical(findings$excerpt, rep(NA_character_, 4))
  expect_identical(findings$excerpt_at, rep(NA_integer_, 4))
})

test_that("a file changed after its check gives no excerpt", {
  # Each case: the file as checked, then as it is when the excerpt is read.
  cases <- list(
    list("cut short before the line", list(h, "\n\n  {x"), list(h, "\n")),
    list("cut short on the line, before the brace", list(h, "\n\n  {x"), list(h, "\n\n ")),
    list("the line now shorter", list(h, "\n\n  {x"), list(h, "\n\n \n {x")),
    # The brace's place now holds the first byte of the next line, a brace.
    list("the line now ends just before the brace", list(h, "\n\n  {x"), list(h, "\n\n \n{x")),
    list("another byte at the brace's place", list(h, "\n\n  {x"), list(h, "\n\n  x{")),
    list("a stray brace rewritten", list(h, "}\nab}"), list(h, "}\nab{")),
    list("removed", list(h, "\n{"), NULL)
  )
  for (case in cases) {
    path <- do.call(local_rtf, case[[2]])
    findings <- rtf_bracket_findings(path)
    expect_false(is.na(findings$excerpt), label = case[[1]])
    if (is.null(case[[3]])) {
      unlink(path)
    } else {
      writeBin(unlist(lapply(case[[3]], charToRaw)), path)
    }
    # Taken as it is now, so that the file's contents decide.
    later <- quillmark:::failure_findings(path, quillmark:::file_identity(path), findings$status, findings$console,
                                          findings$line, findings$column)
    expect_identical(later[c("text", "at")], list(text = NA_character_, at = NA_integer_), label = case[[1]])
  }
})

test_that("the excerpt is found far into the file, across read blocks", {
  lines <- 2^20 + 5
  # Lines of one byte and of 1,000, so that blocks end inside lines and at their line feeds.
  stray <- local_rtf(h, "}", strrep("\n", lines - 2), strrep("q", 1000), "\n", strrep("z", 40), "x}y")
  findings <- rtf_bracket_findings(stray)
  expect_identical(findings$line, lines)
  expect_identical(as.data.frame(findings)[c("excerpt", "excerpt_at")],
                   data.frame(excerpt = paste0(strrep("z", 40), "x}y"), excerpt_at = 42L))
  # The brace's window straddles a read block's edge: bytes on both sides.
  block <- 2^20
  edge <- local_rtf(h, "\n", strrep("w", block - 6 - 1 - 10), "{", strrep("v", 40))
  expect_identical(excerpt_of(edge), list(text = paste0("...", strrep("w", 32), "{", strrep("v", 31), "..."),
                                          at = 36L))
  after_edge <- local_rtf(h, "\n", strrep("w", block - 6 - 1), "{", strrep("v", 5))
  expect_identical(excerpt_of(after_edge), list(text = paste0("...", strrep("w", 61), "{", strrep("v", 5)),
                                                at = 65L))
  # A stray brace as a block's last byte: its line goes on in the next block.
  stray_edge <- local_rtf(h, "}\n", strrep("a", block - 6 - 2 - 1), "}", strrep("t", 80))
  expect_identical(as.data.frame(rtf_bracket_findings(stray_edge))[c("excerpt", "excerpt_at")],
                   data.frame(excerpt = paste0("...", strrep("a", 32), "}", strrep("t", 31), "..."), excerpt_at = 36L))
  # A line that begins `back` bytes before a block's edge and ends with a
  # brace as the next block's first byte: shown whole up to 69 bytes before
  # the brace, cut beyond, its first byte (an x) carried over the edge.
  for (back in 68:71) {
    line <- paste0("x", strrep("w", back - 1), "{")
    edge <- local_rtf(h, "\n", strrep("z", block - 6 - 2 - back), "\n", line, "\n")
    shown <- if (back <= 69) line else paste0("...", substring(line, back - 65))
    expect_identical(excerpt_of(edge), list(text = shown, at = nchar(shown)), label = paste(back, "bytes back"))
  }
})

test_that("the report shows each excerpt with a caret under its brace", {
  stray <- local_rtf(h, "}\n", as.raw(0x09), "x}", as.raw(0x0d), "\n")
  lines <- format(rtf_bracket_findings(stray), width = 200)
  expect_identical(lines[c(2, 6:8)], c(
    paste0(cli::symbol$cross, " ", stray, ":1:7: stray closing brace, found at line 2, column 3"),
    "    found at line 2, column 3:",
    "    <09>x}<0d>",
    "         ^"
  ))
})

test_that("expect_rtf_brackets() passes balanced files and fails on the others", {
  ok <- c(local_rtf(h, "}"), local_rtf(h, "{}}"))
  expect_success(expect_rtf_brackets(ok))
  expect_identical(withVisible(expect_rtf_brackets(ok)), list(value = ok, visible = FALSE))

  bad <- c(ok, local_rtf(h, "\n {\\b x"))
  assertion <- suppressMessages(tryCatch(assert_rtf_brackets(bad), quillmark_unbalanced = conditionMessage))
  in_bad <- sub("RTF files failed", "RTF files in `bad` failed", assertion, fixed = TRUE)
  suppressMessages({
    expect_failure(expect_rtf_brackets(bad), in_bad, fixed = TRUE)
    expect_failure(expect_rtf_brackets(bad, label = "the tables"), "3 RTF files in the tables failed", fixed = TRUE)
    expect_failure(expect_rtf_brackets(file.path(tempdir(), "absent.rtf")), ": cannot be opened", fixed = TRUE)
  })
  # The failure is a test failure, not an error.
  failure <- suppressMessages(tryCatch(expect_rtf_brackets(bad), expectation = function(e) e))
  expect_s3_class(failure, "expectation_failure")
  expect_error(expect_rtf_brackets(1), "`path` must be a character vector", fixed = TRUE)
})

test_that("a suggested package that is missing is named with how to install it", {
  expect_error(quillmark:::require_suggested("quillmarkNoSuchPackage", "expect_rtf_brackets()"), paste(
    "expect_rtf_brackets() needs the quillmarkNoSuchPackage package, which is not installed;",
    "install it with install.packages(\"quillmarkNoSuchPackage\")."
  ), fixed = TRUE)
})

test_that("an excerpt past 2^31 bytes is read in bounded memory", {
  skip_unless_huge()
  # The opening characters and a closing brace, a hole, then a stray brace.
  path <- local_sparse_rtf(paste0(rtf_head, "}"), "}")
  invisible(gc(reset = TRUE))
  findings <- rtf_bracket_findings(path)
  peak_mb <- sum(gc()[, 6])
  expect_identical(findings$column, 2^31 + 11)
  expect_identical(findings$excerpt, paste0("...", strrep("<00>", 16), "}"))
  expect_identical(findings$excerpt_at, 68L)
  expect_lt(peak_mb, 200)
})
rm(h, ff)
