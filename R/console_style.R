# Colour and links for the report, only where `stream` is a console that
# shows them: a file, a pipe or a log gets the plain text, as cli decides.

# The entries' lines for `stream`: each file's mark in its colour and its
# place a link to the file at that line and column.
styled_lines <- function(entries, stream) {
  colours <- cli::num_ansi_colors(stream)
  if (colours <= 1L) {
    return(plain_lines(entries))
  }
  old <- options(cli.num_colors = colours)
  on.exit(options(old), add = TRUE)
  links <- cli::ansi_has_hyperlink_support()
  unlist(lapply(entries, function(entry) {
    lines <- entry$lines
    if (is.null(entry$mark)) {
      return(lines)
    }
    mark <- mark_symbol(entry$mark)
    colour <- switch(entry$mark, failed = cli::col_red, warned = cli::col_yellow, passed = cli::col_green)
    first <- paste0(colour(mark), substring(lines[1L], nchar(mark) + 1L))
    at <- regexpr(entry$place, first, fixed = TRUE)
    if (links && nzchar(entry$path) && at > 0L) {
      first <- paste0(substr(first, 1L, at - 1L), place_link(entry), substring(first, at + nchar(entry$place)))
    }
    c(first, lines[-1L])
  }), use.names = FALSE)
}

# The place as a link to the file, at its line and column where it has them.
place_link <- function(entry) {
  url <- paste0("file://", fs::path_abs(fs::path_expand(entry$path)))
  params <- if (!is.null(entry$at)) c(line = sprintf("%.0f", entry$at[1]), col = sprintf("%.0f", entry$at[2]))
  cli::style_hyperlink(entry$place, url, params = params)
}
