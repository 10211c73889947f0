# Checks the files named on the command line, or the bundled examples.
args <- commandArgs(trailingOnly = TRUE)
library(quillmark)
files <- if (length(args) > 0) {
  args
} else {
  system.file("extdata", c("report-table.rtf", "unclosed-group.rtf", "stray-brace.rtf"),
              package = "quillmark")
}
for (file in files) {
  cat("== ", basename(file), "\n", sep = "")
  status <- check_rtf_brackets(file)
  cat("status: ", status, "\n\n", sep = "")
}
