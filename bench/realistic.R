# Tables as writers write them, for the bench: a header with its font and
# colour tables and a page field, titles, rows of cells with counts, units
# and non-ASCII text escaped as writers escape it, and footnotes with the
# program's name and an escaped path. Sourced by bench.R.

realistic_header <- paste0(
  "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}",
  "{\\f1\\fswiss\\fcharset0 Arial;}{\\f2\\fmodern\\fcharset0 Courier New;}}\n",
  "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green255\\blue255;}\n",
  "\\paperw15840\\paperh12240\\margl1440\\margr1440\\margt1440\\margb1440\\landscape\n",
  "{\\header{\\pard\\qr\\f1\\fs18 Page {\\field{\\*\\fldinst{ PAGE }}{\\fldrslt 1}} of ",
  "{\\field{\\*\\fldinst{ NUMPAGES }}{\\fldrslt 1}}\\par}}\n",
  "{\\pard\\qc\\f1\\fs20\\b Table 14.1.1 Demographic and Baseline Characteristics\\b0\\par}\n",
  "{\\pard\\qc\\f1\\fs20 Safety Population (N = 254)\\par}\n"
)
realistic_labels <- c("Age (years)", "Mean (SD)", "Median", "Min, Max", "Sex", "  Female", "  Male",
                      "Race", "  White", "  Black or African American", "  Asian", "BMI (kg/m2)",
                      "  \\u8805? 30 kg/m2", "  < 18.5 kg/m2", "Caf\\'e9 visits", "\\u946?-blocker use")
realistic_rows <- function(rows) {
  i <- seq_len(rows)
  sprintf(paste0("\\trowd\\trgaph108\\trleft-108\\clbrdrb\\brdrs\\cellx4000\\cellx7000\\cellx10000\\cellx13000\n",
                 "\\pard\\intbl\\ql\\f1\\fs18 %s\\cell\\pard\\intbl\\qc %d (%0.1f%%)\\cell\\pard\\intbl\\qc %d (%0.1f%%)",
                 "\\cell\\pard\\intbl\\qc %0.1f kg/m2\\cell\\row\n"),
          rep_len(realistic_labels, rows), i %% 97, (i %% 97) / 0.97, (i * 7) %% 89, ((i * 7) %% 89) / 0.89,
          20 + (i %% 150) / 10)
}
realistic_footer <- paste0(
  "{\\pard\\ql\\f1\\fs16 Note: Percentages are based on the number of subjects in each group.\\par}\n",
  "{\\pard\\ql\\f1\\fs16 Program: t_demog.sas, output: t_14_1_1.rtf, run on 2026-12-01 10:14\\par}\n",
  "{\\pard\\ql\\f1\\fs16 Source: C:\\\\study\\\\adam\\\\adsl.sas7bdat\\par}\n}\n"
)

# A table of about `bytes` bytes at `path`, written a mebibyte of rows at a time.
write_realistic_table <- function(path, bytes) {
  chunk <- paste(realistic_rows(8000L), collapse = "")
  con <- file(path, "wb")
  on.exit(close(con))
  writeChar(realistic_header, con, eos = NULL)
  for (k in seq_len(max(1, round(bytes / nchar(chunk))))) writeChar(chunk, con, eos = NULL)
  writeChar(realistic_footer, con, eos = NULL)
  path
}

# `count` small tables in `dir`, of 40 to 59 rows.
write_realistic_small <- function(dir, count) {
  for (i in seq_len(count)) {
    writeChar(paste0(realistic_header, paste(realistic_rows(40L + i %% 20L), collapse = ""), realistic_footer),
              file.path(dir, sprintf("t_%05d.rtf", i)), eos = NULL)
  }
  list.files(dir, full.names = TRUE)
}
