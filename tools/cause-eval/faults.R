# Faults put into a writer's clean file at places drawn at random, each
# with its truth: its kind and the places where it stands (a brace lost
# from a run of equal braces, or doubled in one, gives the same bytes
# wherever in the run it was).
open_brace <- as.raw(0x7b)
close_brace <- as.raw(0x7d)
backslash <- as.raw(0x5c)
line_feed <- as.raw(10L)

# The braces of the writer's own markup: those after an even run of
# backslashes.
markup_braces <- function(bytes, brace) {
  at <- which(bytes == brace)
  slash <- bytes == backslash
  last_other <- cummax(ifelse(slash, 0L, seq_along(bytes)))
  before <- at - 1L
  run <- ifelse(before >= 1L, before - last_other[pmax(before, 1L)], 0L)
  at[run %% 2L == 0L & at > 1L]
}

# The places of the typed texts in the file: start and length of each
# time one of `texts` stands there as it is; where none does, of words of
# three letters or more that no backslash or letter comes before, outside
# the font and colour tables.
text_places <- function(bytes, texts) {
  texts <- unique(trimws(texts))
  texts <- texts[nchar(texts) >= 4L & !grepl("[^ -~]", texts) & !grepl("[\\\\{}]", texts)]
  found <- lapply(texts, function(text) {
    at <- grepRaw(text, bytes, fixed = TRUE, all = TRUE)
    if (length(at) > 0L) cbind(at, nchar(text)) else NULL
  })
  places <- do.call(rbind, found)
  if (!is.null(places) && nrow(places) > 0L) return(places)
  text <- rawToChar(replace(bytes, bytes == as.raw(0L), as.raw(1L)))
  words <- gregexpr("(?<![\\\\a-zA-Z])[A-Za-z]{3,}", text, perl = TRUE)[[1]]
  starts <- as.integer(words)
  lengths <- attr(words, "match.length")
  keep <- vapply(seq_along(starts), function(k) {
    !grepl("fonttbl|colortbl|stylesheet|Helvetica|Courier|Arial|Times|Symbol",
           substr(text, max(1L, starts[k] - 80L), starts[k] + lengths[k]))
  }, NA)
  cbind(starts[keep], lengths[keep])
}

# The places that give the same bytes as a brace lost at `at` of `faulty`
# (its run of equal braces before), or doubled after `at`.
lost_places <- function(faulty, at, brace) {
  run <- 0L
  while (at - run - 1L >= 1L && faulty[at - run - 1L] == brace) run <- run + 1L
  seq.int(at - run, at)
}
doubled_places <- function(faulty, at) {
  to <- at + 1L
  while (to < length(faulty) && faulty[to + 1L] == faulty[at]) to <- to + 1L
  from <- at
  while (from > 1L && faulty[from - 1L] == faulty[at]) from <- from - 1L
  seq.int(from + 1L, to)
}
insert_at <- function(bytes, at, what) c(bytes[seq_len(at - 1L)], what, bytes[at:length(bytes)])

# Up to `n` faults of each kind in `bytes`, drawn half from the head (the
# font and colour tables, the header and the first row: what stands
# before `head_end`) and half from the rest. Each fault: kind, the faulty
# bytes, its places.
fault_kinds <- c("{ lost", "} lost", "{ doubled", "} doubled", "typed {", "typed }", "typed \\", "cut")
make_faults <- function(bytes, texts, head_end, n) {
  draw <- function(places) {
    head <- places[places < head_end]
    body <- places[places >= head_end]
    k <- min(length(head), ceiling(n / 2))
    picked <- c(head[sample.int(length(head), k)], body[sample.int(length(body), min(length(body), n - k))])
    picked[!is.na(picked)]
  }
  faults <- list()
  add <- function(kind, faulty, places) {
    faults[[length(faults) + 1L]] <<- list(kind = kind, bytes = faulty, places = places, head = places[1] < head_end)
  }
  opens <- markup_braces(bytes, open_brace)
  closes <- markup_braces(bytes, close_brace)
  for (at in draw(opens)) {
    faulty <- bytes[-at]
    add("{ lost", faulty, lost_places(faulty, at, open_brace))
  }
  for (at in draw(closes)) {
    faulty <- bytes[-at]
    add("} lost", faulty, lost_places(faulty, at, close_brace))
  }
  for (at in draw(opens)) {
    faulty <- insert_at(bytes, at + 1L, open_brace)
    add("{ doubled", faulty, doubled_places(faulty, at))
  }
  for (at in draw(closes[closes < length(bytes)])) {
    faulty <- insert_at(bytes, at + 1L, close_brace)
    add("} doubled", faulty, doubled_places(faulty, at))
  }
  places <- text_places(bytes, texts)
  for (kind in c("typed {", "typed }", "typed \\")) {
    if (nrow(places) == 0L) next
    for (k in sample.int(nrow(places), min(n, nrow(places)), replace = FALSE)) {
      at <- places[k, 1] + sample.int(places[k, 2] + 1L, 1L) - 1L
      add(kind, insert_at(bytes, at, charToRaw(substr(kind, 7L, 7L))), at)
    }
  }
  for (at in sort(sample(10:(length(bytes) - 2L), min(n, length(bytes) - 12L)))) {
    add("cut", bytes[seq_len(at)], at)
  }
  faults
}

# The same file on one line (a line feed after a control word becomes the
# blank that ends it, any other goes), and with CR LF.
one_line <- function(bytes) {
  text <- rawToChar(bytes[bytes != as.raw(13L)])
  text <- gsub("(\\\\[a-zA-Z]+-?[0-9]*)\n", "\\1 ", text, perl = TRUE, useBytes = TRUE)
  charToRaw(gsub("\n", "", text, fixed = TRUE, useBytes = TRUE))
}
crlf <- function(bytes) {
  bytes <- bytes[bytes != as.raw(13L)]
  feeds <- bytes == line_feed
  out <- rep(bytes, 1L + feeds)
  out[cumsum(1L + feeds)[feeds] - 1L] <- as.raw(13L)
  out
}

# The offset in `bytes` of line and column, NA where they are.
offset_of <- function(bytes, line, column) {
  if (is.na(line)) return(NA_real_)
  starts <- c(1L, which(bytes == line_feed) + 1L)
  starts[line] + column - 1
}
