# gt: the table with its titles as header and its footnotes as source notes.
writer("gt", "gt", function(doc, path) {
  table <- gt::tab_header(gt::gt(doc$data), title = doc$titles[1], subtitle = paste(doc$titles[-1], collapse = " "))
  for (footnote in doc$footnotes) table <- gt::tab_source_note(table, footnote)
  gt::gtsave(table, path)
})
