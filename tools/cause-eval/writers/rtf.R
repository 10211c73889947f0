# The rtf package: a header of titles, the table and a paragraph of footnotes.
writer("rtf", "rtf", function(doc, path) {
  out <- rtf::RTF(path, width = 11, height = 8.5, font.size = 9)
  rtf::addHeader(out, title = doc$titles[1], subtitle = paste(doc$titles[-1], collapse = " "))
  rtf::addTable(out, doc$data)
  for (footnote in doc$footnotes) rtf::addParagraph(out, footnote)
  rtf::done(out)
})
