# One arbiter between the rules of a failing file's cause, in place of an
# order of rules in which the first to speak hides the others. Each rule
# proposes places with its evidence. A proposal stays only where its
# repair (the lost brace put back, the extra one taken out, the typed one
# escaped) balances the file from that place on. Every repair of one
# status moves the depth of all that follows it by the same level, so the
# repaired file balances exactly where the place lies in the stretch that
# the braces allow: up to where the outer group closed early, for a stray
# '}'; after the last group opened directly in the innermost brace left
# open, for braces left open. Of the proposals that stay, each is weighed
# by how regular its repair leaves the depths of the writer's repeated markup
# (cause_regularity.R), with what its own evidence adds; the heaviest wins.
# Where the two heaviest stand on different lines and weigh within
# `clear_margin`, no place is clearly best: the cause says so, and names
# the stretch between them.

# What a rule's own evidence adds to the regularity measure at its place,
# in pairs of markup. A sign of typed text is seen in the bytes at the
# brace, as the grammar of the head's tables and a group that parts from
# the one like it before it are, and only markup set clearly more regular
# elsewhere outweighs them;
# the structure's own place (where the group closed early, the file's
# last '}') adds nothing, and stands where no repair leaves the markup
# more regular.
evidence_weights <- c(strong = 16, grammar = 16, `repeat` = 16, medium = 4, shift = 0, structure = 0)
# The least that the regularity measure counts at a place, in pairs.
regular_floor <- -2
# Pairs of markup within which two proposals weigh the same.
clear_margin <- 0

# A rule's proposal: its cause as cause_at() gives it, the place's 0-based
# `offset`, and the kind of its evidence (a name of `evidence_weights`).
proposal <- function(place, cause, evidence) {
  c(cause_at(place, cause), list(offset = place$offset, evidence = evidence))
}

# The cause that the proposals give, as cause_at() gives it: of those whose
# place lies in `stretch` (its first and last offsets), or of all where
# none does, the heaviest by the regularity measure at its place (its own
# `regular`, or that of `measures`, as probe_measures() gives them) and
# its evidence. The first proposal wins a tie: the rules propose their
# places in the order of their evidence.
arbitrate <- function(proposals, stretch, measures) {
  if (length(proposals) == 0L) {
    return(NULL)
  }
  proposals <- repeat_joins_shift(proposals)
  offsets <- vapply(proposals, `[[`, 0, "offset")
  # A shift's evidence is a gap between two control words: a repair
  # anywhere in it moves the same markup, so the gap stays where any of it
  # lies in the stretch.
  reach <- vapply(proposals, function(one) if (is.null(one$gap)) c(one$offset, one$offset) else one$gap, c(0, 0))
  stays <- reach[2L, ] >= stretch[1L] & reach[1L, ] <= stretch[2L]
  if (!any(stays)) stays[] <- TRUE
  proposals <- proposals[stays]
  regular <- measures$regular[match(offsets[stays], measures$offset)]
  own <- vapply(proposals, function(one) if (is.null(one$regular)) NA_real_ else one$regular, 0)
  regular[!is.na(own)] <- own[!is.na(own)]
  regular[is.na(regular)] <- 0
  # A repair that leaves the markup less regular than before counts against
  # its place, but by no more than `regular_floor`: where the markup is
  # irregular anyway (a header, a font table), the measure says little.
  weight <- pmax(regular, regular_floor) + evidence_weights[vapply(proposals, `[[`, "", "evidence")]
  ranked <- order(-weight, seq_along(weight))
  best <- proposals[[ranked[1L]]]
  rival <- if (length(ranked) > 1L) proposals[[ranked[2L]]]
  # Where no repair leaves the markup more regular, the measure is silent, and
  # the order of the proposals decides.
  if (is.null(rival) || weight[ranked[2L]] <= 0 || weight[ranked[1L]] - weight[ranked[2L]] > clear_margin ||
      abs(rival$offset - best$offset) <= shift_gap_bytes) {
    return(best[c("cause", "line", "column", "byte", "near")])
  }
  first <- if (rival$offset < best$offset) rival else best
  last <- if (rival$offset < best$offset) best else rival
  cause_at(best, sprintf(unclear_said, where(first), where(last)))
}

# The cause where no place is clearly best, with the places it lies
# between, each as where() says it.
unclear_said <- "no place stands out: the fault most likely lies between %s and %s"

# The line and column of each end of the stretch that `cause` names where
# no place is clearly best, or NULL for any other cause.
unclear_stretch <- function(cause) {
  if (is.na(cause)) {
    return(NULL)
  }
  pattern <- sprintf(unclear_said, "line ([0-9]+), column ([0-9]+)", "line ([0-9]+), column ([0-9]+)")
  found <- regmatches(cause, regexec(paste0("^", pattern, "$"), cause))[[1L]]
  if (length(found) == 5L) as.numeric(found[-1L])
}

# `proposals` where the group like it before a group finds the fault in
# the gap where the markup shifts, and the same repair: the two rules
# agree, and the shift, which weighs every gap of its kind, places the
# brace in the gap. The shift takes the weight of the group's evidence,
# and the group's proposal is dropped.
repeat_joins_shift <- function(proposals) {
  evidence <- vapply(proposals, `[[`, "", "evidence")
  repeats <- which(evidence == "repeat")
  joined <- integer()
  for (k in which(evidence == "shift")) {
    gap <- proposals[[k]]$gap
    fault <- proposals[[k]]$fault
    inside <- repeats[vapply(proposals[repeats], function(one) {
      !is.null(gap) && one$offset >= gap[1L] && one$offset <= gap[2L] && identical(one$fault, fault)
    }, FALSE)]
    if (length(inside) > 0L) {
      proposals[[k]]$evidence <- "repeat"
      joined <- c(joined, inside)
    }
  }
  if (length(joined) > 0L) proposals[-unique(joined)] else proposals
}

# The places where the markup shifts, and the one whose repair leaves it
# most regular, as shift_cause() gives them, as proposals.
shift_proposals <- function(shift) {
  places <- Filter(Negate(is.null), shift[c("cause", "steadiest", "most_regular")])
  lapply(places, function(one) c(one, evidence = "shift"))
}
