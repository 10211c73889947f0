# Tables in the shapes that RTF writers give them.

# The rtf package: groups begin with control words, text goes in as given.
rtf_package_table <- function(title = "Adverse events", cell = "3 (2.1%)", footnote = "Source: ADAE.",
                              env = parent.frame()) {
  testthat::skip_if_not_installed("rtf")
  path <- withr::local_tempfile(fileext = ".rtf", .local_envir = env)
  doc <- rtf::RTF(path, width = 11, height = 8.5, font.size = 9)
  rtf::addHeader(doc, title = title, subtitle = "Safety population")
  rtf::addTable(doc, data.frame(Severity = c("Mild", cell), Placebo = c("3", "4")))
  rtf::addParagraph(doc, footnote)
  rtf::done(doc)
  path
}

# Writes the pieces of `text` (character and raw, joined) to a temporary
# file removed when `env` ends.
write_rtf <- function(text, env) {
  path <- withr::local_tempfile(fileext = ".rtf", .local_envir = env)
  writeBin(unlist(lapply(text, function(piece) if (is.raw(piece)) piece else charToRaw(piece))), path)
  path
}

# A writer that wraps the text of every cell in a group of its own.
wrapped_cells <- function(cell, env = parent.frame()) {
  write_rtf(list("{\\rtf1\\ansi\\ansicpg1252\\deff0\n{\\fonttbl{\\f0\\fswiss Arial;}}\n",
                 "{\\pard\\b Table 2\\b0\\par}\n{\\trowd\\cellx2000\\cellx4000 {Placebo}\\cell {", cell,
                 "}\\cell\\row}\n{\\pard Source: ADSL.\\par}\n}\n"), env)
}
# A writer that escapes braces and backslashes, as `\{`, `\}` and `\\`, and
# passes other bytes on; with `all`, bytes from 0x80 up as \uN? too.
escaped_text <- function(text, all = FALSE, env = parent.frame()) {
  text <- gsub("([{}\\\\])", "\\\\\\1", text)
  if (all) {
    codes <- utf8ToInt(enc2utf8(text))
    text <- paste(ifelse(codes > 127, sprintf("\\u%d?", codes), vapply(codes, intToUtf8, "")), collapse = "")
  }
  write_rtf(list("{\\rtf1\\ansi\n{\\fonttbl{\\f0 Arial;}}\n{\\pard\\plain\\f0\\fs20 ", enc2utf8(text),
                 "\\par}\n}\n"), env)
}

# A file that passes with one warning, one clean and one that fails.
local_three <- function(env = parent.frame()) {
  c(took = write_rtf(list("{\\rtf1\\ansi\n{\\pard\\b Demographics\\\\b0\\par}\n{\\pard\\b x\\b0\\par}\n}\n"), env),
    clean = write_rtf(list("{\\rtf1 {\\pard x\\par}}\n"), env),
    failing = write_rtf(list("{\\rtf1 {\\pard x\\par}}}\n"), env))
}
