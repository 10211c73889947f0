# Checks that every link and source between the pages of a built site
# resolves to a file of the site, and every in-page anchor to an id on the
# page it names. Links that leave the site are not followed.
args <- commandArgs(trailingOnly = TRUE)
site <- normalizePath(args[[1]], mustWork = TRUE)
pages <- list.files(site, pattern = "\\.html$", recursive = TRUE, full.names = TRUE)
ids_of <- new.env()
page_ids <- function(page) {
  if (is.null(ids_of[[page]])) {
    html <- xml2::read_html(page)
    ids_of[[page]] <- xml2::xml_attr(xml2::xml_find_all(html, "//*[@id]"), "id")
  }
  ids_of[[page]]
}
broken <- character()
checked <- 0L
for (page in pages) {
  html <- xml2::read_html(page)
  targets <- c(xml2::xml_attr(xml2::xml_find_all(html, "//a[@href]"), "href"),
               xml2::xml_attr(xml2::xml_find_all(html, "//link[@href]"), "href"),
               xml2::xml_attr(xml2::xml_find_all(html, "//script[@src]"), "src"),
               xml2::xml_attr(xml2::xml_find_all(html, "//img[@src]"), "src"))
  local <- targets[!grepl("^([a-z][a-z0-9+.-]*:|//)", targets, ignore.case = TRUE)]
  for (target in unique(local)) {
    checked <- checked + 1L
    file_part <- sub("[?#].*$", "", target)
    anchor <- if (grepl("#", target, fixed = TRUE)) sub("^[^#]*#", "", target) else ""
    file <- if (file_part == "") page else file.path(dirname(page), utils::URLdecode(file_part))
    if (dir.exists(file)) file <- file.path(file, "index.html")
    if (!file.exists(file)) {
      broken <- c(broken, sprintf("%s: %s (no such file)", sub(site, "", page, fixed = TRUE), target))
    } else if (nzchar(anchor) && grepl("\\.html$", file) && !(utils::URLdecode(anchor) %in% page_ids(file))) {
      broken <- c(broken, sprintf("%s: %s (no such anchor)", sub(site, "", page, fixed = TRUE), target))
    }
  }
}
if (length(broken) > 0L) {
  cat(broken, sep = "\n")
  stop(length(broken), " of ", checked, " links in the site do not resolve.", call. = FALSE)
}
cat(sprintf("site links: %d local links in %d pages, all resolve\n", checked, length(pages)))
