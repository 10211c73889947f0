# reporter: a table with its titles and footnotes in a report.
writer("reporter", "reporter", function(doc, path) {
  table <- reporter::create_table(doc$data)
  table <- do.call(reporter::titles, c(list(table), as.list(doc$titles)))
  table <- do.call(reporter::footnotes, c(list(table), as.list(doc$footnotes)))
  report <- reporter::add_content(reporter::create_report(path, output_type = "RTF", orientation = "landscape"),
                                  table)
  reporter::write_report(report)
})
