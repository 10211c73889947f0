# Helpers of the tests of text a reader shows otherwise.

# The line and column of the byte `nth` bytes into the first `marker` of a file.
marker_place <- function(path, marker, nth = 1L) {
  bytes <- readBin(path, "raw", file.size(path))
  at <- grepRaw(marker, bytes, fixed = TRUE)[1L] + nth - 1L
  feeds <- which(bytes[seq_len(at - 1L)] == as.raw(10L))
  c(line = length(feeds) + 1, column = at - if (length(feeds) > 0L) feeds[length(feeds)] else 0L)
}

# The warning columns of `path`, from the quick path where it is taken or
# from the scan alone.
warning_of <- function(path, quick = TRUE) {
  withr::local_options(quillmark.quick_scan = quick)
  findings <- as.data.frame(rtf_bracket_findings(path))
  findings[c("status", "warning", "warning_line", "warning_column", "warning_excerpt", "warning_at", "warnings")]
}
