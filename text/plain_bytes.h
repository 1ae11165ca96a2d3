// Catalog text eight bytes at a time: how many plain characters stand before the first byte that
// shapes a line, for the readers that count lines without the codec.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kovra {

inline constexpr std::size_t WordBytes = 8;

// How many of the eight bytes at bytes, from the first on, come before the first one below 0x20,
// where every byte that shapes a line lies: those are plain characters. (The high bit of each byte
// below 0x20 is exact for the first of them, as a borrow marks only bytes above it.)
inline std::size_t PlainBytesAt(const std::uint8_t* bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, WordBytes);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  const std::uint64_t low = (word - ones * 0x20) & ~word & highs;
  return low == 0 ? WordBytes : static_cast<std::size_t>(__builtin_ctzll(low) / 8);
}

}  // namespace kovra
