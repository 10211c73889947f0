# How regular the depths of the writer's repeated markup are after a
# repair at a place, beside before it: the measure by which the arbiter
# (cause_arbiter.R) weighs every rule's proposal. A piece of markup is a
# control word of a kind (its first letters and those of its group's first
# word, as in cause_shift.R), and each piece is paired with the one of its
# kind before it. A repair moves everything after its place by one level,
# so it changes only the pairs that straddle the place, one per kind: each
# adds one where the repair brings its two pieces to one depth, and takes
# one away where it parts two pieces that stood at one depth. Unlike the
# shift measure, which counts the markup met before a place, this one sees
# what a repair does to the markup between the place and the fault too:
# a header whose depths differ from the body's straddles one place only.
#
# It is kept in the shift scan's pass, at chosen places (`keep`), in
# bounded memory: a pair that straddles a kept place and ends in a later
# block waits, as the kind and the depth of its first piece, until that
# kind is met again.

# Kinds of markup paired, in the order they are first met; later kinds are
# passed over.
regularity_kind_limit <- 1024L

regularity_scan <- function(delta) {
  list(delta = delta, kinds = numeric(), last = numeric(), value = numeric(), tag = numeric(),
       waiting = list(keep = integer(), kind = integer(), depth = numeric()))
}

# What a pair whose second piece sits `apart` levels deeper than its first
# changes, where the repair moves the second by `delta` levels back.
pair_change <- function(apart, delta) {
  change <- (apart == delta) - (apart == 0)
  change[is.na(change)] <- 0
  change
}

# The measure brought up to date with a block's words, of kinds `kind`
# (without their depth) at depths `depth`, in order; `keep` holds the
# words after which the measure is kept, and `tag` what each is known by.
regularity_step <- function(reg, kind, depth, keep, tag) {
  fresh <- unique(kind[!(kind %in% reg$kinds)])
  fresh <- fresh[seq_len(min(length(fresh), regularity_kind_limit - length(reg$kinds)))]
  kinds <- c(reg$kinds, fresh)
  last <- c(reg$last, rep(NA_real_, length(fresh)))
  index <- match(kind, kinds)
  # Words of kinds passed over count as words, but pair with none.
  n <- length(kind)
  by_kind <- order(index, method = "radix", na.last = TRUE)
  same <- c(FALSE, index[by_kind][-1L] == index[by_kind][-n]) & !is.na(index[by_kind])
  before <- integer(n)
  before[by_kind[same]] <- by_kind[which(same) - 1L]
  after <- integer(n)
  after[by_kind[which(same) - 1L]] <- by_kind[same]
  first_depth <- ifelse(before > 0L, depth[pmax(before, 1L)], last[index])
  change <- pair_change(depth - first_depth, reg$delta)
  # Pairs that end in the block straddle the places from their first piece
  # (or the block's start) to the word before their second.
  ends <- seq_len(n)
  from <- pmax(before, 1L)
  up <- change > 0 & from < ends
  down <- change < 0 & from < ends
  steps <- tabulate(from[up], n) - tabulate(ends[up], n) - tabulate(from[down], n) + tabulate(ends[down], n)
  straddling <- cumsum(steps)
  # Pairs of earlier kept places that the block's first piece of a kind ends.
  waiting <- reg$waiting
  if (length(waiting$kind) > 0L) {
    met <- match(waiting$kind, index)
    closed <- !is.na(met)
    changes <- pair_change(depth[met[closed]] - waiting$depth[closed], reg$delta)
    reg$value <- reg$value + tabulate(waiting$keep[closed][changes > 0], length(reg$value)) -
      tabulate(waiting$keep[closed][changes < 0], length(reg$value))
    waiting <- lapply(waiting, `[`, !closed)
  }
  # The kept places of the block: the pairs that end in it are counted; those
  # of kinds met last at or before the place wait, as do those of kinds met
  # before the block and not in it.
  lasts <- which(after == 0L & !is.na(index))
  absent <- which(!is.na(last) & !(seq_along(kinds) %in% index))
  first_pieces <- before == 0L & !is.na(first_depth)
  mine <- length(reg$value) + seq_along(keep)
  reg$value <- c(reg$value, vapply(keep, function(at) if (at > 0L) straddling[at] else sum(change[first_pieces]), 0))
  reg$tag <- c(reg$tag, tag)
  open <- lapply(keep, function(at) lasts[lasts <= at])
  counts <- lengths(open) + length(absent)
  waiting <- list(keep = c(waiting$keep, rep(mine, counts)),
                  kind = c(waiting$kind, unlist(lapply(open, function(o) c(index[o], absent)))),
                  depth = c(waiting$depth, unlist(lapply(open, function(o) c(depth[o], last[absent])))))
  last[index[lasts]] <- depth[lasts]
  reg$kinds <- kinds
  reg$last <- last
  reg$waiting <- waiting
  reg
}
