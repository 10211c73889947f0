// Bit extraction and deposit: the bits of a value at a mask's places,
// packed, and back. The follower uses them to look up a run of braces in one
// step; a search says through its base which kind it has.
#ifndef QUILLMARK_BIT_MOVES_H
#define QUILLMARK_BIT_MOVES_H

#include <cstdint>

#include "bits.h"
#include "targets.h"

#if defined(QUILLMARK_SIMD_BMI2)
#include <immintrin.h>
#endif

namespace quillmark {

// One bit at a time, for processors without fast instructions for them: the
// follower then leaves them unused and follows braces one by one.
struct SlowBitMoves {
  static constexpr bool fast_deposit = false;
  static std::uint64_t extract_bits(std::uint64_t bits, std::uint64_t mask) {
    std::uint64_t out = 0;
    for (unsigned i = 0; mask != 0; mask &= mask - 1, ++i) out |= ((bits >> lowest_bit(mask)) & 1U) << i;
    return out;
  }
  static std::uint64_t deposit_bits(std::uint64_t bits, std::uint64_t mask) {
    std::uint64_t out = 0;
    for (unsigned i = 0; mask != 0; mask &= mask - 1, ++i) out |= ((bits >> i) & 1U) << lowest_bit(mask);
    return out;
  }
};

#if defined(QUILLMARK_SIMD_BMI2)

// One instruction each.
struct Bmi2BitMoves {
  static constexpr bool fast_deposit = true;
  QUILLMARK_BMI2_TARGET static std::uint64_t extract_bits(std::uint64_t bits, std::uint64_t mask) {
    return _pext_u64(bits, mask);
  }
  QUILLMARK_BMI2_TARGET static std::uint64_t deposit_bits(std::uint64_t bits, std::uint64_t mask) {
    return _pdep_u64(bits, mask);
  }
};

#endif

}  // namespace quillmark

#endif
