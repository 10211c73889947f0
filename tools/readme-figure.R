# The picture in the README: the demographics table of the vignette, written
# with the rtf package, after a script took the '}' that closes its
# subtitle's paragraph. Run from the package's folder against the package
# installed in the library that R_LIBS names:
#   R_LIBS=.lib Rscript tools/readme-figure.R
library(quillmark)
dir <- tempfile("readme-")
dir.create(dir)
path <- file.path(dir, "t_14_1_01.rtf")
doc <- rtf::RTF(path, width = 11, height = 8.5, font.size = 9)
rtf::addHeader(doc, title = "Table 14.1.1 Demographics", subtitle = "Safety population")
rtf::addTable(doc, data.frame(
  Characteristic = c("Age, mean (SD)", "Female, n (%)", "White, n (%)"),
  Placebo = c("54.2 (8.1)", "23 (46.0)", "41 (82.0)"),
  Active = c("55.0 (7.9)", "25 (50.0)", "43 (86.0)")
))
rtf::addParagraph(doc, "Source: ADSL.")
rtf::done(doc)
text <- readLines(path)
writeLines(sub("Safety population\\line\\par}", "Safety population\\line\\par", text, fixed = TRUE), path)
grDevices::png("man/figures/README-picture.png", width = 7, height = 4.2, units = "in", res = 96)
plot(rtf_bracket_findings(path))
invisible(grDevices::dev.off())
unlink(dir, recursive = TRUE)
