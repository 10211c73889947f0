# How often the likely cause stands on the byte that broke a file: tables
# written by the rtf package with a brace typed into each of their texts,
# braces put into words of the text of documents that pandoc wrote (from
# the Markdown files beside this script), of an rtf package table and of a
# writer that wraps each cell's text in a group; one brace of each writer's
# own markup (of those files and of a shape a word processor writes)
# deleted or doubled, as a hand edit or a script that patches outputs does;
# and copies of those files cut short at random places, which must be said
# to end early and never blamed on a brace. Prints the counts; never fails
# on them.
#
#   Rscript tools/cause-eval/cause-eval.R [N]   (N braces per file and kind)
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) > 0) as.integer(args[[1]]) else 150L
library(quillmark)
here <- "tools/cause-eval"
work <- tempfile("cause-eval-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

line_column <- function(bytes, at) {
  feeds <- which(bytes[seq_len(at - 1L)] == as.raw(10L))
  c(length(feeds) + 1, at - if (length(feeds) > 0L) feeds[length(feeds)] else 0L)
}
# "byte", "line" or "miss" for a faulty file whose fault stands at `at`.
judge <- function(bytes, at) {
  path <- tempfile(tmpdir = work, fileext = ".rtf")
  writeBin(bytes, path)
  findings <- rtf_bracket_findings(path)
  want <- line_column(bytes, at)
  if (identical(c(findings$cause_line, findings$cause_column), want)) "byte"
  else if (identical(findings$cause_line, want[1])) "line" else "miss"
}
tally <- function(results) table(factor(results, c("byte", "line", "miss")))

writers <- list()
if (requireNamespace("rtf", quietly = TRUE)) {
  rtf_table <- function(path, texts) {
    doc <- rtf::RTF(path, width = 11, height = 8.5, font.size = 9)
    rtf::addHeader(doc, title = texts[[1]], subtitle = texts[[2]])
    rtf::addTable(doc, data.frame(A = c(texts[[3]], texts[[4]]), B = c(texts[[5]], texts[[6]])))
    rtf::addParagraph(doc, texts[[7]])
    rtf::done(doc)
  }
  # A brace typed at the start, in the middle and at the end of each text.
  fielded <- character()
  for (brace in c("{", "}")) for (field in 1:7) for (where in c("start", "mid", "end")) {
    text <- switch(where, start = paste0(brace, "Zq words"), mid = paste0("Zq", brace, "xy words"),
                   end = paste0("Zq words", brace))
    texts <- as.list(rep("ok", 7))
    texts[[field]] <- text
    path <- file.path(work, "fielded.rtf")
    rtf_table(path, texts)
    bytes <- readBin(path, "raw", file.size(path))
    fault <- grepRaw(text, bytes, fixed = TRUE) + regexpr(brace, text, fixed = TRUE) - 1L
    fielded <- c(fielded, judge(bytes, fault))
  }
  cat("rtf package, a brace typed into each of 7 texts at 3 places:\n")
  print(tally(fielded))
  rtf_table(file.path(work, "rtf-package.rtf"), list("Table 14.3.1 Adverse events", "Safety population",
                                                       "Infections", "3 (6.0)", "Nervous system", "5 (10.0)",
                                                       "Source: ADAE."))
  writers$`rtf package` <- file.path(work, "rtf-package.rtf")
}
if (nzchar(Sys.which("pandoc"))) {
  for (doc in c("doc", "doc2")) {
    out <- file.path(work, paste0(doc, ".rtf"))
    system2("pandoc", c("-s", "-t", "rtf", shQuote(file.path(here, paste0(doc, ".md"))), "-o", shQuote(out)))
    writers[[paste("pandoc", doc)]] <- out
  }
}
cells <- c("Mild headache", "Moderate nausea", "Severe rash today", "None at all")
rows <- sprintf("{\\trowd\\cellx2000\\cellx4000 {Placebo}\\cell {%s}\\cell\\row}", cells)
writeLines(c("{\\rtf1\\ansi\\deff0", "{\\fonttbl{\\f0\\fswiss Arial;}}", "{\\pard\\b Table 2\\par}", rows,
             "{\\pard Source: ADSL listing.\\par}", "}"), file.path(work, "cell-groups.rtf"))
writers$`cell groups` <- file.path(work, "cell-groups.rtf")

# A word processor's shape: a font table, a style sheet, paragraphs of
# runs that each sit in a group, a table of rows with no group of their own.
processor_rows <- sprintf(paste0("\\trowd\\trql\\trleft-108\\ltrrow\\trpaddft3\\trpaddt0\\clbrdrt\\brdrs",
                                 "\\brdrw10\\cellx4819\\clbrdrt\\brdrs\\brdrw10\\cellx9638\\pgndec\\pard\\plain ",
                                 "\\s20\\intbl\\ql{\\rtlch \\ltrch\\loch\n%s}\\cell\\pard\\plain \\s20\\intbl",
                                 "\\qr{\\rtlch \\ltrch\\loch\n%s}\\cell\\row\\pard"),
                          c("Infections", "Nervous system disorders", "Skin disorders", "Total"), c("3", "5", "2", "10"))
writeLines(c("{\\rtf1\\ansi\\deff3\\adeflang1025",
             paste0("{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f1\\froman\\fprq2\\fcharset2 Symbol;}",
                    "{\\f2\\fswiss\\fprq2\\fcharset0 Arial;}{\\f3\\froman\\fprq2\\fcharset0 Liberation Serif;}}"),
             "{\\colortbl;\\red0\\green0\\blue0;\\red128\\green128\\blue128;}",
             "{\\stylesheet{\\s0\\snext0\\loch\\f3\\fs24\\lang1033 Normal;}",
             "{\\s15\\sbasedon0\\snext16\\sb240\\sa120\\keepn\\loch\\f2\\fs28 Heading;}",
             "{\\s20\\sbasedon0\\snext20\\loch\\f3\\fs24 Table Contents;}",
             "}{\\info{\\creatim\\yr2026\\mo12\\dy23\\hr9\\min0}}\\deftab709",
             "\\paperh16838\\paperw11906\\margl1134\\margr1134\\margt1134\\margb1134\\sectd\\sbknone",
             "\\pgndec\\pard\\plain \\s15\\ql{\\rtlch \\ltrch\\loch",
             "Table 14.3.1 Adverse events}",
             "\\par \\pard\\plain \\s0\\ql{\\rtlch \\ltrch\\loch",
             "Safety population}",
             "\\par ", processor_rows,
             "\\pard\\plain \\s0\\ql{\\rtlch \\ltrch\\loch",
             "Source: ADAE.}",
             "\\par }"), file.path(work, "processor.rtf"))
writers$`word processor` <- file.path(work, "processor.rtf")

# The place in `bytes` of line and column, NA where they are.
offset_of <- function(bytes, line, column) {
  if (is.na(line)) return(NA_real_)
  starts <- c(1L, which(bytes == as.raw(10L)) + 1L)
  starts[line] + column - 1
}
# "byte", "16 bytes", "line" or "miss" for a faulty file whose fault stands
# at any of `places` (a brace lost from a run of equal braces, or doubled in
# one, gives the same bytes wherever in the run it was).
judge_places <- function(bytes, places) {
  path <- tempfile(tmpdir = work, fileext = ".rtf")
  writeBin(bytes, path)
  findings <- rtf_bracket_findings(path)
  at <- offset_of(bytes, findings$cause_line, findings$cause_column)
  want <- line_column(bytes, places[1])
  if (!is.na(at) && at %in% places) "byte"
  else if (!is.na(at) && min(abs(at - places)) <= 16) "16 bytes"
  else if (identical(findings$cause_line, want[1])) "line" else "miss"
}
tally_places <- function(results) table(factor(results, c("byte", "16 bytes", "line", "miss")))
# The places that give the same bytes as a brace lost at `at` (a run of it
# before), or doubled after `at` (the run's braces after its first).
lost_places <- function(bytes, at, brace) {
  run <- 0L
  while (at - run - 1L >= 1L && bytes[at - run - 1L] == brace) run <- run + 1L
  seq.int(at - run, at)
}
doubled_places <- function(bytes, at) {
  to <- at + 1L
  while (to < length(bytes) && bytes[to + 1L] == bytes[at]) to <- to + 1L
  from <- at
  while (from > 1L && bytes[from - 1L] == bytes[at]) from <- from - 1L
  seq.int(from + 1L, to)
}

set.seed(20261223)
for (writer in names(writers)) {
  bytes <- readBin(writers[[writer]], "raw", file.size(writers[[writer]]))
  text <- rawToChar(bytes)
  # Words of the text, not of control words or of the font table.
  words <- gregexpr("(?<![\\\\a-zA-Z])[A-Za-z]{3,}", text, perl = TRUE)[[1]]
  starts <- as.integer(words)
  lengths <- attr(words, "match.length")
  text_words <- vapply(seq_along(starts), function(k) {
    around <- substr(text, max(1L, starts[k] - 60L), starts[k] + lengths[k])
    !grepl("\\\\[a-z]*$", substr(text, max(1L, starts[k] - 40L), starts[k] - 1L)) &&
      !grepl("fonttbl|colortbl|Helvetica|Courier|Arial|Cambria|Symbol", around)
  }, NA)
  starts <- starts[text_words]
  lengths <- lengths[text_words]
  for (brace in c("{", "}")) {
    picks <- sample(seq_along(starts), min(n, length(starts)))
    results <- vapply(picks, function(k) {
      at <- starts[k] + sample(0:lengths[k], 1L)
      judge(c(bytes[seq_len(at - 1L)], charToRaw(brace), bytes[at:length(bytes)]), at)
    }, "")
    cat(sprintf("%s, '%s' put into a word of the text:\n", writer, brace))
    print(tally(results))
  }
  # Cut short: said to end early, never a brace.
  cuts <- sample(10:(length(bytes) - 2L), min(n, length(bytes) - 12L))
  blamed <- vapply(cuts, function(at) {
    path <- tempfile(tmpdir = work, fileext = ".rtf")
    writeBin(bytes[seq_len(at)], path)
    cause <- rtf_bracket_findings(path)$cause
    !is.na(cause) && grepl("^a '", cause)
  }, NA)
  cat(sprintf("%s, %d copies cut short: %d blamed on a brace\n", writer, length(cuts), sum(blamed)))
}

# One brace of the writer's own markup deleted or doubled.
for (writer in names(writers)) {
  bytes <- readBin(writers[[writer]], "raw", file.size(writers[[writer]]))
  escaped <- function(at) at > 1L & bytes[pmax(at - 1L, 1L)] == as.raw(0x5c)
  opens <- which(bytes == as.raw(0x7b))
  opens <- opens[!escaped(opens) & opens > 1L]
  closes <- which(bytes == as.raw(0x7d))
  closes <- closes[!escaped(closes)]
  pick <- function(places) places[sort(sample(length(places), min(n, length(places))))]
  lost_close <- vapply(pick(closes), function(at) {
    faulty <- bytes[-at]
    judge_places(faulty, lost_places(faulty, at, as.raw(0x7d)))
  }, "")
  lost_open <- vapply(pick(opens), function(at) {
    faulty <- bytes[-at]
    judge_places(faulty, lost_places(faulty, at, as.raw(0x7b)))
  }, "")
  doubled <- vapply(pick(closes[closes < length(bytes)]), function(at) {
    faulty <- c(bytes[seq_len(at)], as.raw(0x7d), bytes[(at + 1L):length(bytes)])
    judge_places(faulty, doubled_places(faulty, at))
  }, "")
  for (kind in c("lost_close", "lost_open", "doubled")) {
    cat(sprintf("%s, %s of its markup:\n", writer, c(lost_close = "a '}' deleted", lost_open = "a '{' deleted",
                                                    doubled = "a '}' doubled")[[kind]]))
    print(tally_places(get(kind)))
  }
}
