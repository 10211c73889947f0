# Where a brace of the writer's own markup was lost or doubled. Writers
# repeat their markup: every paragraph `{\pard ... \par}` at one depth, every
# row `\trowd ... \row`, every font table entry `{\f0 ...;}`. One '}' lost
# puts every later piece of markup one level deeper than the same markup
# before it; one '{' lost, or one '}' doubled, puts it one level shallower.
# So the fault lies where that depth shifts by one for good.
#
# The markup is the control words (a backslash and letters), each taken as
# its first four letters and the depth it stands at. For a place s between
# two control words, the measure is the number of control words after s
# that stand one level off (deeper, or shallower) from a word of the same
# kind seen before s, less the number that stand at the depth of a word of
# their kind seen before s. The place is the one where that is highest.
#
# It is found in one pass, in bounded memory: the measure at s is a sum
# over the kinds seen up to s of counts to the end of the file less counts
# up to s. The kinds seen change only where a kind first appears, so for
# each such stretch only the highest sum of the counts up to s, and where it
# stood, is kept; the counts to the end are added once the file has ended.

# Kinds of markup (word and depth) followed, in the order they first
# appear; later kinds are passed over, so memory stays bounded.
shift_kind_limit <- 512L
# Later pieces of markup that must stand one level off for the place to
# count: one is too easily a writer's own nesting.
shift_min_count <- 2L
# Letters of a control word that tell kinds apart: \pard and \par both are
# paragraph markup.
shift_key_letters <- 4L
# The longest control word that is carried over into the next block.
shift_word_carry <- 40L
# Bytes kept on each side of the gap between two pieces of markup: the
# fault's byte is looked for in them.
shift_gap_bytes <- 256L
# Depths are below the checker's limit of 1000 open braces.
shift_depth_span <- 1024
# Keys of a word's first letters, 53 values a letter: the name of its
# group (three letters) and the word itself make its kind.
shift_word_keys <- 53^shift_key_letters

# The starting record: `delta` is +1 where the later markup sits deeper
# (a '}' lost: the group that held it is left open), -1 where it sits
# shallower (a stray '}').
shift_start <- function(delta) {
  list(delta = delta, depth = 0L, carry = FALSE, tail = raw(), tail_place = NULL, stopped = FALSE,
       names = numeric(shift_depth_span + 1), closed_at = NA_real_,
       kinds = numeric(), counts = integer(), sum = 0,
       event_kind = integer(), event_twice = logical(), best = numeric(), spots = list(), waiting = integer())
}

# The code of each letter byte, 1 to 52; 0 for any other byte or NA.
letter_codes <- function(bytes) {
  codes <- as.integer(bytes)
  out <- integer(length(codes))
  upper <- !is.na(codes) & codes >= 65L & codes <= 90L
  lower <- !is.na(codes) & codes >= 97L & codes <= 122L
  out[upper] <- codes[upper] - 64L
  out[lower] <- codes[lower] - 70L
  out
}

# The control words of `bytes`: the place of each one's backslash and its
# key, from its first letters. `carry` says that the first byte follows an
# odd run of backslashes.
control_words <- function(bytes, carry) {
  slashes <- grepRaw(backslash_byte, bytes, fixed = TRUE, all = TRUE)
  first <- letter_codes(bytes[slashes + 1L])
  slashes <- slashes[first > 0L]
  if (length(slashes) > 0L) slashes <- slashes[!is_escaped(bytes, slashes, carry)]
  key <- numeric(length(slashes))
  going <- rep(TRUE, length(slashes))
  for (k in seq_len(shift_key_letters)) {
    code <- letter_codes(bytes[slashes + k]) * going
    going <- code > 0L
    key <- key * 53 + code
  }
  list(at = slashes, key = key)
}

# The 1-based place just past the letters of the word whose backslash is at
# `at`.
word_end <- function(bytes, at) {
  letters <- letter_codes(bytes[seq.int(at + 1L, min(length(bytes), at + shift_word_carry))])
  stop_at <- match(0L, letters)
  at + if (is.na(stop_at)) length(letters) + 1L else stop_at
}

# The place of a byte of `bytes` whose first byte is at `place`, with its
# offset.
place_at <- function(bytes, place, i) {
  offset <- place$offset + i - 1
  c(line_column(bytes, place, offset), list(offset = offset))
}

# Up to `size` bytes of `bytes` from `from` to `to`, the nearest to `near`
# ("from" or "to"), with the place of their first byte.
kept_bytes <- function(bytes, place, from, to, near) {
  to <- min(to, length(bytes))
  from <- max(from, 1L)
  if (to < from) {
    return(list(bytes = raw(), place = place_at(bytes, place, from)))
  }
  if (to - from + 1L > shift_gap_bytes) {
    if (near == "from") to <- from + shift_gap_bytes - 1L else from <- to - shift_gap_bytes + 1L
  }
  at <- place_at(bytes, place, from)
  list(bytes = bytes[from:to], place = list(offset = at$offset, line = at$line, last_feed = at$offset - at$column))
}

# The record brought up to date with one block of the reader: `braces` and
# `place` as follow_braces() gives them.
shift_step <- function(state, block, braces, place) {
  if (state$stopped) {
    return(state)
  }
  lead <- length(state$tail)
  bytes <- c(state$tail, block)
  here <- if (lead > 0L) state$tail_place else place[c("offset", "line", "last_feed")]
  if (!is.null(place$feeds)) here$feeds <- place$feeds + lead
  brace_at <- braces$at + lead
  words <- control_words(bytes, if (lead > 0L) FALSE else state$carry)
  # Where the outer group closes early, the fault is before it: places
  # after it are no candidates. After a stray '}' nothing counts.
  closing <- if (state$delta < 0L) match(0L, braces$depth) else NA_integer_
  until <- if (!is.na(state$closed_at)) 0 else if (is.na(closing)) Inf else brace_at[closing]
  if (!is.na(closing) && is.na(state$closed_at)) state$closed_at <- braces$offset[closing]
  below <- match(TRUE, braces$depth < 0L)
  if (!is.na(below)) {
    keep <- words$at < brace_at[below]
    words <- list(at = words$at[keep], key = words$key[keep])
    state$stopped <- TRUE
  }
  state$carry <- ends_in_odd_run(block, state$carry)
  state$tail <- raw()
  count <- length(words$at)
  if (count > 0L && !state$stopped) {
    # A word whose letters run to the block's end is read with the next.
    last <- words$at[count]
    if (length(bytes) - last < shift_word_carry && all(letter_codes(bytes[(last + 1L):length(bytes)]) > 0L)) {
      state$tail <- bytes[last:length(bytes)]
      start <- place_at(bytes, here, last)
      state$tail_place <- list(offset = start$offset, line = start$line, last_feed = start$offset - start$column)
      words <- list(at = words$at[-count], key = words$key[-count])
      state$carry <- FALSE
    }
  }
  before <- findInterval(words$at, brace_at)
  depth <- ifelse(before == 0L, state$depth, braces$depth[pmax(before, 1L)])
  opening <- words$at > 1L & bytes[pmax(words$at - 1L, 1L)] == open_byte & (words$at - 1L) %in% brace_at
  usable <- depth >= 0L & depth < shift_depth_span
  named <- group_names(state$names, braces, brace_at, words, words$at[usable], depth[usable])
  state$names <- named$names
  if (nrow(braces) > 0L) state$depth <- braces$depth[nrow(braces)]
  kind <- (named$context * shift_word_keys + words$key[usable]) * shift_depth_span + depth[usable]
  shift_count(state, bytes, here, words$at[usable], kind, opening[usable], until)
}

# The name of the group that each word at `at` (at `depth`) stands in: the
# first letters of the control word that begins it, 0 for a group that
# begins with text and outside every group. `names` holds the name of the
# group open at each depth (from 0) before the block, and is given back as
# it stands after it.
group_names <- function(names, braces, brace_at, words, at, depth) {
  opens <- which(braces$kind == 1L & braces$depth < shift_depth_span)
  first_word <- match(brace_at[opens] + 1L, words$at)
  opened <- ifelse(is.na(first_word), 0, words$key[first_word] %/% 53)
  context <- names[depth + 1L]
  for (level in unique(braces$depth[opens])) {
    these <- opens[braces$depth[opens] == level]
    here <- which(depth == level)
    last <- findInterval(at[here], brace_at[these])
    inside <- last > 0L
    context[here[inside]] <- opened[match(these[last[inside]], opens)]
    names[level + 1L] <- opened[match(these[length(these)], opens)]
  }
  list(names = names, context = context)
}

# The counts brought up to date with the words at `at` in `bytes`, of kinds
# `kind`, each opening a group or not; only words before `until` can be the
# place. A kind counts as markup before a place once it was seen twice
# (the writer repeats it), and as met at its own depth once seen once.
shift_count <- function(state, bytes, here, at, kind, opening, until = Inf) {
  known <- length(state$kinds)
  fresh <- unique(kind[!(kind %in% state$kinds)])
  fresh <- fresh[seq_len(min(length(fresh), shift_kind_limit - known))]
  kinds <- c(state$kinds, fresh)
  index <- match(kind, kinds)
  follow <- !is.na(index)
  at <- at[follow]
  index <- index[follow]
  opening <- opening[follow]
  state <- fill_waiting(state, bytes, here, at, opening, kinds[index])
  if (length(index) == 0L) {
    return(state)
  }
  delta <- state$delta
  prior <- c(state$counts, integer(length(fresh)))
  # Which time each word's kind is met, counting from the file's start.
  order_of <- order(index, method = "radix")
  rank <- integer(length(index))
  rank[order_of] <- seq_along(index) - match(index[order_of], index[order_of]) + 1L
  met <- prior[index] + rank
  # Where each kind is met the second time in this block (0 before it).
  twice_at <- rep(Inf, length(kinds))
  twice_at[prior >= 2L] <- 0
  second <- which(met == 2L)
  twice_at[index[second]] <- second
  back <- match(kinds[index] - delta, kinds)
  # The sum gains 1 for each word, loses 1 where its kind one level back was
  # seen twice; a kind seen twice brings in its count so far one level on.
  change <- 1 - (!is.na(back) & twice_at[pmax(back, 1L)] <= seq_along(index))
  if (length(second) > 0L) {
    on <- match(kinds[index[second]] + delta, kinds)
    change[second] <- change[second] - vapply(seq_along(second), function(k) {
      if (is.na(on[k])) 0 else prior[on[k]] + sum(index[seq_len(second[k] - 1L)] == on[k])
    }, 0)
  }
  sums <- state$sum + cumsum(change)
  state$sum <- sums[length(sums)]
  events <- which(met <= 2L)
  stretch <- length(state$event_kind) + cumsum(met <= 2L)
  state$event_kind <- c(state$event_kind, index[events])
  state$event_twice <- c(state$event_twice, met[events] == 2L)
  state$best <- c(state$best, rep(-Inf, length(events)))
  state$counts <- prior + tabulate(index, length(kinds))
  state$kinds <- kinds
  # The highest sum of each stretch, at its first place.
  can <- at < until & stretch > 0L
  for (each in unique(stretch[can])) {
    words_in <- which(stretch == each & can)
    top <- words_in[which.max(sums[words_in])]
    if (sums[top] > state$best[each]) {
      state$best[each] <- sums[top]
      state <- note_spot(state, bytes, here, at, opening, kinds[index], top, each)
    }
  }
  state
}

# Keeps where the highest sum of a stretch stands: the gap after the word at
# `top`, up to the next word.
note_spot <- function(state, bytes, here, at, opening, kind, top, stretch) {
  end <- word_end(bytes, at[top])
  gap_to <- if (top < length(at)) at[top + 1L] - opening[top + 1L] - 1L else length(bytes)
  state$spots[[stretch]] <- list(head = kept_bytes(bytes, here, end, gap_to, "from"), tail = NULL)
  state$waiting <- setdiff(state$waiting, stretch)
  if (top < length(at)) {
    state$spots[[stretch]] <- next_word(state$spots[[stretch]], bytes, here, at[top + 1L], opening[top + 1L],
                                        kind[top + 1L], end)
  } else {
    state$waiting <- c(state$waiting, stretch)
  }
  state
}

# The spot with the word after its gap: where it begins (at its '{' where
# it opens a group), its kind, and the bytes before it.
next_word <- function(spot, bytes, here, at, opening, kind, gap_from) {
  start <- at - opening
  spot$tail <- kept_bytes(bytes, here, gap_from, start, "to")
  spot$next_place <- place_at(bytes, here, start)
  spot$next_byte <- bytes[start]
  spot$next_opening <- opening
  spot$next_kind <- kind
  spot
}

# The spots still waiting for the word after their gap, given the first
# word of this block.
fill_waiting <- function(state, bytes, here, at, opening, kind) {
  if (length(state$waiting) == 0L || length(at) == 0L) {
    return(state)
  }
  for (stretch in state$waiting) {
    state$spots[[stretch]] <- next_word(state$spots[[stretch]], bytes, here, at[1L], opening[1L], kind[1L], 1L)
  }
  state$waiting <- integer()
  state
}

# The record at the end of the file: a word carried over from the last
# block is counted.
shift_finish <- function(state) {
  if (length(state$tail) == 0L || state$stopped) {
    return(state)
  }
  tail <- state$tail
  state$tail <- raw()
  words <- control_words(tail, FALSE)
  shift_count(state, tail, state$tail_place, words$at, words$key * shift_depth_span + state$depth, FALSE)
}

# Where the depth of the markup shifts for good, from the finished record:
# a list of `place` (line, column, offset), `byte` (the byte that stands
# there), `fault` ("lost_close", "lost_open" or "extra_close"), `from`
# (the line from which the markup sits off) and `what` (the markup, in
# words); NULL where no place stands out.
shift_place <- function(state) {
  state <- shift_finish(state)
  if (length(state$kinds) == 0L) {
    return(NULL)
  }
  # What the counts to the end add to each stretch: a kind seen twice, the
  # count of its kind one level on; a kind seen once, less its own count.
  on <- match(state$kinds + state$delta, state$kinds)
  ahead <- ifelse(is.na(on), 0, state$counts[pmax(on, 1L)])
  kind <- state$event_kind
  total <- cumsum(ifelse(state$event_twice, ahead[kind], -state$counts[kind])) + state$best
  best <- which.max(total)
  spot <- state$spots[best]
  if (total[best] < shift_min_count || length(spot) == 0L || is.null(spot[[1L]]) || is.null(spot[[1L]]$tail)) {
    return(NULL)
  }
  spot <- spot[[1L]]
  found <- if (state$delta > 0L) lost_close_spot(spot) else stray_spot(spot)
  c(found, list(from = spot$next_place$line, what = markup_words(spot$next_kind, spot$next_opening)))
}

# A '}' lost in the gap: just after its last byte that is neither a blank
# nor a '{' (a '{' begins the next markup); after a line feed where an empty
# line follows (a '}' on a line of its own); after the control word's own
# space where the gap holds nothing else.
lost_close_spot <- function(spot) {
  for (piece in list(spot$tail, spot$head)) {
    bytes <- piece$bytes
    if (identical(piece, spot$tail)) bytes <- bytes[seq_len(length(bytes) - 1L)]
    text <- which(!(bytes %in% c(blank_bytes, open_byte)))
    if (length(text) > 0L) {
      last <- text[length(text)]
      feeds <- which(bytes[seq.int(last + 1L, length.out = length(bytes) - last)] == feed_byte)
      return(spot_at(piece, last + 1L + if (length(feeds) >= 2L) feeds[1L] else 0L, "lost_close", spot))
    }
  }
  head <- spot$head
  space <- length(head$bytes) > 0L && head$bytes[1L] == as.raw(0x20)
  spot_at(head, 1L + space, "lost_close", spot)
}

# A stray '}' from the gap: a '}' right after another is the second of the
# two; else a '{' lost before the next word where that word opens no group;
# else the gap's last '}' is one too many.
stray_spot <- function(spot) {
  closes <- lapply(list(spot$tail, spot$head), function(piece) {
    at <- brace_places(piece$bytes)
    at[piece$bytes[at] == close_byte & !is_escaped(piece$bytes, at, FALSE)]
  })
  for (k in 1:2) {
    doubled <- closes[[k]][(closes[[k]] - 1L) %in% closes[[k]]]
    if (length(doubled) > 0L) return(spot_at(list(spot$tail, spot$head)[[k]], doubled[1L], "extra_close", spot))
  }
  if (spot$next_opening) {
    for (k in 1:2) {
      if (length(closes[[k]]) > 0L) {
        return(spot_at(list(spot$tail, spot$head)[[k]], closes[[k]][length(closes[[k]])], "extra_close", spot))
      }
    }
  }
  spot_at(spot$tail, length(spot$tail$bytes), "lost_open", spot)
}

# The answer at the 1-based place `i` of a kept piece.
spot_at <- function(piece, i, fault, spot) {
  if (i > length(piece$bytes)) {
    # Just past the kept bytes: the byte that begins the next word.
    return(list(place = spot$next_place, byte = spot$next_byte, fault = fault))
  }
  at <- place_at(piece$bytes, piece$place, i)
  list(place = at, byte = piece$bytes[i], fault = fault)
}

# The markup of a kind, in words, from its control word's first letters.
markup_words <- function(kind, opening) {
  key <- (kind %/% shift_depth_span) %% shift_word_keys
  codes <- integer()
  while (key > 0) {
    codes <- c(key %% 53, codes)
    key <- key %/% 53
  }
  codes <- codes[codes > 0]
  word <- rawToChar(as.raw(ifelse(codes <= 26, codes + 64, codes + 70)))
  patterns <- c("^(par|plai)" = "the paragraphs", "^(cell|cl|intb|nest)" = "the table's cells", "^(row|tr|last)" = "the table's rows",
                "^(fiel|fldi|fldr)" = "the fields", "^(red|gree|blue)" = "the colour table's entries",
                "^(sect|page|head|foot)" = "the sections")
  hit <- vapply(names(patterns), grepl, NA, word)
  if (any(hit)) {
    return(patterns[[which(hit)[1L]]])
  }
  if (word == "f" && opening) "the font table's entries" else sprintf("the writer's markup, from \\%s on,", word)
}
