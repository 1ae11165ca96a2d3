#include "text/names.h"

#include <array>
#include <cstring>

// Lookups, written names and the drive test of path references all go through these helpers.
// UpcaseName makes a lookup's key in two words, never through bytes stored one by one and read back
// as a word (a stall each time): every catalog line that names an entry is looked up once or twice.

namespace kovra {

// clang-format off
constexpr std::uint8_t UpcaseTable[39] = {
    /* 0x81 */       0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,
    /* 0x90 */ 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    /* 0xA0 */ 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F};

constexpr std::uint8_t LocaseTable[38] = {
    /* 0x80 */ 0x87, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x84, 0x86,
    /* 0x90 */ 0x82, 0x91, 0x91, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x94, 0x81, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    /* 0xA0 */ 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA4};
// clang-format on

Str255 RepeatChar(char c, std::uint8_t count) {
  Str255 s;
  std::memset(s.Bytes, c, count);
  s.Len = count;
  return s;
}

Str255 RightPart(std::string_view s, std::int16_t count) {
  if (count <= 0) return Str255{};
  std::size_t n = static_cast<std::size_t>(count);
  // Keeps the subtraction below from wrapping; 5 bytes with a count of 2 start at 3.
  if (n >= s.size()) return Text(s);
  return Text(s.substr(s.size() - n));
}

namespace {

constexpr std::uint8_t Upcase(std::uint8_t b) {
  if (b >= 0x61 && b <= 0x7A) return static_cast<std::uint8_t>(b - 0x20);
  // 0x83 takes entry 2, 0x41, which lower-cases to 0x61, so the two mappings are not inverses.
  if (b >= 0x81 && b <= 0xA7) return UpcaseTable[b - 0x81];
  return b;
}

constexpr std::uint8_t Locase(std::uint8_t b) {
  if (b >= 0x41 && b <= 0x5A) return static_cast<std::uint8_t>(b + 0x20);
  if (b >= 0x80 && b <= 0xA5) return LocaseTable[b - 0x80];
  return b;
}

// Each mapping as a table of all 256 bytes, for the strings: a name of letters and digits mixed
// would mispredict the range tests above at nearly every byte.
using ByteMap = std::array<std::uint8_t, 256>;

template <std::uint8_t (*Map)(std::uint8_t)>
constexpr ByteMap MakeByteMap() {
  ByteMap map{};
  for (int b = 0; b < 256; ++b) map[b] = Map(static_cast<std::uint8_t>(b));
  return map;
}

// Filled at compile time, so static initialisation elsewhere already finds both maps complete.
constexpr ByteMap UpcaseMap = MakeByteMap<Upcase>();
constexpr ByteMap LocaseMap = MakeByteMap<Locase>();

template <int Max>
ShortString<Max> MapString(const ByteMap& map, std::string_view s) {
  ShortString<Max> result;
  // A 15-byte name mapped into an EntryName keeps 12 bytes; Max is at most 255, so n fits Len.
  std::size_t n = s.size() < sizeof result.Bytes ? s.size() : sizeof result.Bytes;
  for (std::size_t i = 0; i < n; ++i) {
    // Without the unsigned cast, bytes from 0x80 up would give a negative index where char is
    // signed.
    result.Bytes[i] = static_cast<char>(map[static_cast<std::uint8_t>(s[i])]);
  }
  result.Len = static_cast<std::uint8_t>(n);
  return result;
}

// The n bytes at p (n at most 8) as a word, the first byte lowest.
std::uint64_t LoadWord(const char* p, std::size_t n) {
  if (n >= 4) {
    // Two 4-byte reads that overlap where n < 8: the bytes they share are the same.
    std::uint32_t first = 0, last = 0;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return first | std::uint64_t{last} << (8 * (n - 4));
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{static_cast<std::uint8_t>(p[i])} << (8 * i);
  return word;
}

// The word's bytes mapped by UpcaseChar: ASCII in one step, the rest byte by byte.
std::uint64_t UpcaseWord(std::uint64_t word) {
  constexpr std::uint64_t Ones = 0x0101010101010101ull;
  constexpr std::uint64_t Highs = Ones * 0x80;
  if ((word & Highs) == 0) {
    // Every byte below 0x80: the high bit of b + (0x80 - c) says b >= c, no carry between bytes.
    const std::uint64_t from_a = word + Ones * (0x80 - 'a');
    const std::uint64_t past_z = word + Ones * (0x80 - 'z' - 1);
    return word - ((from_a & ~past_z & Highs) >> 2);
  }
  std::uint64_t mapped = 0;
  for (int i = 0; i < 8; ++i) {
    mapped |= std::uint64_t{UpcaseMap[static_cast<std::uint8_t>(word >> (8 * i))]} << (8 * i);
  }
  return mapped;
}

}  // namespace

std::uint8_t UpcaseChar(std::uint8_t b) { return Upcase(b); }
std::uint8_t LocaseChar(std::uint8_t b) { return Locase(b); }

bool IsAsciiText(std::string_view s) {
  unsigned char any = 0;
  for (char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

void UpcaseInPlace(Str255& s) {
  for (std::size_t i = 0; i < s.Len; ++i) s.Bytes[i] = static_cast<char>(UpcaseMap[static_cast<std::uint8_t>(s.Bytes[i])]);
}

void LocaseInPlace(Str255& s) {
  for (std::size_t i = 0; i < s.Len; ++i) s.Bytes[i] = static_cast<char>(LocaseMap[static_cast<std::uint8_t>(s.Bytes[i])]);
}

Str255 UpcaseString(std::string_view s) { return MapString<255>(UpcaseMap, s); }
Str255 LocaseString(std::string_view s) { return MapString<255>(LocaseMap, s); }
NameWords UpcaseName(std::string_view s) {
  NameWords name;
  const std::size_t n = s.size() < 12 ? s.size() : 12;
  name.Low = UpcaseWord(LoadWord(s.data(), n < 8 ? n : 8));
  if (n > 8) name.High = UpcaseWord(LoadWord(s.data() + 8, n - 8));
  name.High |= std::uint64_t{n} << 56;
  return name;
}

}  // namespace kovra
