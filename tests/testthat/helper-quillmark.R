# The opening characters of every RTF file.
rtf_head <- "{\\rtf1"

# Writes `content` byte for byte (character pieces and raw vectors, joined)
# to a temporary file that is removed when the calling test ends.
local_rtf <- function(..., env = parent.frame()) {
  path <- withr::local_tempfile(fileext = ".rtf", .local_envir = env)
  pieces <- lapply(list(...), function(piece) if (is.raw(piece)) piece else charToRaw(piece))
  writeBin(unlist(pieces, use.names = FALSE), path)
  path
}

# Runs `code` and returns what it printed on the console, exactly, with its value.
console_of <- function(code) {
  sink_file <- tempfile()
  on.exit(unlink(sink_file), add = TRUE)
  sink(sink_file)
  value <- tryCatch(code, finally = sink())
  size <- file.size(sink_file)
  text <- if (size > 0) readChar(sink_file, size, useBytes = TRUE) else ""
  list(text = text, value = value)
}

# The routine called directly through .C, as other callers do.
raw_check <- function(...) {
  .C("check_rtf_brackets", ..., PACKAGE = "quillmark")
}

complete_at <- function(line, column) {
  sprintf("RTF file is complete with closing '}' at line %s, column %s.\n", line, column)
}
never_closed <- function(line, column) {
  sprintf("Opening '{' of RTF file at line %s, column %s was never closed.\n", line, column)
}
stray_at <- function(line, column) {
  sprintf("Line %s, column %s: '}' without prior '{'.\nStopping processing.\n", line, column)
}
line_count <- function(lines) sprintf("RTF file has %s lines in total.\n", lines)
bad_opening <- "First 6 characters of RTF file must begin with '{\\rtf1'. Ending early.\n"
too_deep <- "Sorry. The maximum depth of 1000 curly brackets reached.\n"
cannot_open <- function(path) sprintf("Cannot open '%s' to check curly brackets\n", path)
# The line before each file's findings when several files are checked.
heading <- function(path) sprintf("==> %s <==\n", path)


# The console text that the routine would print for `path`, worked out
# from the braces that the R reader follows.
console_by_reader <- function(path) {
  con <- file(path, "rb")
  on.exit(close(con))
  if (!identical(readBin(con, "raw", 6L), charToRaw(rtf_head))) {
    return(bad_opening)
  }
  seek(con, 0, rw = "read")
  model <- list(state = list(text = character(), open = list(), completed = FALSE, lines = NA, done = FALSE),
                step = function(state, block, braces, place) {
    for (k in seq_len(nrow(braces))) {
      at <- quillmark:::line_column(block, place, braces$offset[k])
      depth <- braces$depth[k]
      if (braces$kind[k] == 1L) {
        if (depth > 999) {
          return(list(text = c(state$text, too_deep), done = TRUE, stopped = TRUE))
        }
        state$open[[depth]] <- c(at$line, at$column)
      } else if (depth < 0) {
        return(list(text = c(state$text, stray_at(at$line, at$column)), done = TRUE, stopped = TRUE))
      } else if (depth == 0 && !state$completed) {
        state$text <- c(state$text, complete_at(at$line, at$column))
        state$completed <- TRUE
      }
    }
    state$depth <- if (nrow(braces) > 0L) braces$depth[nrow(braces)] else place$depth
    state$lines <- place$line + length(place$feeds)
    state
  })
  end <- quillmark:::follow_blocks(quillmark:::new_reader(con), list(model))[[1]]
  if (isTRUE(end$stopped)) {
    return(paste(end$text, collapse = ""))
  }
  open <- vapply(end$open[seq_len(end$depth)], function(at) never_closed(at[1], at[2]), "")
  paste(c(end$text, open, line_count(end$lines)), collapse = "")
}

console_by_routine <- function(path) console_of(check_rtf_brackets(path))$text

# Makes the R layer read files `bytes` at a time until the calling test
# ends, so that a file of a few blocks, and a reading of the last few
# blocks of a file, costs kilobytes rather than mebibytes.
local_block_size <- function(bytes, env = parent.frame()) {
  withr::local_options(quillmark.block_bytes = bytes, .local_envir = env)
}

# The number of open file descriptors of this process, where the system shows them.
open_descriptors <- function() {
  if (!dir.exists("/proc/self/fd")) {
    return(NA_integer_)
  }
  length(list.files("/proc/self/fd"))
}

# Files of more than 2^31 bytes: run when QUILLMARK_HUGE_TESTS=true.
skip_unless_huge <- function() {
  testthat::skip_if_not(identical(Sys.getenv("QUILLMARK_HUGE_TESTS"), "true"), "QUILLMARK_HUGE_TESTS is not true")
}

# Runs `code`, R code as text, in a new R process that finds this library,
# inside the shell command line `around`, where "{R}" stands for the call of
# R; returns what it printed, as lines. Gives up after `timeout` seconds,
# so that a hang fails the test rather than the whole run. The script is
# written in `dir`.
run_child_r <- function(code, around = "{R}", timeout = 60, dir = tempdir()) {
  script <- withr::local_tempfile(fileext = ".R", tmpdir = dir)
  writeLines(code, script)
  rscript <- file.path(R.home("bin"), "Rscript")
  command <- gsub("{R}", paste(shQuote(rscript), "--vanilla", shQuote(script)), around, fixed = TRUE)
  withr::local_envvar(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  suppressWarnings(system2("sh", c("-c", shQuote(command)), stdout = TRUE, stderr = TRUE, timeout = timeout))
}

# A named pipe in a temporary folder that is removed when the calling test
# ends; the test is skipped where the system has none.
local_fifo <- function(env = parent.frame()) {
  testthat::skip_on_os("windows")
  testthat::skip_if(!nzchar(Sys.which("mkfifo")), "needs mkfifo")
  path <- file.path(withr::local_tempdir(.local_envir = env), "pipe.rtf")
  system2("mkfifo", shQuote(path))
  path
}

# Under valgrind or the sanitizers, where R runs tens of times slower: the
# tests of the R code alone on files of mebibytes are left out there, since
# they reach no native code that the other tests do not.
under_memory_tool <- function() identical(Sys.getenv("QUILLMARK_UNDER_MEMORY_TOOL"), "true")
skip_under_memory_tool <- function() {
  testthat::skip_if(under_memory_tool(), "R code alone on files of mebibytes: slow under the memory tools")
}

# A sparse file of more than 2^31 bytes: `head`, a hole that reads as NUL
# bytes up to `offset`, then `tail`; removed when the calling test ends.
local_sparse_rtf <- function(head, tail, offset = 2^31 + 10, env = parent.frame()) {
  path <- withr::local_tempfile(fileext = ".rtf", .local_envir = env)
  con <- file(path, "wb")
  writeBin(charToRaw(head), con)
  seek(con, offset, rw = "write")
  writeBin(charToRaw(tail), con)
  close(con)
  path
}

# A folder of `passing` files that balance and `failing` ones with a brace
# left open, named so that their order is known.
local_batch <- function(passing, failing, env = parent.frame()) {
  dir <- withr::local_tempdir(.local_envir = env)
  names <- sprintf("t_%03d.rtf", seq_len(passing + failing))
  bad <- seq_len(failing) * (passing + failing) %/% max(1L, failing)
  for (i in seq_along(names)) {
    text <- if (i %in% bad) "{\\rtf1\n{\\pard Severity {mild.\\par}\n}\n" else "{\\rtf1\n{\\pard Placebo\\par}\n}\n"
    writeBin(charToRaw(text), file.path(dir, names[i]))
  }
  list(dir = dir, failing = file.path(dir, names[bad]))
}

# Findings of every shape that a report shows, from real files.
report_cases <- function(env = parent.frame()) {
  long <- file.path(withr::local_tempdir(.local_envir = env), strrep("a_rather_long_folder_name", 3), "table.rtf")
  dir.create(dirname(long))
  writeBin(charToRaw("{\\rtf1\n{\\pard x}\n"), long)
  c(
    local_rtf("{\\rtf1\n{\\pard Severity {mild.\\par}\n}\n", env = env),
    local_rtf("{\\rtf1\n{\\pard ", strrep("word ", 40), "{\\b x}} ", strrep("more ", 40), "\\par}\n}\n", env = env),
    local_rtf("{\\rtf1\n{\\pard Source: C:\\data\\adsl.sas7bdat and C:\\data\\adae.sas7bdat\\par}\n}\n", env = env),
    local_rtf("PK\x03\x04", env = env),
    file.path(tempdir(), "absent.rtf"),
    long,
    local_rtf("{\\rtf1 }", env = env)
  )
}

# Each case of a table, in a file of its own, from the quick path and from
# the scan alone: what it shows, the file's pieces, the count of warnings
# and a piece of the first one (NA where there is none).
expect_warning_cases <- function(cases) {
  for (case in cases) {
    path <- do.call(local_rtf, as.list(case[[2]]))
    for (quick in c(TRUE, FALSE)) {
      label <- paste(case[[1]], if (quick) "(quick)" else "(scan)")
      withr::local_options(quillmark.quick_scan = quick)
      # Whatever a file holds, the findings raise no R warning.
      testthat::expect_no_warning(found <- rtf_bracket_findings(path))
      testthat::expect_identical(found$status, 0L, label = label)
      testthat::expect_identical(found$warnings, case[[3]], label = label)
      if (is.na(case[[4]])) {
        testthat::expect_true(is.na(found$warning), label = label)
      } else {
        testthat::expect_match(found$warning, enc2native(case[[4]]), fixed = TRUE, label = label)
      }
    }
  }
}

# A file's text between its opening and its last '}'.
in_file <- function(...) paste0("{\\rtf1\\ansi\n", ..., "\n}\n")
# The cells of a row, as a writer writes each.
cell_row <- function(...) paste0("{", paste0("\\pard\\intbl\\fs18 ", c(...), "\\cell", collapse = ""), "\\row}")
