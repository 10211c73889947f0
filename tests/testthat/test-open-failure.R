# Why a path cannot be opened (status 1), from what the system says of the
# path and of each folder on its way.

cannot_open_cause_of <- function(path) {
  findings <- rtf_bracket_findings(path)
  testthat::expect_identical(findings$status, 1L, label = path)
  testthat::expect_identical(c(findings$cause_line, findings$cause_column), c(NA_real_, NA_real_), label = path)
  findings$cause
}

test_that("a path that is empty, too long, missing or behind a missing folder says so", {
  dir <- withr::local_tempdir()
  writeBin(charToRaw(paste0(rtf_head, "}")), file.path(dir, "table.rtf"))
  cases <- list(
    list("", "the path is empty"),
    list(file.path(dir, "absent.rtf"), "there is no such file"),
    list(file.path(dir, "no-folder", "x.rtf"), paste("there is no folder", file.path(dir, "no-folder"))),
    # The first folder that is missing, not the last.
    list(file.path(dir, "gone", "deeper", "x.rtf"), paste("there is no folder", file.path(dir, "gone"))),
    list(file.path(dir, "table.rtf", "x.rtf"), paste(file.path(dir, "table.rtf"), "is a file, not a folder")),
    list(file.path(dir, strrep("x", 300)), "the path is longer than the system allows"),
    list(paste0(dir, strrep("/x", 2100)), "the path is longer than the system allows")
  )
  for (case in cases) expect_identical(cannot_open_cause_of(case[[1]]), case[[2]], label = case[[1]])
  # A relative path is told apart from the folder it is looked for in.
  withr::with_dir(dir, {
    expect_identical(cannot_open_cause_of("absent.rtf"), "there is no such file")
    expect_identical(cannot_open_cause_of(file.path("sub", "x.rtf")), "there is no folder sub")
  })
  # On Windows a folder cannot be opened at all.
  expect_identical(quillmark:::cannot_open_cause(dir), "it is a folder, not a file")
})

test_that("a socket, a device and a link that leads nowhere say what they are", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  file.symlink(file.path(dir, "nowhere.rtf"), file.path(dir, "dangling.rtf"))
  file.symlink("loop.rtf", file.path(dir, "loop.rtf"))
  expect_identical(cannot_open_cause_of(file.path(dir, "dangling.rtf")),
                   sprintf("it is a symbolic link to %s, which leads to no file", file.path(dir, "nowhere.rtf")))
  # A link to itself: the system stops following it, and so must the cause.
  expect_identical(cannot_open_cause_of(file.path(dir, "loop.rtf")),
                   "it is a symbolic link to loop.rtf, which leads to no file")
  # A device taken for a folder.
  if (file.exists("/dev/null")) {
    expect_identical(cannot_open_cause_of("/dev/null/x.rtf"), "/dev/null is a character device, not a folder")
  }
  python <- Sys.which("python3")
  if (nzchar(python)) {
    socket <- file.path(dir, "socket.rtf")
    system2(python, c("-c", shQuote("import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])"), socket))
    expect_identical(cannot_open_cause_of(socket), "it is a socket, not a file")
  }
  # The terminal of a process that has none cannot be opened: a device, and
  # the system's reason.
  skip_if(!nzchar(Sys.which("setsid")) || !file.exists("/dev/tty"), "needs setsid and /dev/tty")
  output <- run_child_r("cat(quillmark::rtf_bracket_findings('/dev/tty')$cause, '\\n')",
                        around = "setsid {R} < /dev/null")
  expect_identical(output, "it is a device, not a file; the system says: No such device or address ")
})

test_that("a file behind a folder that cannot be entered is not said to be missing", {
  skip_on_os("windows")
  # Root reads and enters every folder: the paths are then asked by a child
  # R run as another user.
  root <- Sys.info()[["effective_user"]] == "root"
  setpriv <- Sys.which("setpriv")
  skip_if(root && !nzchar(setpriv), "run as root, and no setpriv to run R as another user")
  # A folder that the other user can enter, outside this process's own
  # temporary folder, which only its owner can.
  base <- withr::local_tempdir(tmpdir = if (root) "/tmp" else tempdir())
  Sys.chmod(base, "755")
  write_rtf <- function(path) writeBin(charToRaw(paste0(rtf_head, "}")), path)
  # Another user's private folder (mode 700), or one of this user's that is
  # shut to everyone (mode 000); a folder whose names can be listed but that
  # cannot be entered (444); one that can be entered but not listed (111);
  # and an unreadable file.
  folders <- c(private = if (root) "700" else "000", listed = "444", entered = "111")
  for (name in names(folders)) {
    dir.create(file.path(base, name))
    write_rtf(file.path(base, name, "table.rtf"))
    Sys.chmod(file.path(base, name), folders[[name]])
  }
  withr::defer(Sys.chmod(file.path(base, names(folders)), "755"))
  write_rtf(file.path(base, "locked.rtf"))
  Sys.chmod(file.path(base, "locked.rtf"), "000")
  cases <- list(
    list(file.path(base, "private", "table.rtf"),
         paste("there is no permission to list or enter the folder", file.path(base, "private"))),
    list(file.path(base, "private", "sub", "table.rtf"),
         paste("there is no permission to list or enter the folder", file.path(base, "private"))),
    list(file.path(base, "listed", "table.rtf"),
         paste("there is no permission to enter the folder", file.path(base, "listed"))),
    list(file.path(base, "listed", "absent.rtf"),
         paste("there is no permission to enter the folder", file.path(base, "listed"))),
    list(file.path(base, "entered", "absent.rtf"), "there is no such file"),
    list(file.path(base, "locked.rtf"), "there is no permission to read it")
  )
  paths <- vapply(cases, `[[`, "", 1L)
  other_user <- "--reuid=65534 --regid=65534 --clear-groups env TMPDIR=/tmp {R}"
  around <- if (root) paste(shQuote(setpriv), other_user) else "{R}"
  reached <- run_child_r("cat(requireNamespace('quillmark', quietly = TRUE), '\\n')", around = around, dir = base)
  skip_if(!identical(reached, "TRUE "), "the other user cannot reach the installed package")
  output <- run_child_r(c(
    sprintf("findings <- quillmark::rtf_bracket_findings(%s)", paste(deparse(paths), collapse = "")),
    "writeLines(paste(findings$status, findings$cause))"
  ), around = around, dir = base)
  expect_identical(output, paste(1L, vapply(cases, `[[`, "", 2L)))
  # The file in the folder that can be entered is read as any other.
  output <- run_child_r(sprintf("cat(quillmark::check_rtf_brackets(%s, quiet = TRUE), '\\n')",
                                deparse(file.path(base, "entered", "table.rtf"))), around = around, dir = base)
  expect_identical(output, "0 ")
  # A folder given as the path that cannot be listed is not said to be empty;
  # one that can be listed but not entered gives its files, which cannot be opened.
  folder_cases <- list(
    list("private", paste0("quillmark_unreadable_folder `path` names the folder \"", file.path(base, "private"),
                           "\", whose files cannot be listed: there is no permission to read it.")),
    list("listed", paste("1 there is no permission to enter the folder", file.path(base, "listed")))
  )
  for (case in folder_cases) {
    output <- run_child_r(c(
      sprintf("findings <- tryCatch(quillmark::rtf_bracket_findings(%s),", deparse(file.path(base, case[[1]]))),
      "  error = function(e) list(status = class(e)[1], cause = conditionMessage(e)))",
      "writeLines(paste0(findings$status, ifelse(is.na(findings$cause), '', ' '), findings$cause))"
    ), around = around, dir = base)
    expect_identical(output, case[[2]], label = case[[1]])
  }
})

test_that("what this process may not read or enter is said as such, whoever runs it", {
  # As the system's access() would answer for another user than root.
  dir <- withr::local_tempdir()
  dir.create(file.path(dir, "listed"))
  dir.create(file.path(dir, "private"))
  writeBin(charToRaw(paste0(rtf_head, "}")), file.path(dir, "locked.rtf"))
  refused <- c(file.path(dir, "listed"), "execute", file.path(dir, "private"), "execute", file.path(dir, "private"),
               "read", file.path(dir, "locked.rtf"), "read")
  refused <- split(refused, rep(seq_len(length(refused) / 2), each = 2))
  may <- function(path, mode) !any(vapply(refused, identical, NA, c(path, mode)))
  cause <- function(...) quillmark:::cannot_open_cause(file.path(dir, ...), may)
  expect_identical(cause("listed", "x.rtf"),
                   paste("there is no permission to enter the folder", file.path(dir, "listed")))
  expect_identical(cause("private", "x.rtf"),
                   paste("there is no permission to list or enter the folder", file.path(dir, "private")))
  expect_identical(cause("locked.rtf"), "there is no permission to read it")
  # A file that opens after all: the system has nothing to say against it.
  expect_identical(quillmark:::cannot_open_cause(file.path(dir, "locked.rtf")), "the system says: none: it opens now")
})

test_that("a file reached through a link is read again as the file it leads to", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  writeBin(charToRaw(paste0(rtf_head, "}\n x}")), file.path(dir, "table.rtf"))
  file.symlink(file.path(dir, "table.rtf"), file.path(dir, "first.rtf"))
  file.symlink("first.rtf", file.path(dir, "second.rtf"))
  findings <- rtf_bracket_findings(file.path(dir, c("first.rtf", "second.rtf")))
  expect_identical(findings$status, c(4L, 4L))
  expect_identical(findings$excerpt, c(" x}", " x}"))
  # The identity is the file's own, not the link's.
  identities <- quillmark:::file_identities(file.path(dir, c("table.rtf", "second.rtf")))
  expect_identical(lapply(identities, `[[`, 1L), lapply(identities, `[[`, 2L))
  expect_identical(identities$type[1L], "file")
  # The caller's own choice of what fs returns stands.
  withr::local_options(fs.use_tibble = TRUE)
  quillmark:::file_identities(file.path(dir, "table.rtf"))
  expect_true(getOption("fs.use_tibble"))
})
