# flextable: the table with its titles as caption and header lines above
# it and its footnotes as footer lines.
writer("flextable", "flextable", function(doc, path) {
  table <- flextable::flextable(doc$data)
  table <- flextable::add_header_lines(table, rev(doc$titles))
  table <- flextable::add_footer_lines(table, doc$footnotes)
  flextable::save_as_rtf(table, path = path)
})
