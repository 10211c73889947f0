# What is found before any brace counts: a path that cannot be opened
# (status 1, see open_failure.R), a file that does not begin with the
# opening characters (2), and braces nested deeper than the check follows
# (3).

# The characters every RTF file begins with.
rtf_opening <- "{\\rtf1"
# How many braces can be open at once.
deepest <- 999L

# Kinds of file told by their first bytes, each with what is said of it.
leading_bytes_kinds <- list(
  list(bytes = c(0xef, 0xbb, 0xbf),
       cause = "it begins with a byte-order mark (EF BB BF) before its first character: save it without one"),
  list(bytes = c(0xff, 0xfe), cause = "it is text in UTF-16, with a byte-order mark: RTF is written in single bytes"),
  list(bytes = c(0xfe, 0xff), cause = "it is text in UTF-16, with a byte-order mark: RTF is written in single bytes"),
  list(bytes = c(0x7b, 0x00, 0x5c, 0x00), cause = "it is text in UTF-16: RTF is written in single bytes"),
  list(bytes = c(0x00, 0x7b, 0x00, 0x5c), cause = "it is text in UTF-16: RTF is written in single bytes"),
  list(bytes = c(0x50, 0x4b, 0x03, 0x04), cause = "it is a ZIP archive, as a Word document (.docx) is, not RTF"),
  list(bytes = c(0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1),
       cause = "it is a Word 97-2003 document (.doc), not RTF")
)

# What a file begins with instead of the opening characters, from its
# first bytes; `balance()` says whether the braces of a file that begins
# with {\rtf and no version digit would balance, and is asked only then.
bad_opening_cause <- function(first, balance) {
  starts <- function(bytes) {
    sign <- as.raw(bytes)
    length(first) >= length(sign) && identical(first[seq_along(sign)], sign)
  }
  for (kind in leading_bytes_kinds) {
    if (starts(kind$bytes)) {
      return(kind$cause)
    }
  }
  # Its ASCII, which is all that tells the kinds apart.
  text <- tolower(rawToChar(first[first != as.raw(0) & as.integer(first) < 128L]))
  lead <- sub("^[ \t\r\n]+", "", text)
  # The first six bytes as text, where they are ASCII without NUL: only
  # then can they be an opening misspelt.
  opening <- first[seq_len(min(length(first), nchar(rtf_opening)))]
  opening <- if (all(opening != as.raw(0) & as.integer(opening) < 128L)) tolower(rawToChar(opening)) else ""
  if (startsWith(text, "%pdf")) {
    "it is a PDF file, not RTF"
  } else if (grepl("^(<!doctype html|<html)", lead)) {
    "it is an HTML page, not RTF"
  } else if (startsWith(lead, "<?xml") || startsWith(lead, "<")) {
    "it is XML or HTML, not RTF"
  } else if (nchar(lead) < nchar(text) && startsWith(lead, "{\\rtf")) {
    "it begins with blanks or line feeds before {\\rtf1: the file must begin with its first brace"
  } else if (grepl("^\\{\\\\rtf[^0-9]", opening) || identical(opening, "{\\rtf")) {
    if (!starts(charToRaw("{\\rtf"))) {
      "it begins {\\RTF in capitals: the opening characters are {\\rtf1 in lower case"
    } else {
      paste("it begins {\\rtf without the version digit 1, as some writers write it;",
            if (balance()) "its braces would balance" else "its braces would not balance either")
    }
  } else if (grepl("^\\{\\\\rtf[0-9]", opening)) {
    if (!starts(charToRaw("{\\rtf"))) {
      "it begins {\\RTF in capitals: the opening characters are {\\rtf1 in lower case"
    } else {
      sprintf("it begins {\\rtf%s: only version 1 of RTF is written so", substr(opening, 6L, 6L))
    }
  } else {
    "it does not begin with {\\rtf1; its first bytes are not RTF"
  }
}

# Whether the braces of what `reader` reads would balance, counted from the
# file's first byte; `first` holds the bytes already read.
braces_would_balance <- function(reader, first) {
  balance <- list(state = list(balanced = FALSE, done = FALSE), step = function(state, block, braces, place) {
    if (any(braces$depth < 0L)) {
      return(list(balanced = FALSE, done = TRUE))
    }
    if (nrow(braces) > 0L) state$balanced <- braces$depth[nrow(braces)] == 0L
    state
  })
  follow_blocks(reader, list(balance), lead = first)[[1]]$balanced
}

# The first line's first bytes as an excerpt's window, its first byte in
# the place of the brace.
opening_near <- function(first) {
  feed <- match(feed_byte, first)
  line <- if (is.na(feed)) first else first[seq_len(feed - 1L)]
  right <- line[-1L]
  cut <- is.na(feed) && length(first) > excerpt_width
  list(left = raw(), brace = first[1L], right = right[seq_len(min(length(right), excerpt_width))],
       left_cut = FALSE, right_cut = cut)
}

# Follows a file's blocks to the brace that would be the first one open
# beyond the deepest the check follows.
deep_scan <- function() {
  list(state = list(deep = NULL, done = FALSE), step = function(state, block, braces, place) {
    deep <- which(braces$depth > deepest)
    if (length(deep) > 0L) {
      state$deep <- byte_at(block, place, braces$at[deep[1L]])
      state$done <- TRUE
    }
    state
  })
}

deep_cause <- function(found) {
  if (is.null(found$deep)) {
    return(NULL)
  }
  cause_at(found$deep, sprintf("this '{' would be the %dth brace open at once: braces nest no deeper than %d",
                               deepest + 1L, deepest))
}
