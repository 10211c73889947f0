# The printed figures: "k/n" cells, a row per writer and a total per half.
ratio <- function(k, n) if (n == 0) "-" else sprintf("%d/%d", k, n)
percent <- function(k, n) if (n == 0) "-" else sprintf("%d/%d %.0f%%", k, n, 100 * k / n)
print_rows <- function(rows, widths) {
  for (row in rows) cat(paste(sprintf("%-*s", widths, row), collapse = " "), "\n", sep = "")
}

fault_columns <- c("{ lost", "} lost", "{ doubled", "} doubled", "typed {", "typed }", "typed \\")
fault_cells <- function(rows, cell = ratio) {
  right <- vapply(fault_columns, function(kind) {
    of <- rows[rows$kind == kind & rows$status != 0, ]
    cell(sum(of$right), nrow(of))
  }, "")
  cuts <- rows[rows$kind == "cut", ]
  whole <- rows[rows$kind != "cut" & rows$status != 0, ]
  c(right, cell(sum(cuts$said_cut), nrow(cuts)), ratio(sum(whole$said_cut), nrow(whole)))
}
report_faults <- function(faults, halves, writers) {
  cat("\nThe likely cause within 16 bytes of the fault, of the files that fail; \"cut short\" said of cut copies,",
      "\nand of whole faulty files (should be none). Variants pooled per writer: as written, one line, CR LF.\n")
  header <- c("writer", fault_columns, "cut: said", "whole: said")
  widths <- c(22, rep(9, length(fault_columns)), 11, 11)
  for (half in names(halves)) {
    cat(sprintf("\n%s half\n", half))
    print_rows(list(header), widths)
    members <- intersect(halves[[half]], writers)
    rows <- lapply(members, function(name) c(name, fault_cells(faults[faults$writer == name, ])))
    print_rows(rows, widths)
    mine <- faults[faults$writer %in% members, ]
    totals <- lapply(c("as written", "one line", "CR LF"), function(variant) {
      c(paste("total,", variant), fault_cells(mine[mine$variant == variant, ]))
    })
    totals <- c(totals, list(c("total, head", fault_cells(mine[mine$head, ])),
                             c("total, after the head", fault_cells(mine[!mine$head, ]))))
    print_rows(c(totals, list(c("total", fault_cells(mine)))), widths)
    cat("total, in percent:\n")
    print_rows(list(c("", fault_cells(mine, percent))), c(1, rep(15, length(fault_columns) + 2L)))
  }
}

typed_kinds <- unique(typed_cases$kind)
report_typed <- function(typed, halves, writers, backslashes, backslash_shown) {
  base <- typed[typed$case == 0L, ]
  typed$base_warnings <- base$warnings[match(typed$writer, base$writer)]
  cases <- typed[typed$case > 0L, ]
  cases$damaged <- !cases$as_typed
  cases$warned <- cases$status == 0 & cases$warnings > cases$base_warnings
  # A backslash typed at a random place: damaged where the reader's text
  # is not the clean table's with one more character.
  base_shown <- setNames(base$shown, base$writer)
  random <- data.frame(writer = vapply(backslashes, `[[`, "", "writer"),
                       warned = vapply(backslashes, `[[`, NA, "warned"), stringsAsFactors = FALSE)
  random$damaged <- if (nrow(random) == 0L) logical() else
    nchar(squeeze(backslash_shown), "bytes") != nchar(squeeze(base_shown[random$writer]), "bytes") + 1L
  cat("\nTyped texts: warned of damaged (a reader shows otherwise), + warned of texts shown as typed.",
      "\nA writer that refused a text, or whose file of it does not balance, is counted apart below.\n")
  kinds <- c(typed_kinds, "typed \\ at random")
  header <- c("writer", kinds)
  widths <- c(21, rep(12, length(kinds)))
  cell <- function(rows, as_percent = FALSE) {
    rows <- rows[!is.na(rows$damaged), ]
    due <- rows[rows$damaged, ]
    extra <- sum(rows$warned & !rows$damaged)
    paste0(if (as_percent) percent(sum(due$warned), nrow(due)) else ratio(sum(due$warned), nrow(due)),
           if (extra > 0) sprintf(" +%d", extra) else "")
  }
  cells <- function(name_rows, random_rows, as_percent = FALSE) {
    c(vapply(typed_kinds, function(kind) cell(name_rows[name_rows$kind == kind & name_rows$status == 0, ], as_percent),
             ""), cell(random_rows, as_percent))
  }
  for (half in names(halves)) {
    cat(sprintf("\n%s half\n", half))
    print_rows(list(header), widths)
    members <- intersect(halves[[half]], writers)
    print_rows(lapply(members, function(name) {
      c(name, cells(cases[cases$writer == name, ], random[random$writer == name, ]))
    }), widths)
    print_rows(list(c("total", cells(cases[cases$writer %in% members, ], random[random$writer %in% members, ]))),
               widths)
  }
  cat("\nTyped texts that a reader shows otherwise (damaged), of the files each writer made:\n")
  for (name in writers) {
    mine <- cases[cases$writer == name, ]
    cat(sprintf("  %-20s %d of %d damaged; %d files fail the check; refused: %d\n", name,
                sum(mine$damaged, na.rm = TRUE), nrow(mine), sum(mine$status != 0), nrow(typed_cases) - nrow(mine)))
  }
  clean <- typed[typed$status == 0 & (typed$case <= 0L | typed$as_typed %in% TRUE) & typed$warnings > 0, ]
  cat(sprintf("\nWarnings on clean files (balanced, every typed text shown as typed): %d files\n", nrow(clean)))
  for (i in seq_len(nrow(clean))) {
    cat(sprintf("  %s, %s (%s): %d warnings; first: %s\n", clean$writer[i], basename(clean$path[i]), clean$kind[i],
                clean$warnings[i], clean$warning[i]))
  }
  clean_files <- sum(typed$status == 0 & (typed$case <= 0L | typed$as_typed %in% TRUE))
  cat(sprintf("  of %d clean files\n", clean_files))
}

# The shapes of earlier counts: a writer that wraps each cell's text in a
# group, a word processor's shape, and pandoc's documents beside this script.
hand_made_shapes <- function(here, work) {
  shapes <- list()
  cells <- c("Mild headache", "Moderate nausea", "Severe rash today", "None at all")
  rows <- sprintf("{\\trowd\\cellx2000\\cellx4000 {Placebo}\\cell {%s}\\cell\\row}", cells)
  shapes$`cell groups` <- file.path(work, "cell-groups.rtf")
  writeLines(c("{\\rtf1\\ansi\\deff0", "{\\fonttbl{\\f0\\fswiss Arial;}}", "{\\pard\\b Table 2\\par}", rows,
               "{\\pard Source: ADSL listing.\\par}", "}"), shapes$`cell groups`)
  processor_rows <- sprintf(paste0("\\trowd\\trql\\trleft-108\\ltrrow\\trpaddft3\\trpaddt0\\clbrdrt\\brdrs",
                                   "\\brdrw10\\cellx4819\\clbrdrt\\brdrs\\brdrw10\\cellx9638\\pgndec\\pard\\plain ",
                                   "\\s20\\intbl\\ql{\\rtlch \\ltrch\\loch\n%s}\\cell\\pard\\plain \\s20\\intbl",
                                   "\\qr{\\rtlch \\ltrch\\loch\n%s}\\cell\\row\\pard"),
                            c("Infections", "Nervous system disorders", "Skin disorders", "Total"),
                            c("3", "5", "2", "10"))
  shapes$`word processor` <- file.path(work, "processor.rtf")
  writeLines(c("{\\rtf1\\ansi\\deff3\\adeflang1025",
               paste0("{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f1\\froman\\fprq2\\fcharset2",
                      " Symbol;}{\\f2\\fswiss\\fprq2\\fcharset0 Arial;}{\\f3\\froman\\fprq2\\fcharset0 Liberation",
                      " Serif;}}"),
               "{\\colortbl;\\red0\\green0\\blue0;\\red128\\green128\\blue128;}",
               "{\\stylesheet{\\s0\\snext0\\loch\\f3\\fs24\\lang1033 Normal;}",
               "{\\s15\\sbasedon0\\snext16\\sb240\\sa120\\keepn\\loch\\f2\\fs28 Heading;}",
               "{\\s20\\sbasedon0\\snext20\\loch\\f3\\fs24 Table Contents;}",
               "}{\\info{\\creatim\\yr2026\\mo12\\dy23\\hr9\\min0}}\\deftab709",
               "\\paperh16838\\paperw11906\\margl1134\\margr1134\\margt1134\\margb1134\\sectd\\sbknone",
               "\\pgndec\\pard\\plain \\s15\\ql{\\rtlch \\ltrch\\loch", "Table 14.3.1 Adverse events}",
               "\\par \\pard\\plain \\s0\\ql{\\rtlch \\ltrch\\loch", "Safety population}", "\\par ", processor_rows,
               "\\pard\\plain \\s0\\ql{\\rtlch \\ltrch\\loch", "Source: ADAE.}", "\\par }"), shapes$`word processor`)
  if (nzchar(Sys.which("pandoc"))) {
    for (doc in c("doc", "doc2")) {
      out <- file.path(work, paste0(doc, ".rtf"))
      system2("pandoc", c("-s", "-t", "rtf", shQuote(file.path(here, paste0(doc, ".md"))), "-o", shQuote(out)))
      shapes[[paste0("pandoc ", doc, ".md")]] <- out
    }
  }
  shapes
}
report_shapes <- function(results) {
  cat("\nHand-made shapes of earlier counts (in neither half):\n")
  header <- c("shape", fault_columns, "cut: said", "whole: said")
  widths <- c(21, rep(9, length(fault_columns)), 11, 11)
  print_rows(list(header), widths)
  print_rows(lapply(unique(results$writer), function(name) c(name, fault_cells(results[results$writer == name, ]))),
             widths)
  print_rows(list(c("total", fault_cells(results))), widths)
}

# How each writer puts what was typed in its file: a backslash, a brace
# and a character beyond ASCII, read from its files of typed texts.
report_escapes <- function(typed, writers) {
  form <- function(text, ...) {
    forms <- c(...)
    list(text = text, forms = setNames(unname(forms), names(forms)))
  }
  forms <- list(
    backslash = form("Source: C:\\data", "\\\\" = "C:\\\\data", "\\'5c" = "C:\\'5cdata", as_typed = "C:\\data"),
    brace = form("Grades {1, 2} only", "\\{" = "Grades \\{1", "\\'7b" = "Grades \\'7b1", as_typed = "Grades {1"),
    "non-ASCII" = form("Temp\u00e9rature", "\\uN" = "Temp\\u233", "\\uc1\\uN" = "Temp\\uc1\\u233",
                       "\\'xx" = "Temp\\'e9", "UTF-8" = "Temp\u00e9rature")
  )
  cat("\nHow each writer writes what was typed (as_typed: not escaped):\n")
  print_rows(list(c("writer", names(forms))), c(21, 12, 12, 12))
  for (name in writers) {
    mine <- typed[typed$writer == name & typed$case > 0L, ]
    cells <- vapply(forms, function(form) {
      path <- mine$path[startsWith(mine$text, form$text)][1]
      if (is.na(path)) return("refused")
      bytes <- readBin(path, "raw", file.size(path))
      hit <- vapply(form$forms, function(f) length(grepRaw(enc2utf8(f), bytes, fixed = TRUE)) > 0L, NA)
      if (any(hit)) names(form$forms)[which(hit)[1]] else "other"
    }, "")
    print_rows(list(c(name, cells)), c(21, 12, 12, 12))
  }
}
