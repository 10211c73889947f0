# Where a brace of the writer's own markup was lost or doubled. Writers
# repeat their markup: every paragraph `{\pard ... \par}` at one depth, every
# row `\trowd ... \row`, every font table entry `{\f0 ...;}`. One '}' lost
# puts every later piece of markup one level deeper than the same markup
# before it; one '{' lost, or one '}' doubled, one level shallower. So the
# fault lies where that depth shifts by one for good.
#
# A piece of markup is a control word, of a kind: its first letters, the
# first letters of the control word that begins the group it stands in, and
# its depth. For each gap between two control words, the measure is the
# number of control words after it whose kind, one level back, the writer
# had repeated (met twice) before it, less the number whose own kind was
# met before it. The fault lies in the gap where that is highest.
#
# It is found in one pass, in bounded memory: the measure at a gap is a sum
# over the kinds met once or twice before it of their counts to the end of
# the file, less their counts up to the gap. The kinds met change only
# where a kind is met the first or second time; between two such places
# only the highest sum of the counts up to the gap, and the gap where it
# stands, is kept. The counts to the end are added once the file has ended.

# Kinds of markup followed, in the order they are first met; later kinds
# are passed over, so that memory stays bounded.
shift_kind_limit <- 512L
# Later pieces of markup that must stand one level off for a gap to count:
# one alone is too easily a writer's own nesting.
shift_min_count <- 2L
# Letters of a control word that tell kinds apart (\pard and \par are both
# a paragraph's), and of the word that names its group.
shift_key_letters <- 4L
shift_group_letters <- 3L
# The longest control word: RTF's words have at most 32 letters.
shift_word_bytes <- 40L
# Bytes kept from each end of a gap: the fault's byte is looked for in them.
shift_gap_bytes <- 256L
# Blocks of a file's end read first for a '}' lost: most faults stand near
# the end of a file. Each further reading takes four times as much.
shift_window_blocks <- 4
# The depth at which a reading from the middle of a file starts.
shift_middle_depth <- 500
# Pairs of a kind and the word after it whose gaps are counted.
shift_gap_pair_limit <- 2048L
# Kinds are numbered by depth below the checker's limit of 1000 open braces.
shift_depth_span <- 1024
shift_word_keys <- 53^shift_key_letters

# The reader's consumer (see follow_blocks()). `delta` is +1 where later
# markup sits deeper (a '}' lost: braces left open), -1 where it sits
# shallower (a stray '}'); for a stray '}', nothing after it is counted, and
# no gap after the outer group's close can hold the fault. `probes` are
# offsets of places that other rules propose: the regularity measure is
# kept at each, so that every proposal is weighed by the same measure.
shift_scan <- function(delta, probes = numeric()) {
  probes <- sort(unique(probes))
  list(state = list(delta = delta, done = FALSE, closed = FALSE, names = numeric(shift_depth_span + 1),
                    probes = probes, regularity = regularity_scan(delta),
                    kinds = numeric(), counts = integer(), sum = 0, event_kind = integer(), event_twice = logical(),
                    best = numeric(), spots = list(), waiting = integer(), regular_spots = list(),
                    gaps = list(pair = numeric(), n = numeric(), opens = numeric(), closes = numeric())),
       step = shift_step)
}

# The code of each byte value that is a letter, 1 to 52, and 0 for the
# others, by the value plus one.
letter_table <- c(integer(65), 1:26, integer(6), 27:52, integer(133))

# The code of each letter byte, 1 to 52; 0 for any other byte or NA.
letter_codes <- function(bytes) {
  codes <- letter_table[as.integer(bytes) + 1L]
  codes[is.na(codes)] <- 0L
  codes
}

# The control words of `bytes`: the place of each one's backslash, its key
# from its first letters, and whether it begins a group (a '{' that counts
# right before it). `carry` says that the first byte follows an odd run of
# backslashes.
shift_words <- function(bytes, carry) {
  slashes <- grepRaw(backslash_byte, bytes, fixed = TRUE, all = TRUE)
  slashes <- slashes[letter_codes(bytes[slashes + 1L]) > 0L]
  slashes <- slashes[!is_escaped(bytes, slashes, carry)]
  key <- numeric(length(slashes))
  going <- rep(TRUE, length(slashes))
  for (k in seq_len(shift_key_letters)) {
    code <- letter_codes(bytes[slashes + k]) * going
    going <- code > 0L
    key <- key * 53 + code
  }
  before <- slashes - 1L
  opening <- before >= 1L & bytes[pmax(before, 1L)] == open_byte
  opening[opening] <- !is_escaped(bytes, before[opening], carry)
  list(at = slashes, key = key, opening = opening)
}

# The reader's step: the counts brought up to date with one block.
shift_step <- function(state, block, braces, place) {
  size <- length(block)
  # Words run on into the next block's first bytes; the word after a
  # block's last one is looked for there too.
  bytes <- c(block, place$after)
  words <- shift_words(bytes, place$carry)
  counted <- words$at <= size
  # A stray '}': nothing after it counts, and the reading can stop.
  below <- match(TRUE, braces$depth < 0L)
  if (!is.na(below)) {
    counted <- counted & words$at < braces$at[below]
    state$done <- TRUE
  }
  before <- findInterval(words$at[counted], braces$at)
  depth <- ifelse(before == 0L, place$depth, braces$depth[pmax(before, 1L)])
  named <- group_names(state$names, braces, words, words$at[counted], depth)
  state$names <- named$names
  in_range <- depth >= 0L & depth < shift_depth_span
  # The kind without its depth, which the regularity measure pairs by.
  piece <- (named$group * shift_word_keys + words$key[counted])[in_range]
  depth <- depth[in_range]
  kind <- piece * shift_depth_span + depth
  usable <- which(counted)[in_range]
  # Where the outer group closes early, no later gap holds the fault.
  closing <- if (state$delta < 0L) match(0L, braces$depth) else NA_integer_
  until <- if (state$closed) 0 else if (is.na(closing)) Inf else braces$at[closing]
  state$closed <- state$closed || !is.na(closing)
  view <- list(block = block, bytes = bytes, place = place, words = words, braces = braces, piece = piece,
               depth = depth)
  state <- fill_waiting(state, view)
  shift_count(state, view, usable, kind, until)
}

# The name of the group that each word at `at` (at `depth`) stands in: the
# first letters of the control word that begins it, 0 for a group that
# begins with text and outside every group. `names` holds the name of the
# group open at each depth (from 0) before the block, and is given back as
# it stands after it.
group_names <- function(names, braces, words, at, depth) {
  # Only a group at a depth that kinds are numbered by names its words.
  opens <- which(braces$kind == 1L & braces$depth >= 0 & braces$depth < shift_depth_span)
  first_word <- match(braces$at[opens] + 1L, words$at)
  opened <- ifelse(is.na(first_word), 0, words$key[first_word] %/% 53^(shift_key_letters - shift_group_letters))
  group <- names[pmax(depth, 0) + 1]
  # The last '{' before each word that opened a group at the word's depth,
  # for every depth at once: places are keyed by their depth first.
  level <- braces$depth[opens]
  keys <- level * 2^32 + braces$at[opens]
  by_key <- order(keys, method = "radix")
  last <- findInterval(depth * 2^32 + at, keys[by_key])
  inside <- last > 0L
  inside[inside] <- level[by_key[last[inside]]] == depth[inside]
  group[inside] <- opened[by_key[last[inside]]]
  latest <- !duplicated(level, fromLast = TRUE)
  names[level[latest] + 1] <- opened[latest]
  list(names = names, group = group)
}

# The counts brought up to date with the block's words numbered `usable`
# (of `view$words`), of kinds `kind`; only words before `until` can begin
# the gap that holds the fault.
shift_count <- function(state, view, usable, kind, until) {
  every_word <- usable
  known <- length(state$kinds)
  fresh <- unique(kind[!(kind %in% state$kinds)])
  fresh <- fresh[seq_len(min(length(fresh), shift_kind_limit - known))]
  kinds <- c(state$kinds, fresh)
  index <- match(kind, kinds)
  usable <- usable[!is.na(index)]
  index <- index[!is.na(index)]
  if (length(index) == 0L) {
    return(keep_regularity(state, view, every_word, integer(), numeric(), kind, until))
  }
  delta <- state$delta
  prior <- c(state$counts, integer(length(fresh)))
  # Which time each word's kind is met, from the file's start.
  by_kind <- order(index, method = "radix")
  rank <- integer(length(index))
  rank[by_kind] <- seq_along(index) - match(index[by_kind], index[by_kind]) + 1L
  met <- prior[index] + rank
  # Where each kind is met the second time (0: before the block).
  twice_at <- rep(Inf, length(kinds))
  twice_at[prior >= 2L] <- 0
  second <- which(met == 2L)
  twice_at[index[second]] <- second
  back <- match(kinds[index] - delta, kinds)
  # The sum gains 1 for each word and loses 1 where its kind one level back
  # was met twice; a kind met the second time brings in the count so far of
  # its kind one level on.
  change <- 1 - (!is.na(back) & twice_at[pmax(back, 1L)] <= seq_along(index))
  if (length(second) > 0L) {
    on <- match(kinds[index[second]] + delta, kinds)
    change[second] <- change[second] - vapply(seq_along(second), function(k) {
      if (is.na(on[k])) 0 else prior[on[k]] + sum(index[seq_len(second[k] - 1L)] == on[k])
    }, 0)
  }
  sums <- state$sum + cumsum(change)
  events <- met <= 2L
  stretch <- length(state$event_kind) + cumsum(events)
  state$sum <- sums[length(sums)]
  state$event_kind <- c(state$event_kind, index[events])
  state$event_twice <- c(state$event_twice, met[events] == 2L)
  state$best <- c(state$best, rep(-Inf, sum(events)))
  state$counts <- prior + tabulate(index, length(kinds))
  state$kinds <- kinds
  # Only a stray '}' is judged by the braces of the writer's usual gaps.
  if (delta < 0L) state$gaps <- gap_braces(state$gaps, view, usable, index)
  # The highest sum between two events, at its first gap.
  can <- view$words$at[usable] < until & stretch > 0L
  noted <- integer()
  stretches <- unique(stretch[can])
  # The words of each stretch, found once rather than once a stretch.
  by_stretch <- if (length(stretches) > 1L) split(which(can), stretch[can]) else list(which(can))
  names(by_stretch) <- sort(stretches)
  for (each in sort(stretches)) {
    words_in <- by_stretch[[as.character(each)]]
    top <- words_in[which.max(sums[words_in])]
    if (sums[top] > state$best[each]) {
      state$best[each] <- sums[top]
      state <- note_spot(state, view, usable[top], each, index[top])
      state$spots[[each]]$words_before <- sum(prior) + top
      noted[as.character(each)] <- usable[top]
    }
  }
  # Each spot noted is weighed by the regularity measure too, known by its
  # stretch (negative, apart from the probes' offsets).
  keep_regularity(state, view, every_word, match(noted, every_word), -as.numeric(names(noted)), kind, until)
}

# The regularity measure (cause_regularity.R) brought up to date with the
# block's words numbered `usable` (of `view$words`, of kinds `kind`), whose
# kinds without their depth and depths the view holds (`piece`, `depth`),
# kept after the words `keep` (places in `usable`) known by `tag`, at each
# probe in the block, known by its offset, and, for braces left open, at
# the gap that the block's own pairs favour most, where it stands out (a
# spot of its own, known by a tag below `regular_tag_base`).
keep_regularity <- function(state, view, usable, keep, tag, kind, until) {
  offset <- view$place$offset
  probes <- state$probes[state$probes >= offset & state$probes < offset + length(view$block)]
  keep <- c(keep, findInterval(probes - offset + 1, view$words$at[usable], left.open = TRUE))
  tag <- c(tag, probes)
  # Only for braces left open: before a stray '}', the change of depth from a
  # writer's header to its body favours a gap as much as a fault does. The
  # gap must end at a word of the view.
  if (state$delta > 0L) {
    allowed <- which(view$words$at[usable] < until & usable < length(view$words$at))
    found <- regular_candidate(view$piece, view$depth, state$delta, allowed)
  } else {
    found <- NULL
  }
  if (!is.null(found)) {
    mine <- -(regular_tag_base + length(state$regular_spots) + 1)
    spot <- gap_spot(view, usable[found$word], match(kind[found$word], state$kinds))
    state$regular_spots <- c(state$regular_spots, list(c(spot, list(tag = mine))))
    keep <- c(keep, found$word)
    tag <- c(tag, mine)
  }
  state$regularity <- regularity_step(state$regularity, view$piece, view$depth, keep, tag)
  state
}

# Tags of the gaps kept for their own regularity lie below this, apart from
# those of the stretches' spots.
regular_tag_base <- 1e12

# The braces in the gaps after the block's words numbered `usable` (of
# `view$words`), of the kinds numbered `index`, added to `gaps`: for each
# kind and first letters of the word after the gap, the number of gaps and
# of the '{' and '}' in them, the '{' that begins the next word included.
# A gap that runs on past the block is not counted, nor are pairs past the
# first `shift_gap_pair_limit`.
gap_braces <- function(gaps, view, usable, index) {
  braces <- braces_between(view, usable)
  known <- which(!is.na(braces$opens))
  pair <- index[known] * shift_word_keys + view$words$key[usable[known] + 1L]
  fresh <- unique(pair[!(pair %in% gaps$pair)])
  fresh <- fresh[seq_len(min(length(fresh), shift_gap_pair_limit - length(gaps$pair)))]
  gaps$pair <- c(gaps$pair, fresh)
  gaps$n <- c(gaps$n, numeric(length(fresh)))
  gaps$opens <- c(gaps$opens, numeric(length(fresh)))
  gaps$closes <- c(gaps$closes, numeric(length(fresh)))
  slot <- match(pair, gaps$pair)
  kept <- !is.na(slot)
  slots <- length(gaps$pair)
  gaps$n <- gaps$n + tabulate(slot[kept], slots)
  gaps$opens <- gaps$opens + sums_by(slot[kept], braces$opens[known][kept], slots)
  gaps$closes <- gaps$closes + sums_by(slot[kept], braces$closes[known][kept], slots)
  gaps
}

# The sums of `values` by their `slot`, for slots 1 to `slots`.
sums_by <- function(slot, values, slots) {
  sums <- numeric(slots)
  if (length(slot) > 0L) {
    by_slot <- rowsum(values, slot, reorder = FALSE)
    sums[as.integer(rownames(by_slot))] <- by_slot[, 1L]
  }
  sums
}

# The '{' and '}' between each of the view's words numbered `k` and the
# word after it (the next word's own '{' included); NA where the next word
# is not in the view's bytes, or stands past the block.
braces_between <- function(view, k) {
  words <- view$words
  braces <- view$braces
  after <- words$at[k + 1L]
  after[after > length(view$block)] <- NA
  count <- function(at) findInterval(after - 1L, at) - findInterval(words$at[k], at)
  list(opens = count(braces$at[braces$kind == 1L]), closes = count(braces$at[braces$kind == -1L]))
}

# Up to `count` bytes of the reader's view from place `from` (1-based in the
# block, past its end into the bytes after it), with `margin` bytes on each
# side for an excerpt: the bytes, where the piece begins in them, its
# length, and the line, column and offset of its first byte.
view_piece <- function(view, from, count, margin) {
  block <- view$block
  place <- view$place
  count <- max(0L, min(count, length(view$bytes) - from + 1L))
  lead <- if (from > margin) {
    view$bytes[(from - margin):(from - 1L)]
  } else {
    c(last_bytes(raw(), place$before, margin - from + 1L), view$bytes[seq_len(from - 1L)])
  }
  rest <- view$bytes[seq.int(from, length.out = min(count + margin, length(view$bytes) - from + 1L))]
  offset <- place$offset + from - 1
  at <- line_column(block, place, offset)
  if (from > length(block) + 1L) {
    # In the bytes after the block, past a line feed of theirs.
    feeds <- grepRaw(feed_byte, place$after[seq_len(from - length(block) - 1L)], fixed = TRUE, all = TRUE)
    if (length(feeds) > 0L) {
      at <- list(line = at$line + length(feeds), column = from - length(block) - feeds[length(feeds)])
    }
  }
  list(bytes = c(lead, rest), from = length(lead) + 1L, count = count, line = at$line, column = at$column,
       offset = offset)
}

# The bytes of a piece's gap.
piece_gap <- function(piece) piece$bytes[seq.int(piece$from, length.out = piece$count)]

# What is known of the byte at place `i` of a piece's gap, as byte_at()
# gives it.
piece_byte <- function(piece, i) {
  gap <- piece$bytes[seq.int(piece$from, length.out = i - 1L)]
  feeds <- which(gap == feed_byte)
  line <- piece$line + length(feeds)
  column <- if (length(feeds) > 0L) i - feeds[length(feeds)] else piece$column + i - 1
  j <- piece$from + i - 1L
  near <- near_in_window(piece$bytes, j, j - column + 1)
  # A place at a line's end: the line shown is its own, not the next.
  if (near$brace == feed_byte) near[c("right", "right_cut")] <- list(raw(), FALSE)
  list(offset = piece$offset + i - 1, line = line, column = column, byte = piece$bytes[j], near = near)
}

# The place just past the letters of the word whose backslash is at `at`.
word_end <- function(bytes, at) {
  letters <- letter_codes(bytes[seq.int(at + 1L, min(length(bytes), at + shift_word_bytes))])
  stop_at <- match(0L, letters)
  at + if (is.na(stop_at)) length(letters) + 1L else stop_at
}

# Keeps the gap after word `k` of the view as where the highest sum of
# stretch `each` stands (word `k` of kind number `kind`): its first bytes,
# the braces in it, and its last bytes once the word after it is met.
note_spot <- function(state, view, k, each, kind) {
  state$waiting <- setdiff(state$waiting, each)
  if (k == length(view$words$at)) state$waiting <- c(state$waiting, each)
  state$spots[[each]] <- gap_spot(view, k, kind)
  state
}

# The gap after word `k` of the view (of kind number `kind`) as a spot: its
# first bytes, the braces in it, and its last bytes where the word after it
# is in the view.
gap_spot <- function(view, k, kind) {
  words <- view$words
  end <- word_end(view$bytes, words$at[k])
  gap_to <- if (k < length(words$at)) words$at[k + 1L] - words$opening[k + 1L] - 1L else length(view$bytes)
  spot <- list(head = view_piece(view, end, min(gap_to - end + 1L, shift_gap_bytes), excerpt_width + 1L),
               kind = kind, braces = braces_between(view, k))
  if (k < length(words$at)) spot <- next_word(spot, view, k + 1L, end)
  spot
}

# The spot with the last bytes of its gap, which ends before word `k` of the
# view, and whether that word begins a group; `gap_from` is where the gap
# begins in the view, 1 where it began before.
next_word <- function(spot, view, k, gap_from) {
  start <- view$words$at[k] - view$words$opening[k]
  from <- max(gap_from, start - shift_gap_bytes)
  spot$tail <- view_piece(view, from, start - from, excerpt_width + 1L)
  spot$next_opening <- view$words$opening[k]
  spot$next_key <- view$words$key[k]
  at <- view$words$at[k]
  spot$next_word <- rawToChar(view$bytes[seq.int(at + 1L, word_end(view$bytes, at) - 1L)])
  spot
}

# The spots still waiting for the word after their gap, given this block.
fill_waiting <- function(state, view) {
  if (length(state$waiting) == 0L || length(view$words$at) == 0L) {
    return(state)
  }
  for (each in state$waiting) state$spots[[each]] <- next_word(state$spots[[each]], view, 1L, 1L)
  state$waiting <- integer()
  state
}

# Where the depth of the markup shifts for good, from the reader's finished
# state: what byte_at() gives of the byte there, with `fault` ("lost_close",
# "lost_open" or "extra_close"), `from` (the line from which the markup
# sits off), `what` (that markup, in words), `gap` (the offsets of the
# gap's first byte and of the byte after it), whether the shift is
# `strong`, its `measure` and its `regular` measure (cause_regularity.R);
# NULL where no gap stands out. Of the gaps that stand out, the one whose
# repair leaves the markup most regular is `steadiest`, where it is
# another.
shift_place <- function(state) {
  if (length(state$best) == 0L) {
    return(NULL)
  }
  ahead <- counts_ahead(state)
  total <- event_totals(state, ahead) + state$best
  best <- first_shift(state, total, ahead)
  found <- spot_place(state, best, total)
  regular_place <- most_regular_place(state)
  if (is.null(found)) {
    return(regular_place)
  }
  regular <- regularity_of(state$regularity, -seq_along(total))
  standing <- which(total >= shift_min_count & !is.na(regular))
  steadiest <- standing[which.max(regular[standing])]
  if (length(steadiest) == 1L && steadiest != best && regular[steadiest] > found$regular) {
    found$steadiest <- spot_place(state, steadiest, total)
  }
  weighed <- max(-Inf, found$regular, found$steadiest$regular, na.rm = TRUE)
  if (!is.null(regular_place) && regular_place$regular > weighed) found$most_regular <- regular_place
  found
}

# Of the gaps kept for their own regularity, the one whose repair leaves the
# markup most regular, as spot_place() gives it, where the measure there
# reaches `regular_candidate_floor`; NULL otherwise.
most_regular_place <- function(state) {
  spots <- state$regular_spots
  if (length(spots) == 0L) {
    return(NULL)
  }
  regular <- regularity_of(state$regularity, vapply(spots, `[[`, 0, "tag"))
  best <- which.max(regular)
  if (length(best) == 0L || regular[best] < regular_candidate_floor) {
    return(NULL)
  }
  spot_found(state, spots[[best]], regular[best])
}

# The place of the fault in the gap of stretch `each`, whose measure is
# `total[each]`, as shift_place() gives it; NULL where the measure is too
# low or the gap is not known to its end.
spot_place <- function(state, each, total) {
  spot <- if (each <= length(state$spots)) state$spots[[each]]
  if (total[each] < shift_min_count || is.null(spot$tail)) {
    return(NULL)
  }
  found <- spot_found(state, spot, regularity_of(state$regularity, -each))
  # Strong where at least half of the words after the gap sit one level off.
  found$strong <- total[each] * 2 >= sum(state$counts) - spot$words_before
  found$measure <- total[each]
  found
}

# The place of the fault in the gap of `spot`, whose repair's regularity
# measure is `regular`, as shift_place() gives it, neither strong nor
# measured by the shift.
spot_found <- function(state, spot, regular) {
  gaps <- state$gaps
  slot <- match(spot$kind * shift_word_keys + spot$next_key, gaps$pair)
  usual <- if (!is.na(slot)) c(opens = gaps$opens[slot], closes = gaps$closes[slot]) / gaps$n[slot]
  found <- if (state$delta > 0L) lost_close_spot(spot) else stray_spot(spot, usual)
  tail <- spot$tail
  gap <- c(spot$head$offset, tail$offset + tail$count)
  c(found, list(from = piece_byte(tail, tail$count + 1L)$line, gap = gap, strong = FALSE, measure = NA_real_,
                regular = regular, what = markup_in_words(spot$next_word, spot$next_opening)))
}

# For each kind, the count to the end of the file of its kind one level on.
counts_ahead <- function(state) {
  on <- match(state$kinds + state$delta, state$kinds)
  ifelse(is.na(on), 0, state$counts[pmax(on, 1L)])
}

# What the counts to the end add to the measure up to each event: for a
# kind met twice, the count of its kind one level on; for a kind met once,
# less its own.
event_totals <- function(state, ahead = counts_ahead(state)) {
  kind <- state$event_kind
  cumsum(ifelse(state$event_twice, ahead[kind], -state$counts[kind]))
}

# The regularity measure at each probe of a finished state, NA at a probe
# that the reading never reached: a data frame of `offset` and `regular`.
probe_measures <- function(state) {
  data.frame(offset = state$probes, regular = regularity_of(state$regularity, state$probes))
}

# The regularity measure last kept under each of `tags`, NA where none was.
regularity_of <- function(reg, tags) {
  last <- length(reg$tag) + 1L - match(tags, rev(reg$tag))
  reg$value[last]
}

# The stretch that holds the fault: where the measure (`total`, its highest
# value in each stretch) is highest, but for two faults. A second fault
# shifts the markup again: the markup that then counts is of kinds met only
# after the first fault, one level off from kinds met before it. Where most
# of what counts is of such kinds, the fault named is the first: where the
# measure is highest before they were met.
first_shift <- function(state, total, ahead) {
  best <- which.max(total)
  events <- seq_len(best)
  twice <- state$event_twice[events]
  counting <- state$event_kind[events][twice]
  weight <- ahead[counting]
  first_met <- match(seq_along(state$kinds), state$event_kind)
  back <- match(state$kinds[counting] - state$delta, state$kinds)
  again <- !is.na(back) & state$counts[pmax(back, 1L)] >= 2L & first_met[pmax(back, 1L)] < first_met[counting]
  if (sum(weight[again]) * 2 <= sum(weight)) {
    return(best)
  }
  heaviest <- counting[again][which.max(weight[again])]
  earlier <- seq_len(first_met[heaviest] - 1L)
  earlier <- earlier[is.finite(total[earlier]) & total[earlier] >= shift_min_count]
  c(earlier[which.max(total[earlier])], best)[1L]
}

# A '}' lost in the gap: just after its last byte that is neither a blank
# nor a '{' (a '{' begins the next markup), or after the line feed that
# ends that byte's line where an empty line follows (a '}' on a line of its
# own); where the gap holds nothing else, after the control word's own
# space.
lost_close_spot <- function(spot) {
  for (piece in list(spot$tail, spot$head)) {
    gap <- piece_gap(piece)
    text <- which(!(gap %in% c(blank_bytes, open_byte)))
    if (length(text) > 0L) {
      last <- text[length(text)]
      # A backslash there escapes the '{' after it: the '}' goes before the escape, never inside it.
      if (gap[last] == backslash_byte) {
        others <- which(gap[seq_len(last)] != backslash_byte)
        run <- last - if (length(others) > 0L) others[length(others)] else 0L
        if (run %% 2L == 1L) last <- last - run
      }
      return(c(piece_byte(piece, last + 1L + if (last > 0L) empty_line_after(gap, last) else 0L), fault = "lost_close"))
    }
  }
  head <- spot$head
  c(piece_byte(head, 1L + (head$count > 0L && piece_gap(head)[1L] == as.raw(0x20))), fault = "lost_close")
}

# How far past place `last` of a gap the first line feed stands, where an
# empty line follows it; 0 otherwise.
empty_line_after <- function(gap, last) {
  feeds <- which(gap[seq.int(last + 1L, length.out = length(gap) - last)] == feed_byte)
  if (length(feeds) >= 2L) feeds[1L] else 0L
}

# A stray '}' from the gap, by the braces that the gaps after words of the
# same kind hold (`usual`, on average, NULL where unknown): fewer '{' than
# usual, a '{' lost; more '}', one too many. Where that does not tell: a
# '}' right after another is the second of the two; before a word that
# begins no group, a '{' lost; else the gap's last '}' is one too many.
stray_spot <- function(spot, usual) {
  pieces <- list(spot$tail, spot$head)
  closes <- lapply(pieces, function(piece) {
    gap <- piece_gap(piece)
    at <- which(gap == close_byte)
    at[!is_escaped(gap, at, FALSE)]
  })
  fewer_opens <- !is.null(usual) && !is.na(spot$braces$opens) && spot$braces$opens < usual[["opens"]] - 0.5
  more_closes <- !is.null(usual) && !is.na(spot$braces$closes) && spot$braces$closes > usual[["closes"]] + 0.5
  if (!fewer_opens) {
    for (k in 1:2) {
      doubled <- closes[[k]][(closes[[k]] - 1L) %in% closes[[k]]]
      if (length(doubled) > 0L) return(c(piece_byte(pieces[[k]], doubled[1L]), fault = "extra_close"))
    }
  }
  if (!fewer_opens && (more_closes || spot$next_opening)) {
    for (k in 1:2) {
      if (length(closes[[k]]) > 0L) {
        return(c(piece_byte(pieces[[k]], closes[[k]][length(closes[[k]])]), fault = "extra_close"))
      }
    }
  }
  c(piece_byte(spot$tail, lost_open_at(spot$tail)), fault = "lost_open")
}

# Where in the last bytes of a gap a '{' was lost: on the gap's empty line
# where it ends with one, else before the run of '{' that begins the next
# word.
lost_open_at <- function(tail) {
  gap <- piece_gap(tail)
  text <- which(!(gap %in% blank_bytes))
  last <- if (length(text) > 0L) text[length(text)] else 0L
  if (last > 0L && empty_line_after(gap, last) > 0L) {
    return(last + 1L + empty_line_after(gap, last))
  }
  opens <- rev(cumprod(rev(gap == open_byte)))
  tail$count + 1L - sum(opens)
}

# The markup that a control word (its letters) begins, in words with their
# verb, and whether it begins a group.
markup_in_words <- function(word, opening) {
  kinds <- c("^(par|plai)" = "the paragraphs sit", "^(cell|cl|intb|nest)" = "the table's cells sit",
             "^(row|tr|last)" = "the table's rows sit", "^(fiel|fldi|fldr)" = "the fields sit",
             "^(red|gree|blue)" = "the colour table's entries sit", "^(sect|page|head|foot)" = "the sections sit")
  hit <- vapply(names(kinds), grepl, NA, word)
  if (any(hit)) {
    return(kinds[[which(hit)[1L]]])
  }
  if (word == "f" && opening) "the font table's entries sit" else sprintf("the writer's markup from \\%s on sits", word)
}

# The likely cause of a fault of the writer's own markup, read through
# `reader`, as cause_at() gives it, with the offsets of the gap where the
# markup shifts (`gap`, its first byte and the byte after it) and the
# measure there; `cause` is NULL where no shift stands out. `delta` as for
# shift_scan(); the measure is kept at each offset of `probes` too
# (`probes`, as probe_measures() gives them). For braces left open, with
# the file's count of `lines`, the file's end is read first: a place that
# stands out there is taken, and the stretch read grows until one does or
# the whole file is read; it always holds every probe. A stray brace's
# fault lies before the outer group closed, which only a reading from the
# start can tell.
shift_cause <- function(reader, delta, lines = NA, probes = numeric()) {
  size <- reader$size
  window <- if (delta > 0L && !is.na(lines)) shift_window_blocks * block_size() else Inf
  first_probe <- min(c(probes, size))
  repeat {
    start <- max(0, min(size - window, first_probe - context_bytes))
    # A stretch that would leave out no more than a quarter of its own size
    # is read from the start: the reading after it would read it all again.
    if (start <= window / 4) start <- 0
    found <- shift_from(reader, delta, start, lines, probes)
    if (start == 0 || isTRUE(found$place$strong)) break
    window <- window * 4
  }
  shift <- found$place
  if (is.null(shift)) {
    return(list(cause = NULL, probes = found$probes))
  }
  said <- function(one) if (!is.null(one)) shift_said(one, delta)
  list(cause = shift_said(shift, delta), steadiest = said(shift$steadiest), most_regular = said(shift$most_regular),
       probes = found$probes)
}

# A place where the markup shifts (as shift_place() gives it) as a cause,
# as cause_at() gives it, with its `offset`, `gap`, measures and `fault`.
shift_said <- function(shift, delta) {
  off <- if (delta > 0L) "deeper" else "shallower"
  said <- c(lost_close = "a '}' is most likely missing here", lost_open = "a '{' is most likely missing here",
            extra_close = "this '}' is most likely one too many, as where a '}' is doubled")
  cause <- cause_at(shift, sprintf("%s: from line %.0f on, %s one level %s than before", said[[shift$fault]],
                                   shift$from, shift$what, off))
  c(cause, shift[c("offset", "gap", "measure", "regular", "fault")])
}

# shift_place() of the file read through `reader` from offset `start` to its
# end, where it has `lines` lines, as `place`, with the measure
# at each of `probes`. From the middle of a file, the depth before the
# stretch is not known: it starts at a depth of its own, since only
# differences of depth count.
shift_from <- function(reader, delta, start, lines, probes = numeric()) {
  place <- file_start
  if (start > 0) {
    feeds <- 0
    block <- block_size()
    size <- reader$size
    # Back from the end, so that the blocks the reading forward begins with
    # are the ones the reader still keeps.
    for (at in rev(seq(start, size - 1, by = block))) {
      feeds <- feeds + length(grepRaw(feed_byte, read_bytes(reader, at, min(block, size - at)), fixed = TRUE,
                                      all = TRUE))
    }
    place <- with_last_feed(reader, list(offset = start, line = lines - feeds, last_feed = NA_real_,
                                      depth = shift_middle_depth, carry = FALSE, before = raw()))
  }
  state <- follow_blocks(reader, list(shift_scan(delta, probes)), start = place)[[1L]]
  state$regularity <- regularity_done(state$regularity)
  list(place = shift_place(state), probes = probe_measures(state))
}

# Whether a stray brace's group closed early (at `close`, as byte_at() gives
# it) inside the gap where the markup shifts (`shift`, as shift_cause()
# gives it), before text on its line: that '}' is the one too many, as
# where a '}' is typed into the text.
closes_in_gap <- function(shift, close) {
  after <- close$near$right[!(close$near$right %in% blank_bytes)]
  close$offset >= shift$gap[1L] && close$offset < shift$gap[2L] && length(after) > 0L &&
    !(after[1L] %in% c(open_byte, close_byte, backslash_byte))
}
