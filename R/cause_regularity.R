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
# A block is counted once the next one is met: a place that the next one
# keeps again under its tag (the best gap of a stretch that goes on) is
# never counted, and its block costs only what a block with no place does.
regularity_step <- function(reg, kind, depth, keep, tag) {
  held <- reg$held
  reg$held <- list(kind = kind, depth = depth, keep = keep, tag = tag)
  if (is.null(held)) {
    return(reg)
  }
  again <- held$tag < 0 & held$tag %in% tag
  regularity_block(reg, held$kind, held$depth, held$keep[!again], held$tag[!again])
}

# The measure with the block it holds counted, once the reading ends.
regularity_done <- function(reg) {
  held <- reg$held
  reg$held <- NULL
  if (is.null(held)) reg else regularity_block(reg, held$kind, held$depth, held$keep, held$tag)
}

# regularity_step() of a block counted now.
regularity_block <- function(reg, kind, depth, keep, tag) {
  index <- match(kind, reg$kinds)
  fresh <- unique(kind[is.na(index)])
  fresh <- fresh[seq_len(min(length(fresh), regularity_kind_limit - length(reg$kinds)))]
  kinds <- c(reg$kinds, fresh)
  last <- c(reg$last, rep(NA_real_, length(fresh)))
  if (length(fresh) > 0L) index <- match(kind, kinds)
  reg <- close_waiting(reg, index, depth)
  if (length(keep) == 0L) {
    # A block with no place kept only ends pairs and leaves the last depths.
    lasts <- which(!duplicated(index, fromLast = TRUE) & !is.na(index))
    last[index[lasts]] <- depth[lasts]
    reg$kinds <- kinds
    reg$last <- last
    return(reg)
  }
  # Words of kinds passed over count as words, but pair with none.
  n <- length(kind)
  before <- previous_of_kind(index)
  first_depth <- last[index]
  inside <- before > 0L
  first_depth[inside] <- depth[before[inside]]
  change <- pair_change(depth - first_depth, reg$delta)
  # The pairs that end in the block after a kept place and begin at or
  # before it (or before the block) straddle it; those of kinds met last at
  # or before the place wait, as do those of kinds met before the block and
  # not in it.
  lasts <- which(!duplicated(index, fromLast = TRUE) & !is.na(index))
  absent <- which(!is.na(last) & !(seq_along(kinds) %in% index))
  mine <- length(reg$value) + seq_along(keep)
  # Each pair adds its change to the places from its first piece to the
  # word before its second.
  ends <- which(change != 0)
  straddling <- c(sum(change[before == 0L]), gap_sums(pmax(before[ends], 1L), ends, change[ends], n))
  reg$value <- c(reg$value, straddling[keep + 1L])
  # A place kept again under its tag replaces the one before: its pairs wait no more.
  waiting <- reg$waiting
  again <- which(reg$tag %in% tag)
  if (length(again) > 0L) waiting <- lapply(waiting, `[`, !(waiting$keep %in% again))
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

# The measure with the pairs of earlier kept places that wait for a kind
# ended where the block (its words of kinds numbered `index`, at `depth`)
# first holds that kind.
close_waiting <- function(reg, index, depth) {
  waiting <- reg$waiting
  if (length(waiting$kind) == 0L) {
    return(reg)
  }
  met <- match(waiting$kind, index)
  closed <- !is.na(met)
  changes <- pair_change(depth[met[closed]] - waiting$depth[closed], reg$delta)
  reg$value <- reg$value + tabulate(waiting$keep[closed][changes > 0], length(reg$value)) -
    tabulate(waiting$keep[closed][changes < 0], length(reg$value))
  reg$waiting <- lapply(waiting, `[`, !closed)
  reg
}

# The least that a gap's pairs within its block must favour its repair for
# the gap to be weighed as a place of its own: below it, a writer's own
# nesting (a header, a field) favours some gap in almost every block.
regular_candidate_floor <- 3

# The gap of a block's words (kinds `kind` without their depth, at `depth`)
# whose repair the pairs that lie wholly in the block favour most, among
# the gaps after the words `allowed`: the word after which it stands and
# that measure, or NULL where no gap reaches `regular_candidate_floor`.
# Where the shift measure finds no gap (its markup met only once before
# the fault, as a file's last paragraphs are), this still sees a kind
# whose one earlier piece stood a level off.
regular_candidate <- function(kind, depth, delta, allowed) {
  n <- length(kind)
  if (n < 2L || length(allowed) == 0L) {
    return(NULL)
  }
  before <- previous_of_kind(kind)
  second <- which(before > 0L)
  first <- before[second]
  measure <- gap_sums(first, second, pair_change(depth[second] - depth[first], delta), n)
  best <- allowed[which.max(measure[allowed])]
  if (measure[best] < regular_candidate_floor) {
    return(NULL)
  }
  list(word = best, measure = measure[best])
}

# For each of a block's words of kinds `kind` (NA: a kind that pairs with
# none), the place of the word of its kind before it in the block; 0 where
# none is.
previous_of_kind <- function(kind) {
  n <- length(kind)
  by_kind <- order(kind, method = "radix", na.last = TRUE)
  sorted <- kind[by_kind]
  same <- c(FALSE, sorted[-1L] == sorted[-max(n, 1L)])[seq_len(n)] & !is.na(sorted)
  before <- integer(n)
  before[by_kind[same]] <- by_kind[which(same) - 1L]
  before
}

# The sum at each of `n` gaps (the gap after each word) of the changes
# (one or minus one) of the pairs that straddle it: each pair, from its
# word `first` to its word `second`, adds its change to the gaps from its
# first piece to the word before its second.
gap_sums <- function(first, second, change, n) {
  up <- change > 0
  down <- change < 0
  cumsum(tabulate(first[up], n) - tabulate(first[down], n) - tabulate(second[up], n) + tabulate(second[down], n))
}
