# lintr over the package's R code, tests and vignette (its settings in
# .lintr), then the spelling of the help pages, vignette, README and NEWS
# against inst/WORDLIST. Run against the package installed in the library
# that R_LIBS names, so that lintr knows the package's own functions. Fails
# on any lint or misspelled word.
# A name defined at the top level of two files of R/: the one collated last
# would silently stand for both.
defined <- unlist(lapply(list.files("R", "[.]R$", full.names = TRUE), function(file) {
  names <- vapply(Filter(function(e) is.call(e) && identical(e[[1]], as.name("<-")), as.list(parse(file))),
                  function(e) deparse(e[[2]]), "")
  stats::setNames(rep(file, length(names)), names)
}))
twice <- unique(names(defined)[duplicated(names(defined))])
if (length(twice) > 0L) {
  stop("defined in more than one file of R/: ", paste(twice, collapse = ", "), call. = FALSE)
}
lints <- lintr::lint_package(".")
if (length(lints) > 0L) {
  print(lints)
  stop(length(lints), " lint", if (length(lints) > 1L) "s", " in the R code.", call. = FALSE)
}
misspelled <- spelling::spell_check_package(".")
if (nrow(misspelled) > 0L) {
  print(misspelled)
  stop(nrow(misspelled), " word", if (nrow(misspelled) > 1L) "s", " not in the dictionary or inst/WORDLIST.",
       call. = FALSE)
}
cat("lintr and spelling: clean\n")
