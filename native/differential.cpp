// The vector and scalar searches must give the checker the same findings, and
// both must agree with the byte-at-a-time model, on the awkward inputs: the
// edge cases, random mixes of the bytes that matter, and patterns placed on
// every side of the 64-byte chunk and read-block edges.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "run_checker.h"

namespace {

const std::string head = "{\\rtf1";
constexpr std::size_t chunk_size = quillmark::chunk_bytes;
int passed = 0;
int failed = 0;

std::string shown(const std::string &bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < 120; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    char piece[8];
    std::snprintf(piece, sizeof piece, (c >= 32 && c < 127) ? "%c" : "\\x%02x", c);
    out += piece;
  }
  if (bytes.size() > 120) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

const std::vector<Search> searches = available_searches();

void compare(const std::string &what, const std::string &bytes) {
  const model::Outcome expected = model::check(bytes);
  bool all_agree = true;
  for (const Search &search : searches) {
    const model::Outcome found = run_checker(bytes, search.check);
    if (found == expected) continue;
    all_agree = false;
    std::printf("MISMATCH in %s on \"%s\"\n  model (%d): %s\n  %s (%d): %s\n", what.c_str(), shown(bytes).c_str(),
                expected.status, expected.text.c_str(), search.name, found.status, found.text.c_str());
  }
  ++(all_agree ? passed : failed);
}

void edge_cases() {
  const std::vector<std::string> bodies = {
      "", "}", "}\n", "{", "{}", "}}", "}{", "}{}", "\\{}", "\\\\{}", "\\\\\\{}", "\\\n{}", "\n}", "\r\n}",
      std::string("\0\xff\t}", 4), "2}", " {\\b C:\\\\temp\\\\}}", std::string(998, '{') + std::string(999, '}'),
      std::string(999, '{'), std::string(998, '{') + "\\{" + std::string(999, '}'), "}" + std::string(1000, '{')};
  for (const auto &body : bodies) compare("edge case", head + body);
  for (const std::string &bad : {std::string(), std::string("{\\rtf"), std::string("{\\rtf2}"),
                                 std::string("{\\RTF1}"), std::string(" {\\rtf1}"), std::string("\n{\\rtf1}")}) {
    compare("opening check", bad);
  }
}

// Patterns that straddle an edge, placed so that their first byte falls on
// each offset from a little before the edge to a little after it.
void edges_at(std::int64_t edge, const char *name) {
  const std::vector<std::string> patterns = {"{", "}", "\n}", "\\{", "\\\\{", "\\\\\\{", "\\\\\\\\}",
                                             "\\\n}", std::string(70, '\\') + "{", std::string(65, '\\') + "}"};
  for (const auto &pattern : patterns) {
    for (std::int64_t shift = -70; shift <= 4; ++shift) {
      const std::int64_t at = edge + shift;
      if (at < static_cast<std::int64_t>(head.size())) continue;
      std::string bytes = head + std::string(static_cast<std::size_t>(at) - head.size(), 'a') + pattern + "}";
      compare(name, bytes);
      compare(name, bytes + "}");
      bytes.resize(static_cast<std::size_t>(at) + 1);  // the file ends inside the pattern
      compare(name, bytes);
    }
  }
}

void random_mixes(std::mt19937_64 &random, int count, std::size_t longest) {
  const std::string alphabet = std::string("{}\\\n\r\0\xff a", 10);
  std::uniform_int_distribution<std::size_t> length(0, longest);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> style(0, 3);
  for (int i = 0; i < count; ++i) {
    std::string bytes = head;
    const int kind = style(random);
    const std::size_t size = length(random);
    for (std::size_t j = 0; j < size; ++j) {
      char c = alphabet[pick(random)];
      // Some inputs lean on opening braces or backslash runs, to reach the
      // depth limit and long escapes.
      if (kind == 1 && c == '}' && (random() & 1)) c = '{';
      if (kind == 2 && c == 'a') c = '\\';
      bytes += c;
    }
    if (kind == 3 && !bytes.empty()) bytes[static_cast<std::size_t>(random() % bytes.size())] = '?';  // may break the opening
    compare("random mix", bytes);
  }
}

// Documents whose groups stay open for long stretches: the depth wanders
// without falling to 0, through stretches of text, escaped braces and
// line feeds, with braces anywhere from sparse to many in a chunk, and ends
// with some groups left open. They keep braces open across the read blocks.
void random_documents(std::mt19937_64 &random, int count, std::size_t longest) {
  const std::vector<std::string> texts = {"a", "\n", "\\", "\\{", "\\}", "\\\\", "\\par ", "\r\n", "\r"};
  std::uniform_int_distribution<std::size_t> length(0, longest);
  std::uniform_int_distribution<std::size_t> pick_text(0, texts.size() - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int i = 0; i < count; ++i) {
    const std::size_t size = length(random);
    const int brace_percent = 1 + percent(random) % 60;
    const int close_percent = 40 + percent(random) % 20;
    const std::ptrdiff_t deepest = std::vector<std::ptrdiff_t>{3, 40, 998, 1002}[random() % 4];
    const std::size_t text_run = std::size_t{1} << (random() % 16);
    std::string bytes = head;
    std::ptrdiff_t depth = 1;
    while (bytes.size() < size) {
      if (percent(random) < brace_percent) {
        if (depth > 1 && (percent(random) < close_percent || depth >= deepest)) {
          bytes += '}';
          --depth;
        } else {
          bytes += '{';
          ++depth;
        }
      } else {
        const std::size_t run = 1 + static_cast<std::size_t>(random() % text_run);
        for (std::size_t j = 0; j < run; ++j) bytes += texts[pick_text(random)];
      }
    }
    for (std::ptrdiff_t close = static_cast<std::ptrdiff_t>(random() % 4); close > 0 && depth > 0; --close, --depth) {
      bytes += '}';
    }
    compare("random document", bytes);
  }
}

// Chunks of at most 8 braces each, which the follower takes with the run
// table where bit moves are fast: from a depth near the limit, so that the
// limit falls at every place in a short run and at its highest point inside
// it; and from a shallow depth, so that the outermost group's close, a stray
// brace and a group opened after the close fall at every place in one.
void short_runs(std::mt19937_64 &random, int count) {
  std::uniform_int_distribution<int> percent(0, 99);
  // A draw below `bound`, as a size on every target.
  const auto below = [&random](std::size_t bound) { return static_cast<std::size_t>(random() % bound); };
  for (int i = 0; i < count; ++i) {
    const bool near_limit = (i % 2) == 0;
    const std::size_t shift = below(chunk_size);
    std::string bytes = head + std::string(shift, 'a');
    // Up to the starting depth in whole chunks of 8 opening braces.
    const std::size_t start = near_limit ? 976 + below(24) : below(8);
    for (std::size_t opened = 0; opened < start; opened += 8) {
      const std::size_t run = std::min<std::size_t>(8, start - opened);
      bytes += std::string(run, '{') + std::string(chunk_size - run, 'a');
    }
    // Near the limit, a few chunks that wander about it and then the end, so
    // that a run taken to 1000 by mistake is not found out by a later one.
    const int open_percent = near_limit ? 40 + percent(random) % 30 : 20 + percent(random) % 40;
    const int chunks = near_limit ? 1 + percent(random) % 4 : 40;
    for (int chunk = 0; chunk < chunks; ++chunk) {
      std::string piece(chunk_size, 'a');
      const std::size_t braces = 1 + below(8);
      for (std::size_t b = 0; b < braces; ++b) {
        piece[below(chunk_size)] = percent(random) < open_percent ? '{' : '}';
      }
      bytes += piece;
    }
    compare(near_limit ? "short runs at the depth limit" : "short runs around the close", bytes);
  }
}

// Runs of line feeds alone, long enough that a vector lane counting them
// would wrap if its count were summed too late, from several places in a
// block, with braces after them whose lines must come out right.
void newline_runs() {
  for (const std::size_t run : {std::size_t{8063}, std::size_t{8064}, std::size_t{8065}, std::size_t{8192},
                                std::size_t{16000}, std::size_t{65536}, quillmark::block_bytes - 6,
                                quillmark::block_bytes, 2 * quillmark::block_bytes + 100}) {
    for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{58}, std::size_t{122}}) {
      const std::string lead = head + std::string(before, 'a');
      compare("line-feed run", lead + std::string(run, '\n') + "}");
      compare("line-feed run", lead + "{" + std::string(run, '\n') + "  {x" + std::string(run, '\n') + "}");
      compare("line-feed run", lead + std::string(run, '\n') + "}}");
    }
  }
}

// Runs of backslashes that fill a whole read block, from before its edge to
// past the next one, odd and even: the escape must be carried across both
// edges, and decides whether the brace after the run counts.
void backslash_runs() {
  const std::size_t block = quillmark::block_bytes;
  for (const std::size_t lead : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{100}}) {
    for (std::size_t extra = 0; extra < 4; ++extra) {
      // The run starts `lead` bytes before the first block's edge and ends
      // `extra` bytes after the second.
      const std::size_t start = block - lead;
      const std::string before = head + std::string(start - head.size(), 'a');
      const std::string run(block + lead + extra, '\\');
      for (const char *after : {"{}", "}", "}}", "\n}", "{"}) {
        compare("backslash run across a block", before + run + after);
      }
    }
  }
}

// The pause runs once after every `blocks_per_pause` whole blocks that more
// of the file follows, and leaves the findings as they are.
int pauses = 0;
void count_pause() { ++pauses; }

void pause_cadence() {
  const std::size_t span = quillmark::blocks_per_pause * quillmark::block_bytes;
  const std::pair<std::size_t, int> cases[] = {{span - 1, 0}, {span, 1}, {span + 1, 1}, {2 * span - 1, 1},
                                               {2 * span, 2}, {3 * span + 100, 3}};
  for (const auto &[size, wanted] : cases) {
    std::string bytes = head + "{" + std::string(size - head.size() - 2, 'a') + "}";
    bytes[size / 2] = '\n';
    const model::Outcome expected = model::check(bytes);
    for (const Search &search : searches) {
      pauses = 0;
      const model::Outcome found = run_checker(bytes, search.check, count_pause);
      const bool agrees = found == expected && pauses == wanted;
      ++(agrees ? passed : failed);
      if (!agrees) {
        std::printf("MISMATCH in the pauses of %s on %zu bytes: %d pauses, wanted %d; status %d, wanted %d\n",
                    search.name, size, pauses, wanted, found.status, expected.status);
      }
    }
  }
}

}  // namespace

int main() {
  std::string names;
  for (const Search &search : searches) names += std::string(names.empty() ? "" : ", ") + search.name;

  std::mt19937_64 random(20261222);
  edge_cases();
  // Chunk and pair edges, the edges of the groups of chunks whose line feeds
  // a vector search counts per lane (62, 126 and 252 chunks), where the
  // AVX-512 search also tests for braces right after a backslash, and the
  // read-block edges.
  const auto block = static_cast<std::int64_t>(quillmark::block_bytes);
  for (std::int64_t edge : {std::int64_t{64}, std::int64_t{128}, std::int64_t{192}, std::int64_t{256},
                            std::int64_t{62 * 64}, std::int64_t{126 * 64}, std::int64_t{252 * 64},
                            std::int64_t{2 * 252 * 64}, block / 2, block, block + 64, block + 128, 2 * block}) {
    edges_at(edge, "edge");
  }
  random_mixes(random, 20000, 300);
  random_mixes(random, 60, 3 * quillmark::block_bytes);
  random_documents(random, 300, 3 * quillmark::block_bytes);
  short_runs(random, 4000);
  newline_runs();
  backslash_runs();
  pause_cadence();
  const unsigned probe = 1;
  const bool little_endian = *reinterpret_cast<const unsigned char *>(&probe) == 1;
  std::printf("differential: searches %s against the model, on a %s-endian target with %zu-bit pointers\n"
              "differential: %d passed, %d failed\n",
              names.c_str(), little_endian ? "little" : "big", sizeof(void *) * 8, passed, failed);
  const std::string not_run = searches_not_run();
  if (!not_run.empty()) std::printf("differential: built but not run, this processor cannot: %s\n", not_run.c_str());
  return failed == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
