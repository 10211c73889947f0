# huxtable, and pharmaRTF and tidytlg that write through it.
writer("huxtable", "huxtable", function(doc, path) {
  table <- huxtable::as_hux(doc$data, add_colnames = TRUE)
  huxtable::caption(table) <- paste(doc$titles, collapse = " ")
  for (footnote in doc$footnotes) table <- huxtable::add_footnote(table, footnote)
  huxtable::quick_rtf(table, file = path, open = FALSE)
})
writer("pharmaRTF", "huxtable", function(doc, path) {
  table <- huxtable::as_hux(doc$data, add_colnames = TRUE)
  lines <- function(texts) lapply(seq_along(texts), function(i) pharmaRTF::hf_line(texts[[i]], align = "center"))
  out <- pharmaRTF::rtf_doc(table, titles = lines(doc$titles), footnotes = lines(doc$footnotes))
  pharmaRTF::write_rtf(out, file = path)
})
writer("tidytlg", "huxtable", function(doc, path) {
  data <- doc$data
  names(data) <- c("label", sprintf("col%d", seq_len(ncol(data) - 1L)))
  header <- paste(names(doc$data), collapse = "|")
  tidytlg::gentlg(huxme = data, tlf = "Table", format = "rtf", opath = dirname(path),
                  file = sub("[.]rtf$", "", basename(path)), orientation = "landscape",
                  title = paste(doc$titles, collapse = " "), footers = doc$footnotes,
                  colheader = strsplit(header, "|", fixed = TRUE)[[1]])
})
