# The bytes of files in the shapes that RTF writers give them, each with
# its markup repeated: paragraphs, rows and font table entries.

# The rtf package: a header, a table with no group of its own per row, and
# paragraphs that each sit in a group. NULL where the package is missing.
rtf_package_bytes <- function(rows = 6L) {
  if (!requireNamespace("rtf", quietly = TRUE)) {
    return(NULL)
  }
  path <- tempfile(fileext = ".rtf")
  on.exit(unlink(path))
  doc <- rtf::RTF(path, width = 11, height = 8.5, font.size = 9)
  rtf::addHeader(doc, title = "Adverse events", subtitle = "Safety population")
  rtf::addTable(doc, data.frame(Severity = sprintf("Grade %d", seq_len(rows)), Placebo = as.character(seq_len(rows))))
  rtf::addParagraph(doc, "Source: ADAE.")
  rtf::addParagraph(doc, "Severity as reported.")
  rtf::done(doc)
  readBin(path, "raw", file.size(path))
}

# pandoc, from Markdown with paragraphs and a table: a group per paragraph,
# per row and per cell, each group's '}' at the end of its line. NULL where
# pandoc is missing.
pandoc_bytes <- function() {
  if (!nzchar(Sys.which("pandoc"))) {
    return(NULL)
  }
  markdown <- tempfile(fileext = ".md")
  out <- tempfile(fileext = ".rtf")
  on.exit(unlink(c(markdown, out)))
  writeLines(c("# Table 14.3.1 Adverse events", "", "Safety population, *all* subjects.", "",
               "| Organ class | Placebo | Active |", "|---|---|---|",
               sprintf("| Class %d | %d (%d.0) | %d (%d.0) |", 1:6, 1:6, 1:6, 2:7, 2:7), "",
               "Source: ADAE.", "", "Severity as **reported**.", "", "Listing of all events."), markdown)
  system2("pandoc", c("-s", "-t", "rtf", shQuote(markdown), "-o", shQuote(out)))
  readBin(out, "raw", file.size(out))
}

# A word processor's shape: a font table, a style sheet, paragraphs of runs
# that each sit in a group, table rows with no group of their own, and the
# last paragraph ended as `\par }`.
processor_bytes <- function(rows = 5L, eol = "\n") {
  row <- paste0("\\trowd\\trql\\trleft-108\\clbrdrt\\brdrs\\brdrw10\\cellx4819\\clbrdrt\\brdrs\\brdrw10\\cellx9638",
                "\\pgndec\\pard\\plain \\s20\\intbl\\ql{\\rtlch \\ltrch\\loch", eol, "Class %d}\\cell\\pard\\plain ",
                "\\s20\\intbl\\qr{\\rtlch \\ltrch\\loch", eol, "%d}\\cell\\row\\pard")
  paragraph <- c("\\pard\\plain \\s0\\ql{\\rtlch \\ltrch\\loch", "%s}", "\\par ")
  lines <- c("{\\rtf1\\ansi\\deff3\\adeflang1025",
             paste0("{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}",
                    "{\\f1\\froman\\fprq2\\fcharset2 Symbol;}",
                    "{\\f2\\fswiss\\fprq2\\fcharset0 Arial;}{\\f3\\froman\\fprq2\\fcharset0 Liberation Serif;}}"),
             "{\\colortbl;\\red0\\green0\\blue0;\\red128\\green128\\blue128;}",
             "{\\stylesheet{\\s0\\snext0\\loch\\f3\\fs24 Normal;}",
             "{\\s20\\sbasedon0\\snext20\\loch\\f3\\fs24 Table;}",
             "}\\paperh16838\\paperw11906\\margl1134\\margr1134\\sectd\\sbknone",
             sprintf(paragraph, "Table 14.3.1 Adverse events"), sprintf(paragraph, "Safety population"),
             sprintf(row, seq_len(rows), seq_len(rows)),
             sprintf(paragraph, "Source: ADAE."), sprintf(paragraph, "Severity as reported."),
             sprintf(paragraph, "Listing of all events."))
  lines[length(lines)] <- "\\par }"
  charToRaw(paste0(paste(lines, collapse = eol), eol))
}

# A writer that wraps each cell's text in a group, a row a line (`eol`
# between rows, "" for a file on one line).
cell_group_bytes <- function(rows = 6L, eol = "\n") {
  cells <- sprintf("{\\trowd\\cellx2000\\cellx4000 {Class %d}\\cell {%d (2.%d)}\\cell\\row}", seq_len(rows),
                   seq_len(rows), seq_len(rows))
  lines <- c("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}", "{\\pard\\b Table 2\\par}", cells,
             "{\\pard Source: ADSL.\\par}", "{\\pard Severity as reported.\\par}", "}")
  charToRaw(paste0(paste(lines, collapse = eol), "\n"))
}
