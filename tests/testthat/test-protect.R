# The routine protects one R object for the length of a call; every way out
# of it must release it, or repeated calls fill R's protection stack (50,000
# entries by default) and R stops with "protection stack overflow".

test_that("many calls on every status path leave the protection stack as it was", {
  skip_if(under_memory_tool(), "420,000 calls: minutes under the memory tools")
  dir <- withr::local_tempdir()
  cases <- list(
    "0" = c(rtf_head, "}"),
    "1" = NULL,
    "2" = "{\\rtf2}",
    "3" = c(rtf_head, strrep("{", 999)),
    "4" = c(rtf_head, "}}"),
    "5" = rtf_head,
    "6" = c(rtf_head, "{")
  )
  paths <- file.path(dir, paste0("status-", names(cases), ".rtf"))
  for (i in seq_along(cases)) {
    if (!is.null(cases[[i]])) writeBin(charToRaw(paste(cases[[i]], collapse = "")), paths[[i]])
  }
  # In a child R, which a full stack would stop; more calls on each path
  # than the stack holds.
  output <- run_child_r(c(
    sprintf("paths <- %s", paste(deparse(paths), collapse = "")),
    "invisible(loadNamespace('quillmark'))",
    "sink(nullfile())",
    "statuses <- vapply(paths, function(path) {",
    "  for (i in seq_len(60000L)) {",
    "    status <- .C('check_rtf_brackets', path, status = NA_integer_, NAOK = TRUE, PACKAGE = 'quillmark')$status",
    "  }",
    "  status",
    "}, 0L)",
    "sink()",
    "cat(statuses, '\\n')"
  ), timeout = 240)
  expect_identical(output, "0 1 2 3 4 5 6 ")
})
