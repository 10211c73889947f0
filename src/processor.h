// What the processor offers, and the choice of search that follows from it.
// The choice is a pure function of what the processor reports, so that it
// can be tested on processors that are not at hand.
#ifndef QUILLMARK_PROCESSOR_H
#define QUILLMARK_PROCESSOR_H

#include "targets.h"

#if defined(QUILLMARK_X86_FEATURES)
#include <cpuid.h>
#endif

namespace quillmark {

enum class Vendor { intel, amd, hygon, other };

struct Processor {
  Vendor vendor;
  unsigned family;  // with the extended family added, as vendors number them
  bool popcnt;
  bool bmi1;
  bool bmi2;
  bool avx2;  // and the system saves its registers
  // The parts of AVX-512 that the processor offers; the compiler's runtime
  // reports them only where the system saves their registers too.
  bool avx512f;
  bool avx512bw;
  bool avx512vl;
  bool avx512vbmi2;
  // The system saves the mask registers and all 512 bits of the vector
  // registers on a switch (XCR0 bits 5 to 7).
  bool saves_avx512;
};

// The searches, each with the follower it takes.
enum class SearchKind {
  portable,
  sse2,       // braces followed one by one
  sse2_bmi2,  // up to 8 braces of a chunk followed with one lookup
  avx2,       // braces followed one by one
  avx2_bmi2,  // up to 8 braces of a chunk followed with one lookup
  avx512,     // one chunk a vector, up to 8 braces followed with one lookup
  neon,
};

// Every search, the portable one first.
constexpr SearchKind every_search[] = {SearchKind::portable,  SearchKind::sse2,   SearchKind::sse2_bmi2,
                                       SearchKind::avx2,      SearchKind::avx2_bmi2, SearchKind::avx512,
                                       SearchKind::neon};

constexpr const char *search_name(SearchKind kind) {
  switch (kind) {
    case SearchKind::portable: return "portable";
    case SearchKind::sse2: return "sse2";
    case SearchKind::sse2_bmi2: return "sse2+bmi2";
    case SearchKind::avx2: return "avx2";
    case SearchKind::avx2_bmi2: return "avx2+bmi2";
    case SearchKind::avx512: return "avx512";
    case SearchKind::neon: return "neon";
  }
  return "unknown";
}

// The searches that a build compiles.
struct BuiltSearches {
  bool sse2;
  bool bmi2;
  bool avx2;
  bool avx512;
  bool neon;
};

constexpr BuiltSearches this_build{
#if defined(QUILLMARK_SIMD_SSE2)
    true,
#else
    false,
#endif
#if defined(QUILLMARK_SIMD_BMI2)
    true,
#else
    false,
#endif
#if defined(QUILLMARK_SIMD_AVX2)
    true,
#else
    false,
#endif
#if defined(QUILLMARK_SIMD_AVX512)
    true,
#else
    false,
#endif
#if defined(QUILLMARK_SIMD_NEON)
    true,
#else
    false,
#endif
};

constexpr bool is_built(SearchKind kind, const BuiltSearches &built) {
  switch (kind) {
    case SearchKind::sse2: return built.sse2;
    case SearchKind::sse2_bmi2: return built.bmi2;
    case SearchKind::avx2:
    case SearchKind::avx2_bmi2: return built.avx2;
    case SearchKind::avx512: return built.avx512;
    case SearchKind::neon: return built.neon;
    default: return true;
  }
}

constexpr bool has_bit_moves(const Processor &cpu) { return cpu.popcnt && cpu.bmi1 && cpu.bmi2; }

// Bit extraction and deposit run as slow microcode on AMD processors before
// family 19h and on Hygon's, which are built on AMD's family 17h; the
// follower's lookup is then slower than following braces one by one.
constexpr bool has_fast_bit_moves(const Processor &cpu) {
  return has_bit_moves(cpu) && cpu.vendor != Vendor::hygon && !(cpu.vendor == Vendor::amd && cpu.family < 0x19);
}

// What the AVX-512 search needs: 64-byte vectors and mask registers (F), byte
// compares on them (BW), the shorter vectors in the same encoding (VL), the
// system's saving of their registers, and the AVX2 and bit moves that the
// compiler may use beside them.
constexpr bool has_avx512(const Processor &cpu) {
  return cpu.avx512f && cpu.avx512bw && cpu.avx512vl && cpu.saves_avx512 && cpu.avx2 && has_bit_moves(cpu);
}

// Whether 512-bit work runs at the processor's full clock. Intel's first
// processors with AVX-512 (Skylake-X, Cascade Lake, Cooper Lake) lower the
// clock for it, for the whole core and for a while after; they lack VBMI2,
// which every later one has (Intel from Ice Lake, AMD from Zen 4), and so
// does no processor that slows down.
constexpr bool runs_512_at_full_speed(const Processor &cpu) { return cpu.avx512vbmi2; }

// Whether the processor can run a search at all, fast or not.
constexpr bool can_run(SearchKind kind, const Processor &cpu) {
  switch (kind) {
    case SearchKind::sse2_bmi2: return has_bit_moves(cpu);
    // The compiler takes AVX2 to include POPCNT, and may use it there.
    case SearchKind::avx2: return cpu.avx2 && cpu.popcnt;
    case SearchKind::avx2_bmi2: return cpu.avx2 && has_bit_moves(cpu);
    case SearchKind::avx512: return has_avx512(cpu);
    default: return true;
  }
}

// Whether a search is there to run: built, and within the processor's means.
constexpr bool is_runnable(SearchKind kind, const Processor &cpu, const BuiltSearches &built) {
  return is_built(kind, built) && can_run(kind, cpu);
}

// The fastest search that the build offers for the processor: AVX-512 where
// it runs at full speed and bit moves are fast, else AVX2 wherever the
// processor has it, and the follower's lookup only where bit moves are fast.
constexpr SearchKind choose_search(const Processor &cpu, const BuiltSearches &built) {
  const bool fast_moves = built.bmi2 && has_fast_bit_moves(cpu);
  if (fast_moves && is_built(SearchKind::avx512, built) && has_avx512(cpu) && runs_512_at_full_speed(cpu)) {
    return SearchKind::avx512;
  }
  if (built.avx2 && can_run(SearchKind::avx2, cpu)) return fast_moves ? SearchKind::avx2_bmi2 : SearchKind::avx2;
  if (fast_moves) return SearchKind::sse2_bmi2;
  if (built.sse2) return SearchKind::sse2;
  if (built.neon) return SearchKind::neon;
  return SearchKind::portable;
}

#if defined(QUILLMARK_X86_FEATURES)
// Whether the system saves the mask registers and the upper halves of the
// 512-bit registers (XCR0 bits 5 to 7) beside the 128- and 256-bit state
// (bits 1 and 2). XCR0 can only be read where the system has enabled it,
// which the runtime's AVX shows; reading it asks the register, not CPUID.
inline bool system_saves_avx512() {
  if (__builtin_cpu_supports("avx") == 0) return false;
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0U));
  constexpr unsigned avx512_state = 0xe6U;
  return (low & avx512_state) == avx512_state;
}
#endif

// What this processor reports, from what the compiler's runtime has read of
// it once per process: a check then asks nothing of the processor itself,
// where each question (CPUID) can cost microseconds under a hypervisor.
// Only a vendor the runtime does not name is asked for its name. AMD's
// families are those the runtime names; one it does not know is newer than
// the compiler, so from family 19h on. Elsewhere than on x86-64 nothing here
// matters to the choice.
inline Processor this_processor() {
  Processor cpu{Vendor::other, 0, false, false, false, false, false, false, false, false, false};
#if defined(QUILLMARK_X86_FEATURES)
  __builtin_cpu_init();
  if (__builtin_cpu_is("intel") != 0) {
    cpu.vendor = Vendor::intel;
    cpu.family = 6;  // as every Intel processor with BMI2 reports; it does not change the choice
  } else if (__builtin_cpu_is("amd") != 0) {
    cpu.vendor = Vendor::amd;
    cpu.family = __builtin_cpu_is("amdfam10h") != 0   ? 0x10U
                 : __builtin_cpu_is("btver1") != 0    ? 0x14U
                 : __builtin_cpu_is("amdfam15h") != 0 ? 0x15U
                 : __builtin_cpu_is("btver2") != 0    ? 0x16U
                 : __builtin_cpu_is("amdfam17h") != 0 ? 0x17U
                                                      : 0x19U;
  } else {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    // The vendor's name is spelled out in EBX, EDX, ECX, four letters each.
    constexpr unsigned hygo = 0x6f677948U;  // "Hygo"nGenuine
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0 && ebx == hygo) cpu.vendor = Vendor::hygon;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
      const unsigned base = (eax >> 8) & 0xfU;
      cpu.family = base == 0xfU ? base + ((eax >> 20) & 0xffU) : base;
    }
  }
  cpu.popcnt = __builtin_cpu_supports("popcnt") != 0;
  cpu.bmi1 = __builtin_cpu_supports("bmi") != 0;
  cpu.bmi2 = __builtin_cpu_supports("bmi2") != 0;
  cpu.avx2 = __builtin_cpu_supports("avx2") != 0;
  cpu.avx512f = __builtin_cpu_supports("avx512f") != 0;
  cpu.avx512bw = __builtin_cpu_supports("avx512bw") != 0;
  cpu.avx512vl = __builtin_cpu_supports("avx512vl") != 0;
  cpu.avx512vbmi2 = __builtin_cpu_supports("avx512vbmi2") != 0;
  cpu.saves_avx512 = system_saves_avx512();
#endif
  return cpu;
}

}  // namespace quillmark

#endif
