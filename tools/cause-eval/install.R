# The writers' R packages that the evaluation builds files with, from CRAN
# into build/eval-lib where neither the system's library (Debian's
# r-cran-* packages) nor that folder has them. A package that fails to
# install is left out: the evaluation runs the writers that load.
#
#   Rscript tools/cause-eval/install.R [LIB]
#
# Here gt does not install: it needs V8, whose Debian package conflicts
# with this machine's Node.js and whose CRAN build downloads a library.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) > 0) args[[1]] else "build/eval-lib"
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
.libPaths(c(normalizePath(lib), .libPaths()))
if (identical(unname(getOption("repos")["CRAN"]), "@CRAN@")) options(repos = c(CRAN = "https://cloud.r-project.org"))
wanted <- c("r2rtf", "rtf", "rtables", "rlistings", "flextable", "huxtable", "pharmaRTF", "tidytlg", "gt",
            "reporter")
# What each maker calls, which an old release (such as Debian's flextable)
# may not have.
calls <- c(flextable = "save_as_rtf", rtables = "df_to_tt", gt = "gtsave")
usable <- function(p) {
  requireNamespace(p, quietly = TRUE) && (is.na(calls[p]) || exists(calls[[p]], asNamespace(p)))
}
# A package that failed once is not tried again on every run: delete
# LIB/not-installed to try again.
failed <- file.path(lib, "not-installed")
tried <- if (file.exists(failed)) readLines(failed) else character()
missing <- setdiff(wanted[!vapply(wanted, usable, NA)], tried)
# An installed package that a missing writer needs and that no longer
# loads beside what LIB holds (Debian's knitr calls an xfun function that
# the newer xfun other writers pulled in has dropped) is installed again
# into LIB, or the writer's own install fails as it loads.
loads_here <- function(p) tryCatch(requireNamespace(p, quietly = TRUE), error = function(e) FALSE)
needed <- unique(unlist(tools::package_dependencies(missing, db = installed.packages(),
                                                    which = c("Depends", "Imports"), recursive = TRUE)))
broken <- needed[!vapply(needed, loads_here, NA)]
if (length(missing) > 0L) {
  install.packages(c(broken, missing), lib = lib, Ncpus = max(1L, parallel::detectCores() - 1L), quiet = TRUE)
}
loads <- vapply(wanted, function(p) tryCatch(usable(p), error = function(e) FALSE), NA)
writeLines(wanted[!loads], failed)
cat(sprintf("%-10s %s\n", wanted, ifelse(loads, "installed", "not installed")), sep = "")
