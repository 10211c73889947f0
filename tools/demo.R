# Checks the files named on the command line, or the bundled examples.
args <- commandArgs(trailingOnly = TRUE)
library(quillmark)
files <- if (length(args) > 0) {
  args
} else {
  system.file("extdata", c("report-table.rtf", "unclosed-group.rtf", "stray-brace.rtf"),
              package = "quillmark")
}
status <- check_rtf_brackets(files)
cat("\nstatus:\n")
print(stats::setNames(unname(status), basename(files)))
findings <- rtf_bracket_findings(files)
if (any(findings$status != 0)) {
  cat("\nWhat assert_rtf_brackets() would stop with:\n")
  writeLines(conditionMessage(tryCatch(assert_rtf_brackets(files), quillmark_unbalanced = function(e) e)))
}
