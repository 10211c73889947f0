# rtables and rlistings, whose files formatters writes: a table made from
# the data frame, and a listing keyed by its first column.
writer("rtables", "formatters", function(doc, path) {
  table <- rtables::df_to_tt(doc$data)
  formatters::main_title(table) <- doc$titles[1]
  formatters::subtitles(table) <- doc$titles[-1]
  formatters::main_footer(table) <- doc$footnotes
  formatters::export_as_rtf(table, file = path, landscape = TRUE)
})
writer("rlistings", "formatters", function(doc, path) {
  listing <- rlistings::as_listing(doc$data, key_cols = names(doc$data)[1], main_title = doc$titles[1],
                                   subtitles = doc$titles[-1], main_footer = doc$footnotes)
  formatters::export_as_rtf(listing, file = path, landscape = TRUE)
})
