# Builds the pkgdown site into the folder named on the command line, offline,
# against the package installed in the library that R_LIBS names; any
# warning fails the build.
args <- commandArgs(trailingOnly = TRUE)
destination <- args[[1]]
# No network: no look-up of the package on CRAN for the sidebar.
options(pkgdown.internet = FALSE)
withCallingHandlers(
  pkgdown::build_site(".", override = list(destination = destination), install = FALSE,
                      new_process = FALSE, preview = FALSE),
  warning = function(w) stop("the site's build warned: ", conditionMessage(w), call. = FALSE)
)
