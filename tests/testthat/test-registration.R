quillmark_library <- function() getLoadedDLLs()[["quillmark"]][["path"]]

test_that("loaded as quillmark, no routine table is registered and the name resolves", {
  dll <- getLoadedDLLs()[["quillmark"]]
  expect_length(getDLLRegisteredRoutines(dll)$.C, 0)
  expect_true(is.loaded("check_rtf_brackets", PACKAGE = "quillmark"))
  path <- local_rtf(rtf_head, "}")
  run <- console_of(.C("check_rtf_brackets", path, status = integer(1), PACKAGE = "quillmark"))
  expect_identical(run$value$status, 0L)
})

test_that("loaded as plumwick, the routine is known only from its table", {
  copy <- file.path(withr::local_tempdir(), paste0("plumwick", .Platform$dynlib.ext))
  expect_true(file.copy(quillmark_library(), copy))
  dll <- dyn.load(copy)
  on.exit(dyn.unload(copy), add = TRUE)

  routines <- getDLLRegisteredRoutines(dll)
  expect_identical(names(routines$.C), "check_rtf_brackets")
  expect_identical(routines$.C$check_rtf_brackets$numParameters, 2L)
  expect_length(routines$.Call, 0)
  expect_length(routines$.Fortran, 0)
  expect_length(routines$.External, 0)

  path <- local_rtf(rtf_head, "}")
  routine <- routines$.C$check_rtf_brackets
  run <- console_of(.C(routine, path, status = integer(1)))
  expect_identical(run$text, paste0(complete_at(1, 7), line_count(1)))
  expect_identical(run$value$status, 0L)

  # Names are no longer looked up, and the argument count is enforced.
  expect_error(.C("check_rtf_brackets", path, integer(1), PACKAGE = "plumwick"))
  expect_error(.C(routine, path))
  expect_error(.C(routine, path, integer(1), integer(1)))
})

test_that("the library exports exactly its two entries", {
  skip_if(identical(Sys.getenv("R_COVR"), "true"), "coverage instrumentation adds symbols")
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm) || .Platform$OS.type != "unix" || Sys.info()[["sysname"]] != "Linux",
          "needs nm on Linux")
  lines <- system2(nm, c("-D", "--defined-only", shQuote(quillmark_library())), stdout = TRUE)
  symbols <- sort(vapply(strsplit(trimws(lines), "[[:space:]]+"), function(f) f[length(f)], ""), method = "radix")
  expect_identical(symbols, c("R_init_plumwick", "check_rtf_brackets"))
  kinds <- vapply(strsplit(trimws(lines), "[[:space:]]+"), function(f) f[length(f) - 1], "")
  expect_true(all(kinds == "T"))
})

test_that("checks on every path leave no file open", {
  skip_if(is.na(open_descriptors()), "needs /proc/self/fd")
  h <- rtf_head
  files <- c(
    local_rtf(h, "}"), local_rtf("{\\rtf2"), local_rtf(h, strrep("{", 999)),
    local_rtf(h, "}}"), local_rtf(h), local_rtf(h, "{"),
    file.path(tempdir(), "absent.rtf")
  )
  before <- open_descriptors()
  statuses <- integer()
  for (round in 1:200) {
    statuses <- console_of(check_rtf_brackets(files))$value
  }
  expect_identical(unname(statuses), c(0L, 2L, 3L, 4L, 5L, 6L, 1L))
  expect_identical(open_descriptors(), before)
})
