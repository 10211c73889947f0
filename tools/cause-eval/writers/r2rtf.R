# r2rtf: a table of text, its titles, its column header and its footnotes.
writer("r2rtf", "r2rtf", function(doc, path) {
  header <- paste(gsub("|", "/", names(doc$data), fixed = TRUE), collapse = " | ")
  width <- rep(1, ncol(doc$data))
  width[1] <- 3
  encoded <- r2rtf::rtf_encode(
    r2rtf::rtf_footnote(
      r2rtf::rtf_body(r2rtf::rtf_colheader(r2rtf::rtf_title(doc$data, doc$titles[1], doc$titles[-1]),
                                           header, col_rel_width = width),
                      col_rel_width = width),
      doc$footnotes)
  )
  r2rtf::write_rtf(encoded, path)
})
