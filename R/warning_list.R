# Every place of every file where a reader shows other text than was typed,
# one row each: the findings' own columns hold only each file's first.

# How many places of one file are kept, each with its excerpt; the count
# goes on past it.
warning_place_cap <- 500L

# The kinds of place, as the scan names them and as the table names them.
warning_kinds <- data.frame(
  scan = c("utf8", "path", "word", "symbol", "took", "hex", "misread", "fallback", "open", "whole", "after"),
  kind = c("utf8_bytes", "backslash_in_path", "backslash_in_text", "backslash_symbol", "backslash_took_word",
           "hex_after_number", "hex_read_as_decimal", "no_fallback", "typed_brace", "braces_around_text",
           "after_outer_group"),
  stringsAsFactors = FALSE
)

# The places of the signs at `at`, as many as the file's cap still allows.
kept_places <- function(state, window, at, kind, detail) {
  room <- max(0, warning_place_cap - state$kept)
  lapply(seq_len(min(length(at), room)), function(k) sign_place(window, at[k], kind, detail(k)))
}

# The places in the order of the file, each with its sentence. Only the
# first '{' typed is followed to the '}' that pairs with it; another says
# what it does without one.
place_sentences <- function(places, first, state) {
  offsets <- vapply(places, function(place) place$offset, 0)
  places <- places[order(offsets)]
  lapply(places, function(place) {
    place$warning <- if (place$offset == first$offset) {
      first$warning
    } else if (place$kind == "open" && !identical(place$offset, state$typed_open$offset)) {
      paste("a '{' typed in the text opens a group, so a reader does not show it and takes the text after it",
            "into that group: escape it as \"\\{\"")
    } else {
      warning_sentence(place, state)
    }
    place
  })
}

# The long table of the places of `places`, a list with the places of each
# file of `path`; a path given twice is listed once.
warning_table <- function(path, places) {
  once <- !duplicated(path)
  rows <- unlist(lapply(which(once), function(i) {
    lapply(places[[i]], function(place) c(list(path = path[i]), place))
  }), recursive = FALSE)
  field <- function(name, missing) vapply(rows, function(row) row[[name]] %||% missing, missing)
  data.frame(path = field("path", NA_character_), line = field("line", NA_real_), column = field("column", NA_real_),
             kind = warning_kinds$kind[match(field("kind", NA_character_), warning_kinds$scan)],
             sentence = field("warning", NA_character_), excerpt = field("excerpt", NA_character_),
             excerpt_at = field("at", NA_integer_), stringsAsFactors = FALSE)
}

`%||%` <- function(x, y) if (is.null(x)) y else x

#' Every place where a reader will show other text than was typed
#'
#' The `warning` columns of [rtf_bracket_findings()] hold each file's first
#' such place and the count; this lists every one, a row each.
#'
#' @param findings A table that [rtf_bracket_findings()] gave, or rows of it.
#' @return A data frame with one row per place, the files in the order of
#'   `findings` and each file's places in the order of the file, and the
#'   columns
#'   * `path`: the file's path, as in `findings`;
#'   * `line`, `column`: where the place stands (doubles);
#'   * `kind`: `"utf8_bytes"`, `"backslash_in_path"`, `"backslash_in_text"`,
#'     `"backslash_symbol"`, `"backslash_took_word"`, `"hex_after_number"`,
#'     `"hex_read_as_decimal"`, `"no_fallback"`, `"typed_brace"`,
#'     `"braces_around_text"` or `"after_outer_group"` (see the section on text a reader will show
#'     otherwise in [rtf_bracket_findings()]);
#'   * `sentence`: what a reader will show, why, and how to write it;
#'   * `excerpt`, `excerpt_at`: the text around it, as in `findings`.
#'
#'   At most 500 places of a file are listed, the first in the file; its
#'   `warnings` column counts them all. Tables of findings put together with
#'   [rbind()] keep the places of each. For a file whose places the table
#'   does not hold (its path was changed, or the table was made anew from
#'   the columns), the file's first place is given, with `kind` `NA`.
#' @export
#' @examples
#' files <- system.file("extdata", c("report-table.rtf", "stray-brace.rtf"), package = "quillmark")
#' rtf_text_warnings(rtf_bracket_findings(files))
rtf_text_warnings <- function(findings) {
  if (!is.data.frame(findings) || !all(c("path", "warning", "warning_line", "warnings") %in% names(findings))) {
    stop("`findings` must be a table that rtf_bracket_findings() gave, with its `path` and `warning` columns.",
         call. = FALSE)
  }
  rows <- which(!is.na(findings$warnings) & findings$warnings > 0)
  first <- findings[rows, , drop = FALSE]
  firsts <- data.frame(path = first$path, line = first$warning_line, column = first$warning_column,
                       kind = rep(NA_character_, length(rows)), sentence = first$warning,
                       excerpt = first$warning_excerpt, excerpt_at = first$warning_at, stringsAsFactors = FALSE)
  all <- attr(findings, "text_warnings") %||% firsts[0L, , drop = FALSE]
  # Each file's places from the list, or its first place where the list holds none of it.
  picked <- lapply(seq_along(rows), function(k) {
    listed <- which(all$path == first$path[k])
    if (length(listed) > 0L) listed else nrow(all) + k
  })
  listed <- rbind(all, firsts)[as.integer(unlist(picked)), , drop = FALSE]
  row.names(listed) <- NULL
  listed
}

# Tables of findings put together keep the places of each: those of a path
# from the first table that lists it, as a table lists a path given twice once.
#' @export
rbind.quillmark_findings <- function(..., deparse.level = 1) { # nolint: object_name_linter. rbind() names it.
  tables <- list(...)
  bound <- rbind.data.frame(..., deparse.level = deparse.level)
  lists <- lapply(tables, function(table) if (inherits(table, "quillmark_findings")) attr(table, "text_warnings"))
  lists <- Filter(Negate(is.null), lists)
  if (length(lists) > 0L) {
    places <- do.call(rbind.data.frame, lists)
    from <- rep(seq_along(lists), vapply(lists, nrow, 0L))
    attr(bound, "text_warnings") <- places[from == from[match(places$path, places$path)], , drop = FALSE]
  }
  bound
}

# Rows and columns taken from a table of findings keep its list of
# warnings, which rtf_text_warnings() reads by path.
#' @export
`[.quillmark_findings` <- function(x, ...) {
  taken <- NextMethod()
  if (is.data.frame(taken)) attr(taken, "text_warnings") <- attr(x, "text_warnings")
  taken
}

#' @export
as.data.frame.quillmark_findings <- function(x, ...) {
  attr(x, "text_warnings") <- NULL
  class(x) <- "data.frame"
  x
}
