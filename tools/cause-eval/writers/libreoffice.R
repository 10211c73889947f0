# LibreOffice, headless, from .docx and .odt (that pandoc makes from the
# Markdown source) and from .html: all files of a writer in one run.
soffice_convert <- function(inputs, to, outdir, filter = NULL) {
  dir.create(outdir, recursive = TRUE, showWarnings = FALSE)
  profile <- paste0("-env:UserInstallation=file://", file.path(normalizePath(outdir), ".profile"))
  # R's own LD_LIBRARY_PATH keeps soffice from finding its libraries.
  target <- if (is.null(filter)) to else paste0(to, ":", filter)
  status <- system2("env", c("-u", "LD_LIBRARY_PATH", "soffice", profile, "--headless", "--convert-to", shQuote(target),
                             "--outdir", shQuote(outdir), shQuote(inputs)), stdout = FALSE, stderr = FALSE)
  if (status != 0) stop("soffice failed")
}
libreoffice_from <- function(from) {
  function(docs, paths) {
    inputs <- sub("[.]rtf$", paste0(".", from), paths)
    for (i in seq_along(docs)) {
      if (from == "html") {
        writeLines(enc2utf8(html_source(docs[[i]])), inputs[i], useBytes = TRUE)
      } else {
        md <- sub("[.]rtf$", ".md", paths[i])
        writeLines(enc2utf8(markdown_source(docs[[i]])), md, useBytes = TRUE)
        if (system2("pandoc", c("-f", "markdown", shQuote(md), "-o", shQuote(inputs[i])), stdout = FALSE,
                    stderr = FALSE) != 0) stop("pandoc failed on ", md)
      }
    }
    soffice_convert(inputs, "rtf", dirname(paths[1]), if (from == "html") "Rich Text Format")
  }
}
if (nzchar(Sys.which("soffice")) && nzchar(Sys.which("pandoc"))) {
  writer("LibreOffice (.docx)", "LibreOffice", batch = libreoffice_from("docx"))
  writer("LibreOffice (.odt)", "LibreOffice", batch = libreoffice_from("odt"))
  writer("LibreOffice (.html)", "LibreOffice", batch = libreoffice_from("html"))
}
