# Writes the files that the Windows run and the Linux run both check into
# DIR/inputs, the list of their paths (relative to the checkout) that both
# are given into DIR/paths.txt, and a directory as the path into
# DIR/directory.txt:
#   Rscript tools/windows/write-inputs.R DIR
# the test suite's case table, native/corpus, inst/extdata, a path that
# cannot be opened, and bytes that a text-mode stream would treat apart
# (0x1A, CR LF, lone CR) with 0xFF, NUL, backslash runs and braces placed on
# both sides of the 64-byte chunk and read-block edges.
args <- commandArgs(trailingOnly = TRUE)
test_dir <- args[[1]]
dir <- file.path(test_dir, "inputs")
list_file <- file.path(test_dir, "paths.txt")
unlink(test_dir, recursive = TRUE)
dir.create(dir, recursive = TRUE)

source("tests/testthat/helper-quillmark.R")
source("tests/testthat/helper-table.R")

as_bytes <- function(pieces) {
  unlist(lapply(pieces, function(piece) if (is.raw(piece)) piece else charToRaw(piece)), use.names = FALSE)
}
paths <- character()
write_input <- function(name, bytes) {
  path <- file.path(dir, name)
  writeBin(bytes, path)
  paths <<- c(paths, path)
}

for (i in seq_along(check_cases)) {
  write_input(sprintf("case-%02d.rtf", i), as_bytes(as.list(check_cases[[i]][[2]])))
}
paths <- c(paths, sort(list.files("native/corpus", full.names = TRUE)),
           sort(list.files("inst/extdata", full.names = TRUE)),
           file.path(dir, "no-such-file.rtf"))

# Each pattern's first byte goes on every offset from 4 before an edge to 3
# after it; a closing brace for the outer group follows.
patterns <- list(
  "{", "}", as.raw(c(0x1a, 0x7d)), as.raw(c(0x7d, 0x1a)), as.raw(c(0xff, 0x7b)), as.raw(c(0x00, 0x7d)),
  "\r\n}", "\r}", "\\{", "\\\\{", "\\\\\\{", as.raw(c(0x5c, 0x1a, 0x7b)), as.raw(c(0x1a, 0x0a, 0x7d)),
  "\\\r\n{"
)
head_bytes <- charToRaw(rtf_head)
edges <- c(64, 128, 65536, 2 * 65536, 2 * 65536 + 64, 2 * 65536 + 128) + length(head_bytes)
for (edge in edges) {
  for (p in seq_along(patterns)) {
    pattern <- as_bytes(list(patterns[[p]]))
    for (shift in -4:3) {
      at <- edge + shift
      filler <- rep(charToRaw("a"), at - length(head_bytes))
      write_input(sprintf("edge-%d-p%02d-%+d.rtf", edge, p, shift), c(head_bytes, filler, pattern, charToRaw("}")))
    }
  }
  # Every special byte at once, across the edge.
  noisy <- as_bytes(list(strrep("x", edge - 40), as.raw(c(0x1a, 0xff, 0x00, 0x0d, 0x0a, 0x0d)),
                         strrep("\\{\\\\{}\r\n\x1a", 8)))
  write_input(sprintf("edge-%d-mixed.rtf", edge), c(head_bytes, noisy))
}

writeLines(paths, list_file, useBytes = TRUE)
writeLines(dir, file.path(test_dir, "directory.txt"))
cat(sprintf("windows-test: %d paths to check, in %s\n", length(paths), list_file))
