# The status codes that the routine writes, by name.
status_complete <- 0L
status_cannot_open <- 1L
status_bad_opening <- 2L
status_too_deep <- 3L
status_stray_close <- 4L
status_outer_open <- 5L
status_brace_open <- 6L

# The short words for each status code, 0 to 6.
status_meanings <- c(
  "complete",
  "cannot be opened",
  "does not begin with {\\rtf1",
  "nested too deep",
  "stray closing brace",
  "outer group never closed",
  "brace never closed"
)

# The statuses whose check read the file's text, with its braces.
status_read_through <- c(status_complete, status_stray_close, status_outer_open, status_brace_open)

# The statuses whose check followed the file's braces, whose depths can be
# drawn: those read through, and nesting too deep.
status_drawn <- c(status_too_deep, status_read_through)
