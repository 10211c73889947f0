# pandoc, from Markdown and from HTML: titles and footnotes as paragraphs,
# the data as a table. The sources are kept beside the files, and
# LibreOffice's files are made from the same sources.
md_escape <- function(x) gsub("([][\\\\`*_{}()#+.!<>|$~^&@:;'\"=-])", "\\\\\\1", x, perl = TRUE)
html_escape <- function(x) {
  gsub(">", "&gt;", gsub("<", "&lt;", gsub("&", "&amp;", x, fixed = TRUE), fixed = TRUE), fixed = TRUE)
}
markdown_source <- function(doc) {
  row <- function(cells) paste0("| ", paste(md_escape(cells), collapse = " | "), " |")
  c(paste0("**", md_escape(doc$titles), "**", "\n"), "",
    row(names(doc$data)), paste0("|", strrep("---|", ncol(doc$data))),
    apply(doc$data, 1, row), "", paste0(md_escape(doc$footnotes), "\n"))
}
html_source <- function(doc) {
  cells <- function(texts, tag) {
    paste0("<tr>", paste0("<", tag, ">", html_escape(texts), "</", tag, ">", collapse = ""), "</tr>")
  }
  c("<!DOCTYPE html>", "<html><head><meta charset=\"utf-8\"><title>Output</title></head><body>",
    paste0("<p><b>", html_escape(doc$titles), "</b></p>"),
    "<table>", cells(names(doc$data), "th"), apply(doc$data, 1, cells, tag = "td"), "</table>",
    paste0("<p>", html_escape(doc$footnotes), "</p>"), "</body></html>")
}
pandoc_from <- function(from, source) {
  function(doc, path) {
    input <- sub("[.]rtf$", paste0(".", from), path)
    writeLines(enc2utf8(source(doc)), input, useBytes = TRUE)
    status <- system2("pandoc", c("-s", "-f", if (from == "md") "markdown" else "html", "-t", "rtf",
                                  "--metadata", "title=Output", shQuote(input), "-o", shQuote(path)),
                      stdout = FALSE, stderr = FALSE)
    if (status != 0) stop("pandoc failed on ", input)
  }
}
if (nzchar(Sys.which("pandoc"))) {
  writer("pandoc (Markdown)", "pandoc", pandoc_from("md", markdown_source))
  writer("pandoc (HTML)", "pandoc", pandoc_from("html", html_source))
}
