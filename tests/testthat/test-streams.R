# Pipes, standard input and files that change: a file is read again only
# where it is still the file that was checked, and a check can be stopped.

test_that("a named pipe fed once is checked, and never opened again", {
  pipe <- local_fifo()
  # Were the pipe opened again for the excerpt, the child would wait for a
  # writer until it is given up on.
  output <- run_child_r(c(
    sprintf("pipe <- %s", deparse(pipe)),
    "system(sprintf(\"printf '{\\\\\\\\rtf1}\\\\n x}' > %s &\", shQuote(pipe)))",
    "feed <- function() system(sprintf(\"printf '{\\\\\\\\rtf1}\\\\n x}' > %s &\", shQuote(pipe)))",
    "for (f in list(quillmark::rtf_bracket_findings, quillmark::assert_rtf_brackets)) {",
    "  if (identical(f, quillmark::assert_rtf_brackets)) feed()",
    "  result <- tryCatch(f(pipe), error = conditionMessage)",
    "  if (is.data.frame(result)) cat(result$status, result$line, result$column, result$excerpt, '\\n')",
    "  else cat(result, '\\n')",
    "}"
  ), timeout = 30)
  # The assertion's report, then its error; the child's mark is its own.
  expect_identical(sub("^(\u2716|x) ", "", output), c(
    "4 2 3 NA ",
    "RTF brace check of 1 file: 0 passed, 1 failed",
    sprintf("%s:2:3: stray closing brace", pipe),
    "1 of 1 RTF file failed the brace check:",
    sprintf("%s:2:3: stray closing brace ", pipe)
  ))
})

test_that("a folder's named pipe is none of its RTF files, and no batch waits on it", {
  pipe <- local_fifo()
  folder <- dirname(pipe)
  writeBin(charToRaw(paste0(rtf_head, "}")), file.path(folder, "table.rtf"))
  file.symlink(pipe, file.path(folder, "link.rtf"))
  # Were the pipe opened, the child would wait for a writer until it is given up on.
  output <- run_child_r(c(
    sprintf("findings <- quillmark::rtf_bracket_findings(%s)", deparse(folder)),
    "cat(basename(findings$path), findings$status, '\\n')"
  ), timeout = 30)
  expect_identical(output, "table.rtf 0 ")
})

test_that("/dev/stdin fed through a pipe gives no excerpt, not text from later in the stream", {
  skip_on_os("windows")
  skip_if_not(file.exists("/dev/stdin"), "needs /dev/stdin")
  # More than one read block, with braces after the stray one.
  piped <- local_rtf(rtf_head, "}\n x}\n", strrep(paste0(strrep("y", 99), "}\n"), 3000))
  output <- run_child_r(c(
    "findings <- quillmark::rtf_bracket_findings('/dev/stdin')",
    "cat(findings$status, findings$line, findings$column, findings$excerpt, '\\n')"
  ), around = sprintf("cat %s | {R}", shQuote(piped)), timeout = 30)
  expect_identical(output, "4 2 3 NA ")
})

test_that("a file rewritten after its check keeps the excerpt of the text that was checked", {
  gate <- local_fifo()
  first <- local_rtf(rtf_head, "}\n old}")
  # The second file is a pipe whose writer, once the pipe is opened for the
  # second check, rewrites the first file (same size, brace in the same
  # place), then feeds the pipe.
  system(sprintf("sh -c 'exec 3>%s; printf \"%s\" > %s; printf \"%s\" >&3' &", shQuote(gate),
                 "{\\\\\\\\rtf1}\\\\n NEW}", shQuote(first), "{\\\\\\\\rtf1}"))
  findings <- rtf_bracket_findings(c(first, gate))
  expect_identical(findings$status, c(4L, 0L))
  expect_identical(findings$excerpt, c(" old}", NA))
  expect_identical(readChar(first, 100), "{\\rtf1}\n NEW}")
})

test_that("a file that is not the one checked is not read again", {
  path <- local_rtf(rtf_head, "}\n old}")
  checked <- quillmark:::file_identity(path)
  console <- paste0(complete_at(1, 7), stray_at(2, 5))
  excerpt <- function(before) quillmark:::failure_findings(path, before, 4L, console, 2, 5)[c("text", "at")]
  expect_identical(excerpt(checked), list(text = " old}", at = 5L))
  none <- list(text = NA_character_, at = NA_integer_)
  # Timestamps move in steps of a clock tick on some systems.
  Sys.sleep(0.05)
  writeBin(charToRaw("{\\rtf1}\n NEW}"), path)
  expect_identical(excerpt(checked), none)
  # Given its old modification time back, as copying tools do, the file still
  # tells: its inode changed since.
  if (.Platform$OS.type != "windows") {
    Sys.setFileTime(path, as.POSIXct(checked$modified, origin = "1970-01-01"))
    expect_identical(unclass(file.info(path)$mtime), checked$modified)
    expect_identical(excerpt(checked), none)
  }
  # The file as it is now is read.
  expect_identical(excerpt(quillmark:::file_identity(path)), list(text = " NEW}", at = 5L))
  # A file that was not there, or a directory, is never read.
  expect_identical(excerpt(quillmark:::file_identity(file.path(tempdir(), "absent"))), none)
  expect_identical(excerpt(quillmark:::file_identity(tempdir())), none)
  unlink(path)
  expect_identical(excerpt(checked), none)
})

test_that("what is read from a file that changes while it is read again is dropped", {
  path <- local_rtf(rtf_head, "}\n old}")
  before <- quillmark:::file_identity(path)
  read <- function(reader) quillmark:::read_bytes(reader, 0, 100)
  expect_identical(quillmark:::reread(path, before, read), charToRaw("{\\rtf1}\n old}"))
  changing <- function(reader) {
    Sys.sleep(0.05)
    writeBin(charToRaw("{\\rtf1}\n NEW}"), path)
    read(reader)
  }
  expect_null(quillmark:::reread(path, before, changing))
  # A device is never read again, though nothing about it changes.
  skip_if_not(file.exists("/dev/null"), "needs /dev/null")
  expect_null(quillmark:::reread("/dev/null", quillmark:::file_identity("/dev/null"), read))
})

test_that("names that R's file() treats specially are read as files", {
  names <- c("stdin", "clipboard", "X11_primary", "X11_secondary", "X11_clipboard", "clipboard-128")
  # A name with a colon is a folder and a file, where the system allows one.
  if (.Platform$OS.type != "windows") {
    names <- c(names, "http://a.rtf", "https://a.rtf", "ftp://a.rtf", "ftps://a.rtf", "file://a.rtf")
  }
  withr::local_dir(withr::local_tempdir())
  for (name in names) {
    dir.create(dirname(name), showWarnings = FALSE)
    writeBin(charToRaw(paste0(rtf_head, "}\n ", name, "}")), file.path(".", name))
    findings <- rtf_bracket_findings(name)
    expect_identical(findings$status, 4L, label = name)
    expect_identical(findings$excerpt, paste0(" ", name, "}"), label = name)
  }
})

test_that("an interrupt stops a check of an endless pipe, closes it, and R goes on", {
  pipe <- local_fifo()
  skip_if(!nzchar(Sys.which("perl")), "needs perl to give the child R the default handling of SIGINT")
  ok <- local_rtf(rtf_head, "}")
  # The child R gets the default handling of SIGINT, which a shell that runs
  # this in the background may have turned off. A writer keeps the pipe fed
  # with bytes that never close the outer group, and a background process
  # sends the interrupt a second after the check starts.
  output <- run_child_r(c(
    "descriptors <- function() length(list.files(if (dir.exists('/proc/self/fd')) '/proc/self/fd' else '/dev/fd'))",
    sprintf("pipe <- %s", deparse(pipe)),
    "system(sprintf(\"(printf '{\\\\\\\\rtf1{'; exec yes '{x}') > %s 2>/dev/null &\", shQuote(pipe)))",
    "before <- descriptors()",
    "# Loaded first: an interrupt while a namespace loads is not delivered.",
    "invisible(loadNamespace('quillmark'))",
    "system(sprintf('(sleep 1; kill -INT %d)', Sys.getpid()), wait = FALSE)",
    "result <- tryCatch(quillmark::check_rtf_brackets(pipe, quiet = TRUE), interrupt = function(e) 'interrupted')",
    "cat(result, descriptors() - before, '\\n')",
    sprintf("cat(quillmark::check_rtf_brackets(%s, quiet = TRUE), '\\n')", deparse(ok))
  ), around = "perl -e '$SIG{INT} = \"DEFAULT\"; exec @ARGV or die' {R}", timeout = 60)
  expect_identical(output, c("interrupted 0 ", "0 "))
})
