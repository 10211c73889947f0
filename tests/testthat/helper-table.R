# Each case: a name, the file's whole content (its pieces joined), the exact
# console text and the status.
h <- rtf_head
check_cases <- list(
  list("outer group closes at once", c(h, "}"), paste0(complete_at(1, 7), line_count(1)), 0L),
  list("final line feed counts a line", c(h, "}\n"), paste0(complete_at(1, 7), line_count(2)), 0L),
  list("opening characters alone", h, paste0(never_closed(1, 1), line_count(1)), 5L),
  list("inner brace left open", c(h, "{"),
       paste0(never_closed(1, 1), never_closed(1, 7), line_count(1)), 6L),
  list("inner group closed, outer open", c(h, "{}"), paste0(never_closed(1, 1), line_count(1)), 5L),
  list("stray brace after completion", c(h, "}}"), paste0(complete_at(1, 7), stray_at(1, 8)), 4L),
  list("new group after completion left open", c(h, "}{"),
       paste0(complete_at(1, 7), never_closed(1, 8), line_count(1)), 6L),
  list("completion is reported once", c(h, "}{}"), paste0(complete_at(1, 7), line_count(1)), 0L),
  list("brace on a later line", c(h, "\n}"), paste0(complete_at(2, 1), line_count(2)), 0L),
  list("carriage return is an ordinary byte", c(h, "\r\n}"), paste0(complete_at(2, 1), line_count(2)), 0L),
  list("NUL, 0xFF and tab take a column each", list(h, as.raw(c(0x00, 0xff, 0x09)), "}"),
       paste0(complete_at(1, 10), line_count(1)), 0L),
  list("another digit after the opening characters", c(h, "2}"), paste0(complete_at(1, 8), line_count(1)), 0L),
  list("positions on several lines",
       c(h, "\\ansi\n{\\b bold}\n  {\\i open\n\n}\n}x{"),
       paste0(complete_at(6, 1), never_closed(6, 3), line_count(6)), 6L),
  list("never-closed braces outermost first",
       c(h, "\n {\n  {\n   {"),
       paste0(never_closed(1, 1), never_closed(2, 2), never_closed(3, 3), never_closed(4, 4), line_count(4)), 6L),
  list("stray brace on a later line stops the scan", c(h, "}\n\n   }\n{{{"),
       paste0(complete_at(1, 7), stray_at(3, 4)), 4L)
)

bad_openings <- list(
  list("empty file", ""),
  list("too short", "{\\rtf"),
  list("other version digit", "{\\rtf2}"),
  list("upper case", "{\\RTF1}"),
  list("leading blank", " {\\rtf1}"),
  list("leading line feed", "\n{\\rtf1}"),
  list("byte-order mark", list(as.raw(c(0xef, 0xbb, 0xbf)), "{\\rtf1}"))
)
for (case in bad_openings) {
  check_cases[[length(check_cases) + 1L]] <- list(paste("opening check:", case[[1]]), case[[2]], bad_opening, 2L)
}

escapes <- list(
  list("backslash escapes a brace", c(h, "\\{}"), paste0(complete_at(1, 9), line_count(1)), 0L),
  list("escaped closing brace", c(h, "\\}}"), paste0(complete_at(1, 9), line_count(1)), 0L),
  list("odd run of three escapes", c(h, "\\\\\\{}"), paste0(complete_at(1, 11), line_count(1)), 0L),
  list("even run of four does not", c(h, "\\\\\\\\{}}"), paste0(complete_at(1, 13), line_count(1)), 0L),
  list("escaped brace then a counted one", c(h, "\\{{}}"), paste0(complete_at(1, 11), line_count(1)), 0L),
  list("line feed ends a pending escape", c(h, "\\\n{}"), paste0(never_closed(1, 1), line_count(2)), 5L),
  list("valid path with escaped backslashes", c(h, " {\\b C:\\\\temp\\\\}}"),
       paste0(complete_at(1, 23), line_count(1)), 0L),
  list("escaped backslash escapes nothing", c(h, "\\\\{}"), paste0(never_closed(1, 1), line_count(1)), 5L)
)
# A Windows text-mode stream would end at 0x1A or drop the CR of CR LF; the
# file is read as bytes, so these are ordinary bytes.
stream_bytes <- list(
  list("0x1A is an ordinary byte", list(h, "{", as.raw(0x1a), "}}"), paste0(complete_at(1, 10), line_count(1)), 0L),
  list("0x1A before the last line", list(h, as.raw(0x1a), "\n{\n}", as.raw(c(0x1a, 0x1a)), "}"),
       paste0(complete_at(3, 4), line_count(3)), 0L),
  list("CR LF and lone CR take their columns", c(h, "\r\r\n\r{}\r}"), paste0(complete_at(2, 5), line_count(2)), 0L)
)
check_cases <- c(check_cases, escapes, stream_bytes)
rm(h, escapes, bad_openings, stream_bytes, case)
