// The choice of search, on a table of processors: what each reports, and the
// search it must get from a build for Linux (every search compiled) and from
// a build for Windows with and without the AVX2 and AVX-512 searches.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "processor.h"

namespace {

using quillmark::BuiltSearches;
using quillmark::Processor;
using quillmark::SearchKind;
using quillmark::Vendor;

struct Case {
  const char *name;
  Processor cpu;
  SearchKind linux_search;          // every search compiled
  SearchKind windows_search;        // no AVX2 nor AVX-512: an assembler without the unaligned-move rewrite
  const char *runs;                 // the x86-64 searches it can run at all, fast or not
};

// Vendor, family, POPCNT, BMI1, BMI2, AVX2; no AVX-512.
constexpr Processor cpu(Vendor vendor, unsigned family, bool popcnt, bool bmi1, bool bmi2, bool avx2) {
  return {vendor, family, popcnt, bmi1, bmi2, avx2, false, false, false, false, false};
}

// The same processor with AVX-512's F, BW, VL and VBMI2 as given, and with
// or without the system's saving of their registers.
constexpr Processor with_avx512(Processor base, bool f, bool bw, bool vl, bool vbmi2, bool saved) {
  base.avx512f = f;
  base.avx512bw = bw;
  base.avx512vl = vl;
  base.avx512vbmi2 = vbmi2;
  base.saves_avx512 = saved;
  return base;
}

constexpr Processor haswell_like = cpu(Vendor::intel, 6, true, true, true, true);
constexpr Processor zen = cpu(Vendor::amd, 0x19, true, true, true, true);
constexpr const char *up_to_avx2 = "portable sse2 sse2+bmi2 avx2 avx2+bmi2";
constexpr const char *up_to_avx512 = "portable sse2 sse2+bmi2 avx2 avx2+bmi2 avx512";

const Case cases[] = {
    {"Intel Haswell and later", haswell_like, SearchKind::avx2_bmi2,
     SearchKind::sse2_bmi2,
     "portable sse2 sse2+bmi2 avx2 avx2+bmi2"},
    {"Intel without AVX2 (Ivy Bridge)", cpu(Vendor::intel, 6, true, false, false, false), SearchKind::sse2,
     SearchKind::sse2,
     "portable sse2"},
    {"Intel Atom without AVX2, with BMI2", cpu(Vendor::intel, 6, true, true, true, false), SearchKind::sse2_bmi2,
     SearchKind::sse2_bmi2,
     "portable sse2 sse2+bmi2"},
    {"a processor with AVX2 but no BMI2", cpu(Vendor::intel, 6, true, false, false, true), SearchKind::avx2,
     SearchKind::sse2,
     "portable sse2 avx2"},
    // The compiler takes AVX2 to include POPCNT.
    {"AVX2 with BMI2 but no POPCNT", cpu(Vendor::other, 6, false, true, true, true), SearchKind::sse2,
     SearchKind::sse2,
     "portable sse2"},
    {"AVX2 with neither POPCNT nor BMI2", cpu(Vendor::other, 6, false, false, false, true), SearchKind::sse2,
     SearchKind::sse2, "portable sse2"},
    {"BMI2 but neither POPCNT nor AVX2", cpu(Vendor::other, 6, false, true, true, false), SearchKind::sse2,
     SearchKind::sse2, "portable sse2"},
    {"AMD family 15h (Excavator)", cpu(Vendor::amd, 0x15, true, true, true, true), SearchKind::avx2, SearchKind::sse2,
     "portable sse2 sse2+bmi2 avx2 avx2+bmi2"},
    {"AMD family 15h without AVX2 (Piledriver)", cpu(Vendor::amd, 0x15, true, true, false, false), SearchKind::sse2,
     SearchKind::sse2,
     "portable sse2"},
    {"AMD family 16h (Jaguar)", cpu(Vendor::amd, 0x16, true, true, false, false), SearchKind::sse2, SearchKind::sse2,
     "portable sse2"},
    {"AMD family 17h (Zen 1, Zen+, Zen 2)", cpu(Vendor::amd, 0x17, true, true, true, true), SearchKind::avx2,
     SearchKind::sse2,
     "portable sse2 sse2+bmi2 avx2 avx2+bmi2"},
    {"Hygon family 18h", cpu(Vendor::hygon, 0x18, true, true, true, true), SearchKind::avx2, SearchKind::sse2,
     "portable sse2 sse2+bmi2 avx2 avx2+bmi2"},
    {"AMD family 19h (Zen 3)", cpu(Vendor::amd, 0x19, true, true, true, true), SearchKind::avx2_bmi2,
     SearchKind::sse2_bmi2,
     "portable sse2 sse2+bmi2 avx2 avx2+bmi2"},
    {"AMD family 1Ah (Zen 5)", cpu(Vendor::amd, 0x1a, true, true, true, true), SearchKind::avx2_bmi2,
     SearchKind::sse2_bmi2,
     "portable sse2 sse2+bmi2 avx2 avx2+bmi2"},
    {"another vendor with AVX2 and BMI2", cpu(Vendor::other, 7, true, true, true, true), SearchKind::avx2_bmi2,
     SearchKind::sse2_bmi2,
     "portable sse2 sse2+bmi2 avx2 avx2+bmi2"},
    {"nothing beyond SSE2", cpu(Vendor::other, 15, false, false, false, false), SearchKind::sse2, SearchKind::sse2,
     "portable sse2"},
    // AVX-512 where 512-bit work runs at full speed: VBMI2 marks it.
    {"Intel Ice Lake and later", with_avx512(haswell_like, true, true, true, true, true), SearchKind::avx512,
     SearchKind::sse2_bmi2, up_to_avx512},
    {"AMD family 19h (Zen 4)", with_avx512(zen, true, true, true, true, true), SearchKind::avx512,
     SearchKind::sse2_bmi2, up_to_avx512},
    {"AMD family 1Ah (Zen 5)", with_avx512(cpu(Vendor::amd, 0x1a, true, true, true, true), true, true, true, true, true),
     SearchKind::avx512,
     SearchKind::sse2_bmi2, up_to_avx512},
    // Without VBMI2 512-bit work lowers the clock: the search can run, but is not chosen.
    {"Intel Skylake-X, Cascade Lake (no VBMI2)", with_avx512(haswell_like, true, true, true, false, true),
     SearchKind::avx2_bmi2, SearchKind::sse2_bmi2, up_to_avx512},
    // A system that does not save the 512-bit state: the search must not run.
    {"Zen 4 under a system that does not save AVX-512 state", with_avx512(zen, true, true, true, true, false),
     SearchKind::avx2_bmi2, SearchKind::sse2_bmi2, up_to_avx2},
    {"Ice Lake with only the 256-bit state saved", with_avx512(haswell_like, true, true, true, true, false),
     SearchKind::avx2_bmi2, SearchKind::sse2_bmi2, up_to_avx2},
    // Each part missing on its own.
    {"AVX-512 without F", with_avx512(haswell_like, false, true, true, true, true), SearchKind::avx2_bmi2,
     SearchKind::sse2_bmi2, up_to_avx2},
    {"AVX-512 F without BW (Knights Landing)", with_avx512(haswell_like, true, false, false, false, true),
     SearchKind::avx2_bmi2, SearchKind::sse2_bmi2, up_to_avx2},
    {"AVX-512 F and BW without VL", with_avx512(haswell_like, true, true, false, true, true), SearchKind::avx2_bmi2,
     SearchKind::sse2_bmi2, up_to_avx2},
    // What the search takes beside AVX-512: AVX2 and the bit moves, fast.
    {"AVX-512 with AVX2 hidden", with_avx512(cpu(Vendor::intel, 6, true, true, true, false), true, true, true, true, true),
     SearchKind::sse2_bmi2, SearchKind::sse2_bmi2, "portable sse2 sse2+bmi2"},
    {"AVX-512 with BMI2 hidden", with_avx512(cpu(Vendor::intel, 6, true, true, false, true), true, true, true, true, true),
     SearchKind::avx2, SearchKind::sse2, "portable sse2 avx2"},
    {"Hygon with AVX-512 (slow bit moves)", with_avx512(cpu(Vendor::hygon, 0x18, true, true, true, true), true, true, true,
                                                      true, true),
     SearchKind::avx2, SearchKind::sse2, up_to_avx512},
};

// SSE2, BMI2, AVX2, AVX-512, NEON.
constexpr BuiltSearches linux_build{true, true, true, true, false};
constexpr BuiltSearches windows_build{true, true, false, false, false};
constexpr BuiltSearches windows_avx2_build{true, true, true, true, false};

int passed = 0;
int failed = 0;

void expect(const char *what, const char *name, SearchKind found, SearchKind wanted) {
  if (found == wanted) {
    ++passed;
    return;
  }
  ++failed;
  std::printf("MISMATCH: %s, %s: got %s, wanted %s\n", name, what, quillmark::search_name(found),
              quillmark::search_name(wanted));
}

// The x86-64 searches that `cpu` can run, by name, in the order of every_search.
std::string runnable_names(const Processor &cpu) {
  std::string names;
  for (const SearchKind kind : quillmark::every_search) {
    if (kind == SearchKind::neon || !quillmark::can_run(kind, cpu)) continue;
    names += std::string(names.empty() ? "" : " ") + quillmark::search_name(kind);
  }
  return names;
}

}  // namespace

int main() {
  for (const Case &c : cases) {
    expect("every search built", c.name, quillmark::choose_search(c.cpu, linux_build), c.linux_search);
    expect("Windows, no AVX2 built", c.name, quillmark::choose_search(c.cpu, windows_build), c.windows_search);
    // With the assembler's rewrite, Windows chooses as Linux does.
    expect("Windows with AVX2", c.name, quillmark::choose_search(c.cpu, windows_avx2_build), c.linux_search);
    // Every search that the tests run here must be one the processor can run.
    const std::string runs = runnable_names(c.cpu);
    if (runs == c.runs) {
      ++passed;
    } else {
      ++failed;
      std::printf("MISMATCH: %s can run \"%s\", wanted \"%s\"\n", c.name, runs.c_str(), c.runs);
    }
    // Whatever is chosen, the processor can run it.
    if (!quillmark::can_run(c.linux_search, c.cpu)) {
      ++failed;
      std::printf("MISMATCH: %s cannot run %s\n", c.name, quillmark::search_name(c.linux_search));
    }
  }
  // A build with the AVX2 search and without the AVX-512 one takes AVX2.
  expect("AVX-512 not built", "Intel Ice Lake and later",
         quillmark::choose_search(with_avx512(haswell_like, true, true, true, true, true), {true, true, true, false, false}),
         SearchKind::avx2_bmi2);
  // Elsewhere than on x86-64.
  const Processor arm = cpu(Vendor::other, 0, false, false, false, false);
  expect("64-bit ARM", "NEON build", quillmark::choose_search(arm, {false, false, false, false, true}),
         SearchKind::neon);
  expect("portable build", "any processor", quillmark::choose_search(arm, {false, false, false, false, false}),
         SearchKind::portable);
  const Processor here = quillmark::this_processor();
  std::printf("choice: this processor (vendor %d, family %xh) takes %s\n", static_cast<int>(here.vendor), here.family,
              quillmark::search_name(quillmark::choose_search(here, quillmark::this_build)));
  std::printf("choice: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
