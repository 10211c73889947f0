# The picture of a file's depths (picture.R), drawn with base graphics.

#' Draw the depths of a file's markup, with the places its findings name
#'
#' A lost `}` leaves every later group a level deeper; a `}` too many, a
#' level shallower. Along the file (by line, or by byte on a file of one
#' line), the picture shows the depth at which the writer's repeated markup
#' stands: rows (`\trowd`), cells (`\cell`), paragraphs (`\pard`) and the
#' font table's entries (`{\f0`), each in its colour and symbol. Where the
#' markup steps to another depth and stays there, the writer's markup lost
#' its count: the likely cause is marked there, as a line, or, where no place
#' stands out, as the stretch between the best two. Where the count went
#' wrong is marked too: the early close of the outer group and the `}`
#' after it, or the end of the file with the braces left open there. A file
#' that passed is drawn with each place where a reader shows other text than
#' was typed.
#'
#' The file is read again, once, in blocks, as it is now: the marks are the
#' findings' own, from its check. Every block's braces are counted, but the
#' markup is drawn from a few dozen blocks spread over the file and the
#' blocks of the marked places, so that a file of any size draws in seconds.
#'
#' @param x A table of findings from [rtf_bracket_findings()].
#' @param file Which file of `x` to draw: a row number or a path of `x`. By
#'   default, the first file that failed after its braces were followed, else
#'   the first that passed with warnings, else the first.
#' @param ... Graphical parameters for the symbols of the markup, such as `cex`.
#' @return The picture's data, invisibly: a list with the file's `path`,
#'   `status` and `axis` (`"line"` or `"byte"`), the markup drawn (`points`:
#'   `x`, `depth` and `kind`) and the places marked (`marks`: `what`, `x`,
#'   `to`, `depth` and `label`).
#' @examples
#' path <- tempfile(fileext = ".rtf")
#' rows <- rep("{\\trowd\\cellx2000{\\pard\\intbl Age\\cell}{\\pard\\intbl 42\\cell}\\row}", 30)
#' rows[12] <- sub("Age\\cell}", "Age\\cell", rows[12], fixed = TRUE)
#' writeLines(c("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}", rows, "}"), path)
#' findings <- rtf_bracket_findings(path)
#' plot(findings)
#' @export
plot.quillmark_findings <- function(x, file = NULL, ...) {
  picture <- depth_picture(x, picture_row(x, file))
  draw_picture(picture, ...)
  invisible(picture)
}

# The columns of a table of findings that a picture reads.
picture_columns <- c("path", "status", "line", "column", "cause", "cause_line", "cause_column", "console",
                     "warnings")

# The row of `findings` that `file` names, as plot.quillmark_findings()
# takes it.
picture_row <- function(findings, file) {
  if (!is.data.frame(findings) || !all(picture_columns %in% names(findings)) || nrow(findings) == 0L) {
    stop("`x` must be a table of findings that rtf_bracket_findings() gave, with at least one row.", call. = FALSE)
  }
  if (is.null(file)) {
    failed <- which(findings$status %in% setdiff(status_drawn, status_complete))
    return(c(failed, which(passed_with_warnings(findings)), 1L)[1L])
  }
  row <- if (is_count(file)) file else if (is_text(file)) match(file, findings$path) else NA
  if (is.na(row) || row > nrow(findings)) {
    stop(sprintf("`file` must be a row number of `x`, from 1 to %d, or one of its paths, not %s.", nrow(findings),
                 describe_value(file)), call. = FALSE)
  }
  as.integer(row)
}

# Whether `x` is one whole number from 1 up, or one string.
is_count <- function(x) is.numeric(x) && length(x) == 1L && !is.na(x) && x == round(x) && x >= 1
is_text <- function(x) is.character(x) && length(x) == 1L && !is.na(x)

# A colour and a symbol for each of picture_kinds, from a palette that
# readers with a colour vision deficiency tell apart.
picture_colours <- c("#0072B2", "#E69F00", "#009E73", "#CC79A7")
picture_symbols <- c(15L, 16L, 17L, 18L)
# The marks: the cause and the stretch, where the count went wrong, and the
# warnings.
mark_colour <- "#D55E00"
stretch_fill <- "#D55E0033"
warning_colour <- "#999999"

# Draws `picture` (as depth_picture() gives it) on the current device.
draw_picture <- function(picture, ...) {
  points <- picture$points
  marks <- picture$marks
  drawn <- which(picture_kinds$kind %in% points$kind)
  depths <- c(points$depth, marks$depth)
  depths <- depths[is.finite(depths)]
  ylim <- c(min(0, depths) - 0.5, max(1, depths) + 0.5)
  xlim <- c(1, max(2, if (picture$axis == "line") picture$lines else picture$size))
  shown_marks <- marks[!duplicated(marks$what), , drop = FALSE]
  legend <- function(plot) {
    if (length(drawn) + nrow(shown_marks) == 0L) {
      return(list(rect = list(h = 0)))
    }
    graphics::legend("topleft", bg = "white", cex = 0.8, ncol = 2L, plot = plot,
                     legend = c(sprintf("%s (%s)", picture_kinds$kind[drawn], picture_kinds$shown[drawn]),
                                shown_marks$label),
                     col = c(picture_colours[drawn], mark_legend(shown_marks$what, "col")),
                     pch = c(picture_symbols[drawn], mark_legend(shown_marks$what, "pch")),
                     lty = c(rep(NA, length(drawn)), mark_legend(shown_marks$what, "lty")),
                     lwd = c(rep(NA, length(drawn)), mark_legend(shown_marks$what, "lwd")))
  }
  graphics::plot.new()
  graphics::plot.window(xlim, ylim)
  # Room above the markup for the legend: it takes the same share of the
  # height once the range grows to hold it.
  share <- min(0.6, legend(FALSE)$rect$h / diff(ylim))
  ylim[2L] <- ylim[1L] + diff(ylim) / (1 - share)
  graphics::plot.window(xlim, ylim)
  for (k in which(marks$what == "stretch")) {
    graphics::rect(marks$x[k], ylim[1L], max(marks$to[k], marks$x[k] + diff(xlim) / 500), ylim[2L], col = stretch_fill,
                   border = NA)
  }
  warned <- marks$what == "warning"
  graphics::abline(v = marks$x[warned], col = warning_colour, lty = 3)
  graphics::abline(v = marks$x[marks$what == "cause"], col = mark_colour, lwd = 2)
  # Kinds at the same depth side by side, a little apart.
  lift <- (match(points$kind, picture_kinds$kind[drawn]) - (length(drawn) + 1) / 2) * 0.08
  kind <- match(points$kind, picture_kinds$kind)
  graphics::points(points$x, points$depth + lift, col = picture_colours[kind], pch = picture_symbols[kind], ...)
  counted <- marks$what %in% c("outer_close", "stray_close", "end")
  graphics::points(marks$x[counted], marks$depth[counted], pch = mark_legend(marks$what[counted], "pch"), cex = 2,
                   lwd = 2, col = mark_colour)
  graphics::axis(1L)
  graphics::axis(2L, at = seq(ceiling(ylim[1L]), max(1, depths)), las = 1L)
  graphics::box()
  graphics::title(main = sprintf("%s: %s", basename(picture$path), status_meanings[picture$status + 1L]),
                  xlab = picture$axis, ylab = "depth")
  legend(TRUE)
  invisible(picture)
}

# How each mark `what` shows in the legend: its colour, symbol, line type
# and width.
mark_legend <- function(what, field) mark_looks[[field]][match(what, mark_looks$what)]

mark_looks <- data.frame(
  what = c("cause", "stretch", "outer_close", "stray_close", "end", "warning"),
  col = c(mark_colour, stretch_fill, mark_colour, mark_colour, mark_colour, warning_colour),
  pch = c(NA, 15L, 1L, 4L, 4L, NA),
  lty = c(1L, NA, NA, NA, NA, 3L),
  lwd = c(2, NA, 2, 2, 2, 1),
  stringsAsFactors = FALSE
)
