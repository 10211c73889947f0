# What the writers are given: a study's table of adverse events, a listing
# of over 1 MiB, and the same table with one text typed into a title, a
# footnote or a cell, the way users type them. Every writer gets the same
# documents; all texts are character.

# A document: its titles, its footnotes and its data frame of text.
study_table <- function() {
  socs <- list(
    "Cardiac disorders" = c("Atrial fibrillation", "Bradycardia", "Palpitations"),
    "Gastrointestinal disorders" = c("Diarrhoea", "Nausea", "Vomiting", "Abdominal pain"),
    "General disorders and administration site conditions" = c("Application site pruritus", "Fatigue",
                                                               "Oedema peripheral"),
    "Infections and infestations" = c("Nasopharyngitis", "Upper respiratory tract infection",
                                      "Urinary tract infection"),
    "Nervous system disorders" = c("Dizziness", "Headache", "Somnolence", "Syncope"),
    "Psychiatric disorders" = c("Agitation", "Confusional state", "Insomnia"),
    "Skin and subcutaneous tissue disorders" = c("Erythema", "Pruritus", "Rash", "Hyperhidrosis"),
    "Respiratory, thoracic and mediastinal disorders" = c("Cough", "Dyspnoea", "Nasal congestion")
  )
  n <- c(86, 84, 84)
  cell <- function(k, of) sprintf("%d (%.1f)", k, 100 * k / of)
  rows <- list()
  for (soc in names(socs)) {
    counts <- c(14, 22, 25) + nchar(soc) %% 7
    rows[[length(rows) + 1L]] <- c(soc, mapply(cell, counts, n), cell(sum(counts), sum(n)))
    for (term in socs[[soc]]) {
      counts <- (nchar(term) * c(3, 5, 7)) %% 17
      rows[[length(rows) + 1L]] <- c(paste0("  ", term), mapply(cell, counts, n), cell(sum(counts), sum(n)))
    }
  }
  data <- as.data.frame(do.call(rbind, rows), stringsAsFactors = FALSE)
  names(data) <- c("System Organ Class Preferred Term", "Placebo (N=86)", "Low Dose (N=84)", "High Dose (N=84)",
                   "Total (N=254)")
  list(titles = c("Table 14.3.1 Treatment-Emergent Adverse Events by System Organ Class", "Safety Population"),
       footnotes = c("Percentages are based on the number of subjects in each treatment group.",
                     "A subject is counted once per system organ class and preferred term.",
                     "Source: ADAE. Program: t-ae-soc.R"),
       data = data)
}

# A listing of `rows` subjects' events.
study_listing <- function(rows) {
  k <- seq_len(rows)
  terms <- c("Headache", "Nausea", "Dizziness", "Application site pruritus", "Fatigue", "Cough", "Rash")
  day <- function(offset) format(as.Date("2026-01-05") + offset, "%Y-%m-%d")
  data <- data.frame(
    Subject = sprintf("01-%03d-%04d", k %% 17 + 701, k),
    Treatment = c("Placebo", "Low Dose", "High Dose")[k %% 3 + 1],
    "Age/Sex" = sprintf("%d/%s", 50 + k %% 37, c("F", "M")[k %% 2 + 1]),
    Term = terms[k %% 7 + 1],
    Start = day(k %% 90),
    End = day(k %% 90 + k %% 11),
    Severity = c("Mild", "Moderate", "Severe")[k %% 3 + 1],
    Outcome = c("Recovered/Resolved", "Not recovered", "Recovering")[k %% 3 + 1],
    check.names = FALSE, stringsAsFactors = FALSE
  )
  list(titles = c("Listing 16.2.7 Adverse Events by Subject", "All Randomized Subjects"),
       footnotes = c("Dates are study days from the first dose.", "Source: ADAE. Program: l-ae.R"),
       data = data)
}

# The texts users type, by kind, each with where it goes: a title, a
# footnote or a cell (the cell of the third row's second column).
typed_cases <- data.frame(
  kind = c("non-ASCII", "non-ASCII", "non-ASCII",
           "path", "path", "path",
           "regular expression", "regular expression",
           "N\\A", "N\\A",
           "whole braces", "whole braces",
           "inner braces", "inner braces", "inner braces",
           "backslash word", "backslash word", "backslash word",
           "\\uN", "\\uN", "\\uN", "\\uN"),
  place = c("cell", "title", "footnote",
            "footnote", "footnote", "cell",
            "footnote", "cell",
            "cell", "footnote",
            "cell", "title",
            "cell", "footnote", "title",
            "cell", "title", "cell",
            "cell", "footnote", "title", "cell"),
  text = c("Temp\u00e9rature \u2265 38.5 \u00b0C", "Patients \u00e2g\u00e9s \u2013 Population",
           "\u00b5g/mL: micrograms per millilitre",
           "Source: C:\\data\\adsl.sas7bdat", "Program: \\\\server\\share\\tlf\\t_ae.sas", "C:\\data\\adsl.sas7bdat",
           "Terms matched by \\d+ in the dictionary", "\\d+",
           "N\\A", "N\\A: not applicable",
           "{missing}", "{Interim Analysis} Safety Population",
           "Dose {mg/kg}", "Grades {1, 2} only", "Table {draft} 14.3.1",
           "Placebo\\Vehicle", "Events\\nSafety Population", "Nervous system disorders\\Headache",
           "\\u8805 65 years", "Age \\u2265 65 years", "Age \\u8805 5 years", "\\u8804 1"),
  stringsAsFactors = FALSE
)

# The study table with typed case `i` in its place.
typed_document <- function(i) {
  doc <- study_table()
  case <- typed_cases[i, ]
  switch(case$place,
         title = doc$titles[2] <- case$text,
         footnote = doc$footnotes[1] <- case$text,
         cell = doc$data[3, 2] <- case$text)
  doc
}

# Every document a writer makes: file name, document.
documents <- function(listing_rows) {
  docs <- list(table = study_table(), listing = study_listing(listing_rows))
  for (i in seq_len(nrow(typed_cases))) docs[[sprintf("typed%02d", i)]] <- typed_document(i)
  docs
}
