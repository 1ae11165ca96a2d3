// Two operations on the 64-bit masks of catalog text that the codec's kernels and the check of a
// catalog's shape both use, one bit per byte of a block of 64.
#pragma once

#include <cstdint>

namespace kovra {

// The number of set bits in plain integer operations, for processors with no instruction for it
// (and without the library's procedure, which costs a call).
[[gnu::always_inline]] inline int CountBitsInWords(std::uint64_t bits) {
  bits = bits - ((bits >> 1) & 0x5555555555555555ull);
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((bits * 0x0101010101010101ull) >> 56);
}

// The escapes that start a code, where some stand right behind another: an escape is the attribute
// of the code in front of it, whatever it is, so in a row of them every other one starts a code.
inline std::uint64_t CodeStartsInRows(std::uint64_t escapes) {
  std::uint64_t starts = 0;
  while (escapes != 0) {
    const std::uint64_t first = escapes & (0 - escapes);
    starts |= first;
    escapes &= ~(first | (first << 1));
  }
  return starts;
}

}  // namespace kovra
