# The Linux side of the Windows comparison: checks every path in LIST with
# the package built here, through .C as the Windows driver calls the DLL, and
# writes the same record, byte for byte:
#   == PATH / the console text / status: N
#   Rscript tools/windows/findings.R LIBRARY LIST OUT
args <- commandArgs(trailingOnly = TRUE)
library(quillmark, lib.loc = args[[1]])
paths <- readLines(args[[2]])
out <- file(args[[3]], "wb")
console_file <- tempfile()
for (path in paths) {
  sink(console_file)
  status <- tryCatch(.C("check_rtf_brackets", path, status = -1L, PACKAGE = "quillmark")$status,
                     finally = sink())
  size <- file.size(console_file)
  console <- if (size > 0) readBin(console_file, "raw", size) else raw()
  writeBin(c(charToRaw(paste0("== ", path, "\n")), console, charToRaw(sprintf("status: %d\n", status))), out)
}
close(out)
unlink(console_file)
