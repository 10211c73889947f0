# The likely cause of braces left open at the end (status 5 and 6).
#
# One '{' too many (a '{' typed into the text), or one '}' lost (escaped by
# a '\' that ended the text): every later '}' closes the group one level
# out from the one it was written for, so the innermost brace left open at
# the end lost its '}' to the last group opened directly inside it. The
# fault lies inside that group, from its '{' to the end of the file. With
# no group opened inside it, its own '}' is missing: the file ends inside
# it.

# Follows a failing file's blocks for the places the rule needs: the
# innermost brace left open (the last '{' after which `open_count` braces
# are open), the last group opened directly inside it, and the file's last
# byte that is not a blank.
open_scan <- function(open_count) {
  list(state = list(open_count = open_count, innermost = NULL, group = NULL, last_text = NULL, done = FALSE),
       step = open_step)
}

open_step <- function(state, block, braces, place) {
  opens <- braces$kind == 1L
  innermost <- which(opens & braces$depth == state$open_count)
  after <- 0L
  if (length(innermost) > 0L) {
    after <- innermost[length(innermost)]
    state$innermost <- byte_at(block, place, braces$at[after])
    state$group <- NULL
  }
  groups <- which(opens & braces$depth == state$open_count + 1L & seq_along(opens) > after)
  if (length(groups) > 0L) state$group <- byte_at(block, place, braces$at[groups[length(groups)]])
  text <- last_text_byte(block)
  if (!is.na(text)) state$last_text <- byte_at(block, place, text)
  state
}

# The cause from what open_scan() found, reading the stretch again through
# `con` for a sign of typed text; NULL where the file no longer holds a
# brace left open.
open_cause <- function(con, found, status) {
  innermost <- found$innermost
  last <- found$last_text
  if (is.null(innermost) || is.null(last)) {
    return(NULL)
  }
  if (is.null(found$group) && innermost$offset == last$offset) {
    return(cause_at(innermost, paste("the file ends right after this '{', which nothing closes:",
                                     "a '{' typed at the end, or the file was cut short")))
  }
  if (last$byte != close_byte) {
    return(cause_at(last, sprintf("the file ends here, inside the group opened at %s: it may have been cut short",
                                  where(innermost))))
  }
  fault <- find_sign(con, if (is.null(found$group)) innermost else found$group, status, Inf)
  if (!is.null(fault)) {
    return(cause_at(fault, fault$cause))
  }
  cause_at(last, sprintf(paste("the file ends inside the group opened at %s, whose own '}' is missing:",
                               "it may have been cut short after a '}'"), where(innermost)))
}
