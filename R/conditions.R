# The conditions of the assertion and the expectation, as a log shows them:
# R cuts a condition's message at getOption("warning.length") bytes, so the
# message names each file in one line (`path:line:column: what`) while they
# fit, then says how many more, and never ends in a cut sentence. The whole
# report goes to the console first, as a message, and the table stays in the
# condition's `findings`.

# Bytes of a message that R shows whole: its limit, less room for what R
# puts around it ("Error: ", "Warning message:", a line feed).
condition_budget <- function() {
  # R keeps the option a whole number from 100 to 8170.
  max(100, getOption("warning.length") - 40)
}

# The whole report, before the condition that it explains: as a message of
# class `quillmark_report`, which suppressMessages() silences, where a file
# failed or (unless `warnings` is "ignore") passed with warnings.
report_before_conditions <- function(findings, warnings, width = getOption("width")) {
  warned <- warnings != "ignore" && any(passed_with_warnings(findings))
  if (!any(findings$status != status_complete) && !warned) {
    return(invisible())
  }
  entries <- report_entries(findings, Inf, 10L, width)
  text <- paste0(paste(styled_lines(entries, stderr()), collapse = "\n"), "\n")
  message(structure(class = c("quillmark_report", "message", "condition"), list(message = text, call = NULL)))
}

# What fails the check: files that do not balance, and under "fail" those
# that passed with warnings too; the message of both kinds, NULL where none
# fails. `label`, when given, names what the files came from.
failing_message <- function(findings, warnings, label = NULL, width = getOption("width")) {
  sections <- list(
    if (any(findings$status != status_complete)) unbalanced_section(findings, label, width),
    if (warnings == "fail" && any(passed_with_warnings(findings))) warned_section(findings, label, width)
  )
  sections <- Filter(Negate(is.null), sections)
  if (length(sections) == 0L) {
    return(NULL)
  }
  fitted_message(sections, condition_budget())
}

# An R warning of class `quillmark_text_warning` for the files that passed
# with warnings, under "warn", with the table as its `findings`.
warn_of_text <- function(findings, warnings, label = NULL, width = getOption("width")) {
  if (warnings == "warn" && any(passed_with_warnings(findings))) {
    message <- fitted_message(list(warned_section(findings, label, width)), condition_budget())
    warning(structure(
      class = c("quillmark_text_warning", "warning", "condition"),
      list(message = message, call = NULL, findings = findings)
    ))
  }
}

# The failing files: a heading, then a line for each.
unbalanced_section <- function(findings, label, width) {
  rows <- which(findings$status != status_complete)
  heading <- paste0(counted("{failed} of {total} RTF file{?s}", failed = length(rows), total = nrow(findings)),
                    in_label(label), " failed the brace check:")
  section_of(findings, rows, heading, "failing", TRUE, width)
}

# The files that passed with warnings: a heading, then a line for each.
warned_section <- function(findings, label, width) {
  rows <- which(passed_with_warnings(findings))
  heading <- paste0(counted("{warned} of {total} RTF file{?s}", warned = length(rows), total = nrow(findings)),
                    in_label(label), counted("{cli::qty(warned)} hold{?s/} text that a reader will show otherwise",
                                             warned = length(rows)), " than it was typed:")
  section_of(findings, rows, heading, "warned", FALSE, width)
}

in_label <- function(label) if (is.null(label)) "" else paste0(" in ", label)

# A section of a message: its heading, each file's line of the table's
# `rows` wrapped to `width`, and the line that says how many are left out.
section_of <- function(findings, rows, heading, kind, failed, width) {
  files <- lapply(rows, function(i) {
    entry <- file_entry(findings[i, , drop = FALSE], failed, !failed, Inf, TRUE)
    wrap_text(entry$lines, width, keep = entry$place)
  })
  more <- function(count) {
    wrap_text(paste(counted("... and {count} more {kind} {cli::qty(count)}file{?s},", count = count, kind = kind),
                    "in the report above and in `$findings`."), width)
  }
  list(heading = wrap_text(heading, width), files = files, more = more)
}

# The sections as one message of at most `budget` bytes: the files of each
# while they fit, with room kept for the sections after it, then how many
# are left out.
fitted_message <- function(sections, budget) {
  size <- function(lines) sum(nchar(lines, type = "bytes") + 1L)
  least <- vapply(sections, function(s) size(c(s$heading, s$more(length(s$files)))), 0)
  lines <- character()
  for (k in seq_along(sections)) {
    section <- sections[[k]]
    room <- budget - size(lines) - sum(least[-seq_len(k)]) - size(section$heading)
    sizes <- cumsum(vapply(section$files, size, 0))
    count <- length(sizes)
    fits <- function(shown) {
      (if (shown > 0L) sizes[shown] else 0) + if (shown < count) size(section$more(count - shown)) else 0
    }
    shown <- count
    while (shown > 0L && fits(shown) > room) shown <- shown - 1L
    lines <- c(lines, section$heading, unlist(section$files[seq_len(shown)]),
               if (shown < count) section$more(count - shown))
  }
  paste(lines, collapse = "\n")
}
