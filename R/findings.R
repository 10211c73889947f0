#' The brace check's findings as a data frame
#'
#' Checks each file as [check_rtf_brackets()] does, without printing, and
#' returns what each check found, one row per file: a table to filter, keep
#' in a QC record or write to CSV.
#'
#' @param path A character vector of one or more paths to RTF files or to
#'   folders. A folder stands for the RTF files in it (those whose names end
#'   in `.rtf`, in any case, but not a named pipe, a socket or a device), in
#'   the order of their names byte by byte, the same on every platform; a
#'   folder without any is an error that says so,
#'   and so is one whose files this process may not list (of class
#'   `quillmark_unreadable_folder`).
#'   A leading `~` is expanded as by [path.expand()] and the paths are put
#'   in the native encoding (outside Windows, one that it cannot spell, as
#'   any name but ASCII in the C locale, in UTF-8); they are otherwise used
#'   as given.
#' @param recursive `TRUE` to take the RTF files in a folder's subfolders
#'   too, as their paths from the folder order them.
#' @param warnings `TRUE` to look for text that a reader will show
#'   otherwise than it was typed (the `warning` columns); `FALSE` skips
#'   that reading of the files, and leaves those columns `NA`.
#' @return A data frame with one row per file, in the order given, and the
#'   columns
#'   * `path`: the path as given, or as the folder given and the file's
#'     name in it (`"tlf/t_14_1.rtf"`);
#'   * `status`: the status code (integer), as [check_rtf_brackets()]
#'     returns it;
#'   * `meaning`: the status in a few words: `"complete"`,
#'     `"cannot be opened"`, `"does not begin with {\rtf1"`,
#'     `"nested too deep"`, `"stray closing brace"`,
#'     `"outer group never closed"` or `"brace never closed"`;
#'   * `line`, `column`: where the finding that decides the status stands:
#'     the brace that completes the file (status 0), the stray closing brace
#'     (4), or the innermost brace left open (5 and 6); `NA` otherwise;
#'   * `lines`: the number of lines the check counted, `NA` where it stopped
#'     early or could not start;
#'   * `excerpt`: for a stray closing brace (4) or a brace left open (5 and
#'     6), the text of its line around that brace, at most 70 characters,
#'     with `...` where the line goes on; `NA` otherwise;
#'   * `excerpt_at`: where that brace stands in `excerpt`, counted in
#'     characters from 1, so that `substr(excerpt, excerpt_at, excerpt_at)`
#'     is the brace (integer);
#'   * `cause`: for a failing file, one sentence on the likely cause: the
#'     byte that most likely broke the file and why (see below), why the
#'     path could not be opened (status 1), or what the file begins with
#'     instead of `{\rtf1` (status 2); `NA` for a file that passed;
#'   * `cause_line`, `cause_column`: where that byte stands, as `line` and
#'     `column`; `NA` for status 1;
#'   * `cause_excerpt`, `cause_at`: the text around it, as `excerpt` and
#'     `excerpt_at`;
#'   * `warning`: for a file whose text was read through (status 0, 4, 5
#'     and 6), one sentence on the first place where a reader will show
#'     other text than was typed: what it will show, why, and how to write
#'     it instead (see below); `NA` where there is none;
#'   * `warning_line`, `warning_column`, `warning_excerpt`, `warning_at`:
#'     where that place stands and the text around it, as for the cause;
#'   * `warnings`: how many such places the file holds; 0 for status 1, 2
#'     and 3, whose text was not read through, and `NA` where the file could
#'     not be read again;
#'   * `console`: the text the check would have printed, exactly.
#'
#'   Positions and line counts are doubles, exact up to 2^53, since files can
#'   hold more than 2^31 bytes.
#'
#'   In an excerpt, printable ASCII stands as itself and every other byte
#'   (control bytes such as tab, carriage return and NUL, and bytes from 0x80
#'   up) as its value in hex between angle brackets, as in `<0d>`; a `<` that
#'   would read as such a value is shown as `<3c>`. The excerpt is read back
#'   from the file, in blocks, after the check, and only for files with
#'   status 4, 5 or 6: where the file no longer holds that brace at that
#'   line and column (it was changed or cut short in between), `excerpt` and
#'   `excerpt_at` are `NA`.
#'
#'   A file is read again only where it is still the file that was checked:
#'   its excerpt is read right after its own check, and only when it is a
#'   regular file that is the same file (device and inode) with the same
#'   size and times as before the checks, and still is after the excerpt
#'   is read. Anything else gives `NA` at once, without
#'   opening it again: a named pipe, a socket, a device or `/dev/stdin`
#'   (which would give other bytes, or none, or wait for a writer that never
#'   comes), and a file that was changed or replaced since. Names that R's
#'   [file()] gives a meaning of its own, such as `stdin` and `clipboard`,
#'   are read as the files of those names.
#' @section The likely cause:
#' With one fault, the count goes wrong in a known way, and that says where
#' to look. A `{` too many, or a `}` lost to a backslash that ended the
#' text, makes every later `}` close the group one level out from its own:
#' the innermost brace left open (status 5 or 6) lost its `}` to the last
#' group opened directly inside it, and the fault lies in that group, or in
#' the brace itself where no group opened inside it. A `}` too many, or a
#' `{` lost, makes a group close early and the outer group close before
#' the end (status 4): the fault lies in the last group opened in the outer
#' group before it closed, up to where that group closed; since the groups
#' inside a group that closed early then look opened in the outer group
#' too, the search goes back, where that stretch shows no sign, to the last
#' group before the outer group closed that does.
#'
#' The signs are what RTF writers do not write: they begin their own groups
#' with a control word (`{\`), end font table entries with `;`, and write
#' no empty groups. In order of strength:
#' * a `{` in the middle of text, not before a control word (status 5, 6);
#' * a `\}` that no `\{` before it on its line pairs with (status 5, 6),
#'   or a `\{` that no `\}` after it on its line pairs with (status 4);
#' * a `}` (status 4) inside a word, right after a control word and before
#'   a word, closing an empty group, after text closing a group that holds
#'   structure (`\cell`, `\row`, `\par` and the like, or a group), or
#'   closing a group of plain text right before another `}` (a writer that
#'   wraps each cell's text in a group), a field's instruction apart;
#' * weaker: a `{` before text in a group that holds a control word or a
#'   group, a `{` right after text with no space between, or a `{` before
#'   text right after another `{` (status 5, 6); a `}` after text right
#'   before another `}` (status 4).
#'
#' A file is said to be cut short only where its end looks cut: its last
#' byte that is not a blank is not a `}`, and is not the end of `\par`,
#' `\row`, `\cell`, `\sect` or `\page` with a blank after it, as writers
#' end their files ("ends here, inside the group ...: it may have been cut
#' short"). A file that ends as written, without its last `}`, is said to
#' miss that `}`. A `{` as the file's last byte is said to be typed at the
#' end or the file cut.
#'
#' Where no byte shows a sign, the brace lost from the writer's own markup
#' is looked for (status 4, 5, 6). Writers repeat their markup: every
#' paragraph, row, cell and font table entry the same control words at
#' the same depth. A `}` lost puts every later piece of markup one level
#' deeper than the same markup before it; a `{` lost, or a `}` doubled, one
#' level shallower. Each control word is taken with the control word that
#' begins its group and its depth; the place is the gap between two
#' control words where the most words after it sit one level off from
#' words of their kind met at least twice before it, less those that sit
#' as words of their kind met before it did, at least two in all. For a
#' stray `}` the place lies before the outer group closed. In that gap, a
#' lost `}` stood right after its last byte that is neither a blank nor a
#' `{` (on a line of its own where the gap ends with an empty line); for a
#' stray `}`, the gap is held against the braces the writer puts in the
#' same gap elsewhere: fewer `{`, a `{` lost before the next control word;
#' more `}`, the second of two `}` in a row, or the gap's last `}`. The
#' cause says which markup shifts and from which line ("a '\}' is most
#' likely missing here: from line 99 on, the table's rows sit one level
#' deeper than before"). Where two faults shift the markup twice (the
#' markup that counts is one level off from markup met only after an
#' earlier shift), the cause names the first. Where no gap stands out, the
#' group's own `}` is said to be missing (status 5, 6), or the group is
#' shown where it closed early (status 4). Status 3 points at the `{` that
#' would have been open as the thousandth brace.
#'
#' Writers also repeat their groups: a row, a paragraph, a cell's text.
#' For a stray `}`, the markup back from where the outer group closed
#' early is read against the markup back from the `}` of the group like
#' the last one before it: the same control words at the same depths up
#' to the fault, and the braces of the gap where their depths part say
#' whether a `}` is one too many there or a `{` is missing ("this '\}' is
#' most likely one too many: from here to where the outer group closes,
#' at ..., the markup stands a level shallower than the same markup before
#' the '\}' at ..."). For braces left open, the last group opened in the
#' outer group is read forward against the group before it, for where it
#' goes on past the same markup without its `}`, or where its markup
#' first stands a level deeper. A sign of typed text at the brace found
#' one too many gives its own sentence. A group that closed early at a
#' `}` whose text runs on, with no markup, to the `}` that closes the
#' outer group, on the same line, had that `}` typed into it.
#'
#' No rule wins by coming first. The signs, the gaps where the markup
#' shifts and the group's own place each propose a place; a proposal stays
#' only where its repair (the lost brace put back, the extra one taken out,
#' the typed one escaped) balances the file from there on. Each is weighed
#' by how regular its repair leaves the markup: every control word is
#' paired with the one of its kind before it, and a repair gains a pair
#' that it brings to one depth and loses one that it parts; a sign adds to
#' that, a strong one more. The heaviest wins. Where two places far apart
#' weigh the same, the cause says so and names the stretch between them
#' ("no place stands out: the fault most likely lies between line 2, column
#' 91 and line 51, column 34"). Markup that shifts is a brace lost: such a
#' file is not said to have been cut short.
#'
#' The rules were made on the files of half of the writers of the
#' project's evaluation (`make cause-eval`: `rtf`, `flextable`, `huxtable`,
#' `pharmaRTF`, `tidytlg` and pandoc) and checked on the other half (`r2rtf`,
#' `rtables`, `rlistings`, `reporter` and LibreOffice), with faults at places
#' drawn at random. The cause stands within 16 bytes of the fault for 91%
#' and 88% of deleted `{`, 91% and 89% of deleted `}`, 90% and 86% of
#' doubled `{` and 94% and 99% of doubled `}` (development half, then
#' check half), and for all but 1 to 7 of 280 braces typed into a text in
#' each half; a copy cut short is said to be so in 98% and 99%, and no
#' whole file with a fault is.
#'
#' The cause and the excerpt are worked out only for failing files, in one
#' more reading of the file right after its check, with the same rules as
#' the excerpt: only while it is still the file that was checked. The file
#' is read in blocks, in bounded memory and in time linear in its size
#' whatever its lines, and only as far as the rule needs: back from the end
#' for braces left open, back from where the outer group closed for a
#' stray brace, then forward through the stretch that holds the fault.
#'
#' @section Text a reader will show otherwise:
#' A file whose braces balance can still show other text than was typed: a
#' reader drops a control word it does not know, takes a pair of braces as
#' a group, shows bytes in the file's code page and reads nothing after the
#' outer group closed. The signs are kept to what writers do not write, so
#' that a file a writer made from plain text gets none:
#' * a run of bytes that is valid UTF-8 (C2-DF and one byte of 80-BF, E0-EF
#'   and two, F0-F4 and three, without overlong forms) in a file of an
#'   8-bit code page, where no other byte from 0x80 up stands outside such
#'   runs: none where the file declares UTF-8 (`\ansicpg65001`), a code
#'   page or font character set of two bytes a character, in `\bin` data
#'   or after the outer group. A run is read in the code page of the
#'   character set of the font that the last `\fN` before it sets (`\fcharset238`
#'   is code page 1250), else in the file's (`\ansicpg`, 1252 where it
#'   declares none), and the warning says which. A font of the default
#'   character set (`\fcharset1`) is shown in the reader's own code page, so
#'   that a reader on a UTF-8 system shows the run as typed: no warning;
#' * a backslash typed in a path, before letters: after a drive
#'   (`C:\data`), after the `\\` of a network path (`\\server\share`), or
#'   between a word and more of the path (`adam\adsl.sas7bdat`). Writers
#'   put their own control words after a brace, another word or a line's
#'   start, and after text only where it ends (`15\cell`, `Total\par`), so
#'   such words are left alone; a path is one place however many of its
#'   backslashes begin words;
#' * a backslash typed in other text: a control word right after a word of
#'   text (`N\A`, `Placebo\Vehicle`, `Events\nSafety Population`), or after a
#'   blank and right before punctuation (`\d+`). A word with a capital letter
#'   is never markup; one in lower case is a sign only where punctuation, or
#'   a blank and text, follow it, or where the text ends right after it, at
#'   a `}` or a word that ends a paragraph, a cell or a row (`Headac\he}`,
#'   `fibrillatio\n\cell`). The word, with its number, must be one that
#'   the file uses nowhere else and that readers do not know (`\tab`, `\qc`
#'   and the words writers put in text are known): writers write their words
#'   the same way all through a file;
#' * a backslash typed before a digit, a blank or punctuation, a control
#'   symbol that no reader knows (`15.\5`, `\(11.9)`): a reader drops it and
#'   the character after it. Writers' own symbols (`\~`, `\-`, `\_`, `\*`,
#'   `\'`, `\:`, `\|`) and the one right after a `\uN`, its fallback, are left
#'   alone;
#' * `\\` right after text and before a word in lower case, with a number or
#'   of three letters or more, that the file uses as markup elsewhere with
#'   the same number (`Demographics\\b0\par`, where the file writes `\b0`):
#'   a backslash typed at the end of the text took the writer's own, and the
#'   word shows as text. A `\\` before other letters or another number
#'   (`C:\\out\\tab14.rtf`) is an escaped backslash, as meant, and so is a
#'   run of escaped words or one beside an escaped brace, markup quoted as
#'   text (`\{\\rtf1\\ansi`);
#' * a `{` after text, or a blank after text, on its line and before text
#'   (`Placebo {x}`, `Population { interim`): writers begin their own groups
#'   with a control word (`{\b`) or wrap a cell's text right after a control
#'   word (`\intbl {Placebo}`). The `}` that a reader pairs with it is named;
#' * a pair of braces with text alone between them, right after a control
#'   word: around a whole cell (`\fs18 {missing}\cell`, or inside the
#'   writer's run, `{\f0 {missing}}\cell`) among at least three cells of
#'   which no other is wrapped so, or at a title's start, before more text
#'   (`\fs18 {Interim Analysis} Safety`);
#' * in a file that passed, text after the outer group closed, with how
#'   many bytes and lines a reader leaves out: writers end a file with its
#'   last `}` and at most blanks, line feeds or NUL bytes;
#' * a `\uN` that cannot be what was meant: the hex number of a character
#'   from U+2000 to U+2799 read as decimal (`\u2265` is U+08D9), where the
#'   file uses no other character of that script; a number below 32 followed
#'   by hex digits with a letter (`\u00b5`); or, where the file sets no
#'   other `\uc`, a blank and a word or a number of two characters or more
#'   right after it, whose first character a reader takes as the fallback
#'   (`\u8805 marks`, `\u8805 65`), or a blank and a digit after a character
#'   that is no digit (`\u8805 5`; `\u178 2` is a superscript 2 and its
#'   fallback).
#'
#' A warning never changes a status, and what stands after the outer group
#' closed, which a reader never reads, declares nothing either (a `\uc`, a
#' code page, a font's character set). The file is read again in blocks, as
#' for the cause and by the same rules, in bounded memory, and in the same
#' reading as the cause for a failing file: in each block a screen per sign
#' finds the few places where it may stand, with searches for bytes that
#' are rare in a writer's markup, and only the stretches around them are
#' judged. Words after `\\`, typed words and scripts are judged at the end
#' of the file, for at most 256 of each; a word after `\\` that no later
#' block uses as markup, and the uses of a typed word, are looked for in the
#' blocks before it. A file that passed and
#' fits in one block is read whole once, and found clean at once where no
#' screen finds anything in it. `warnings = FALSE` reads no file for them.
#'
#' @section Printing:
#' The table prints as a report: a line with the counts, then each failing
#' file, each file that passed with warnings, and the files that passed;
#' the first 10 of each, then how many more, and `print(findings, n = Inf)`
#' shows them all. Each file's entry begins with its mark and its place,
#' `path:line:column`: for a failing file, where its likely cause stands,
#' and what was found and where; under it the cause and the text around it,
#' then the text around the routine's own finding where it stands
#' elsewhere. A file with warnings shows its first, and how many more
#' [rtf_text_warnings()] lists. Every line fits `getOption("width")`, or
#' `width`: text is wrapped, a long path broken and an excerpt cut down
#' around its brace. `style = "lines"` gives one line per file, the first
#' line of its entry, unwrapped, to scan or to search.
#'
#' [format()] gives the report's lines as plain text, so that
#' `writeLines(format(findings), "brace-check.txt")` writes it to a file.
#' [print()] colours each file's mark and makes its place a link to the
#' file at that line and column, only on a console that shows colour and
#' links (as cli finds it: RStudio and most terminals, never a file, a
#' pipe or a log). On a console that redraws a line, a batch that runs for
#' more than a few seconds shows a progress bar while its files are
#' checked. The table is a data frame of class `quillmark_findings`:
#' [as.data.frame()] gives the plain data frame, and [utils::write.csv()]
#' writes it as any other.
#' @seealso [assert_rtf_brackets()] to fail on any file that does not
#'   balance.
#' @export
#' @examples
#' files <- system.file("extdata",
#'   c("report-table.rtf", "unclosed-group.rtf", "stray-brace.rtf"),
#'   package = "quillmark"
#' )
#' findings <- rtf_bracket_findings(files)
#' findings[, c("status", "meaning", "line", "column", "lines")]
#'
#' # The files that need attention, with where to look.
#' findings[findings$status != 0, c("path", "meaning", "line", "column")]
#'
#' # The report, with each failing file's likely cause.
#' findings
#'
#' # The text around the fault, with a caret under the brace.
#' stray <- findings[findings$status == 4, ]
#' cat(stray$excerpt, "\n", strrep(" ", stray$excerpt_at - 1), "^\n", sep = "")
rtf_bracket_findings <- function(path, warnings = TRUE, recursive = FALSE) {
  check_path_arg(path)
  check_flag_arg(warnings, "warnings")
  check_flag_arg(recursive, "recursive")
  path <- folder_files(path, recursive)
  native <- native_paths(path)
  # The bar counts each file twice: its check, then its warnings.
  progress <- batch_progress(2L * length(native))
  on.exit(progress(2L * length(native), done = TRUE), add = TRUE)
  checks <- check_each(native, function(i, status, console, identity) {
    position <- read_findings(status, console, path[i])
    failure_findings(native[[i]], identity, status, console, position$line, position$column, warnings)
  }, progress)
  positions <- read_findings(checks$status, checks$console, path)
  # The failing files' warnings came with their cause; the passing files' are read now.
  scans <- lapply(checks$failures, `[[`, "warning_scan")
  if (warnings) scans <- with_passing_warnings(scans, native, checks, positions, progress)
  warned <- warning_columns(scans, checks$status %in% status_read_through)
  # A column of what was found again in the failing files, NA elsewhere.
  failing <- function(name, missing) {
    vapply(checks$failures, function(found) if (is.null(found)) missing else found[[name]], missing)
  }
  findings <- data.frame(
    path = path,
    status = checks$status,
    meaning = status_meanings[checks$status + 1L],
    line = positions$line,
    column = positions$column,
    lines = positions$lines,
    excerpt = failing("text", NA_character_),
    excerpt_at = failing("at", NA_integer_),
    cause = failing("cause", NA_character_),
    cause_line = failing("cause_line", NA_real_),
    cause_column = failing("cause_column", NA_real_),
    cause_excerpt = failing("cause_excerpt", NA_character_),
    cause_at = failing("cause_at", NA_integer_),
    warned,
    console = checks$console,
    stringsAsFactors = FALSE
  )
  attr(findings, "text_warnings") <- warning_table(path, attr(warned, "places"))
  class(findings) <- c("quillmark_findings", class(findings))
  findings
}

# `scans` with the warnings of the files that passed, as passing_warnings()
# finds them, asked a chunk of files at a time, so that the progress bar
# moves on while they are read.
with_passing_warnings <- function(scans, native, checks, positions, progress, chunk = 1000L) {
  passed <- which(checks$status == status_complete)
  for (part in split(passed, (seq_along(passed) - 1L) %/% chunk)) {
    rows <- part
    scans[rows] <- passing_warnings(native[rows], lapply(checks$identity, `[`, rows), positions$line[rows],
                                    positions$column[rows], positions$lines[rows])
    progress(length(native) + max(rows))
  }
  scans
}

# Where each check's deciding finding stands, and its line count, read back
# from its console text. The messages are fixed, so each status has its one
# place to look: the completion message (0), the stray brace, which ends the
# text (4), or the innermost brace left open, just before the line count
# (5, 6). Text that may hold a path (status 1) is never read.
read_findings <- function(status, console, path) {
  positions <- list(
    list(status_complete, "RTF file is complete with closing '\\}' at line ([0-9]+), column ([0-9]+)\\.\n"),
    list(status_stray_close, "Line ([0-9]+), column ([0-9]+): '\\}' without prior '\\{'\\.\nStopping processing\\.\n$"),
    list(c(status_outer_open, status_brace_open),
         "at line ([0-9]+), column ([0-9]+) was never closed\\.\nRTF file has [0-9]+ lines in total\\.\n$")
  )
  line <- column <- lines <- rep(NA_real_, length(status))
  for (position in positions) {
    rows <- which(status %in% position[[1]])
    numbers <- read_numbers(console[rows], position[[2]], 2L, path[rows])
    line[rows] <- numbers[, 1]
    column[rows] <- numbers[, 2]
  }
  counted <- which(status %in% c(status_complete, status_outer_open, status_brace_open))
  lines[counted] <- read_numbers(console[counted], "RTF file has ([0-9]+) lines in total\\.\n$", 1L, path[counted])[, 1]
  list(line = line, column = column, lines = lines)
}

# The `count` numbers that `pattern` captures in each text, as a matrix of
# doubles; every text must match.
read_numbers <- function(texts, pattern, count, paths) {
  match <- regexpr(pattern, texts, perl = TRUE, useBytes = TRUE)
  unread <- match == -1L
  if (any(unread)) {
    stop("Internal error: the findings for ", paths[which(unread)[1L]], " could not be read.", call. = FALSE)
  }
  starts <- attr(match, "capture.start")
  digits <- substring(texts, starts, starts + attr(match, "capture.length") - 1L)
  matrix(as.numeric(digits), ncol = count)
}

#' Stop unless the braces of every RTF file balance
#'
#' Checks each file as [rtf_bracket_findings()] does and raises an error
#' unless every one of them has status 0, so that a reporting pipeline stops
#' before it hands on a faulty file.
#'
#' @inheritParams rtf_bracket_findings
#' @param warnings What to do with files that pass but hold text that a
#'   reader will show otherwise than it was typed (the `warning` columns of
#'   [rtf_bracket_findings()]): `"warn"`, by default, raises an R warning of
#'   class `quillmark_text_warning` (then `warning` and `condition`) that
#'   names each such file, the place and its excerpt, and carries the table
#'   as its `findings` element; `"fail"` fails such a file as one that does
#'   not balance; `"ignore"` leaves them be, and does not look for them.
#' @return `path`, invisibly, when every file has status 0.
#' @section Errors:
#' Otherwise the whole report of [rtf_bracket_findings()] (the failing files
#' and those with warnings in full) goes to the console first, as a message
#' of class `quillmark_report` that [suppressMessages()] silences; then an
#' error of class `quillmark_unbalanced` (then `error` and `condition`)
#' whose message names each failing file in a line, `path:line:column:
#' what`, wrapped to `getOption("width")`:
#'
#' ```
#' 2 of 3 RTF files failed the brace check:
#' x tlf/stray-brace.rtf:4:12: stray closing brace, found at line 5, column 1
#' x tlf/unclosed-group.rtf:6:1: brace never closed, found at line 4, column 1
#' ```
#'
#' R shows a condition's message up to `getOption("warning.length")` bytes
#' (1000 by default) and cuts the rest: the message names the files while
#' they fit, then says how many more there are, in a line of its own, so
#' that a log shows it whole. The warning of class `quillmark_text_warning`
#' names its files the same way. Its `findings` element holds the whole
#' table of [rtf_bracket_findings()], passing files included.
#' @seealso [expect_rtf_brackets()], the same check as a testthat
#'   expectation.
#' @export
#' @examples
#' report <- system.file("extdata", "report-table.rtf", package = "quillmark")
#' assert_rtf_brackets(report)
#'
#' files <- system.file("extdata",
#'   c("report-table.rtf", "unclosed-group.rtf", "stray-brace.rtf"),
#'   package = "quillmark"
#' )
#' result <- tryCatch(assert_rtf_brackets(files), quillmark_unbalanced = function(e) e)
#' writeLines(conditionMessage(result))
#' result$findings[, c("path", "status", "meaning")]
assert_rtf_brackets <- function(path, warnings = c("warn", "fail", "ignore"), recursive = FALSE) {
  if (missing(warnings)) warnings <- "warn"
  check_warnings_arg(warnings)
  findings <- rtf_bracket_findings(path, warnings = warnings != "ignore", recursive = recursive)
  report_before_conditions(findings, warnings)
  warn_of_text(findings, warnings)
  message <- failing_message(findings, warnings)
  if (is.null(message)) {
    return(invisible(path))
  }
  stop(structure(
    class = c("quillmark_unbalanced", "error", "condition"),
    list(message = message, call = NULL, findings = findings)
  ))
}

# `word` as it reads after the number `count`.
plural <- function(count, word) ifelse(count == 1, word, paste0(word, "s"))
