// Which searches this build compiles, and the instruction sets each may use.
//
// x86-64 always has SSE2; the SSE2 search with BMI2 bit moves, the AVX2
// search and the AVX-512 search are compiled beside it for processors that
// have them. On Windows the AVX2 and AVX-512 searches are compiled only where
// the assembler turns every aligned vector move into an unaligned one
// (QUILLMARK_WINDOWS_AVX2, set when the package is installed): the compiler
// there spills 256- and 512-bit values with aligned moves to a stack that
// Windows aligns to 16 bytes only. 64-bit ARM
// always has NEON. Every other target uses the portable search, which is
// also compiled everywhere as the reference; defining QUILLMARK_PORTABLE
// builds the portable search alone.
#ifndef QUILLMARK_TARGETS_H
#define QUILLMARK_TARGETS_H

#if defined(QUILLMARK_PORTABLE)
#elif defined(__SSE2__) || defined(_M_X64)
#define QUILLMARK_SIMD_SSE2 1
#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLMARK_X86_FEATURES 1
#define QUILLMARK_SIMD_BMI2 1
// What the checker's bit moves need.
#define QUILLMARK_BMI2_TARGET __attribute__((target("popcnt,bmi,bmi2")))
#if !defined(_WIN32) || defined(QUILLMARK_WINDOWS_AVX2)
#define QUILLMARK_SIMD_AVX2 1
// What the AVX2 search itself needs; the checker built around it adds the
// bit moves where the processor has them fast.
#define QUILLMARK_AVX2_TARGET __attribute__((target("avx2")))
#define QUILLMARK_AVX2_BMI2_TARGET __attribute__((target("avx2,popcnt,bmi,bmi2")))
#define QUILLMARK_SIMD_AVX512 1
// The AVX-512 search: 64-byte vectors, mask registers and byte compares
// (F, BW), and the bit moves of its follower.
#define QUILLMARK_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx2,popcnt,bmi,bmi2")))
#endif
#endif
#elif defined(__aarch64__) || defined(_M_ARM64)
#define QUILLMARK_SIMD_NEON 1
#endif

#endif
