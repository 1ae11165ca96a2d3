#include "text/names.h"

#include <array>
#include <cstring>

// Lookups, written names and the drive test of path references all go through these helpers.
// UpcaseName makes a lookup's key without a 255-byte temporary.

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
  if (n >= s.size()) return Text(s);
  return Text(s.substr(s.size() - n));
}

namespace {

constexpr std::uint8_t Upcase(std::uint8_t b) {
  if (b >= 0x61 && b <= 0x7A) return static_cast<std::uint8_t>(b - 0x20);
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

constexpr ByteMap UpcaseMap = MakeByteMap<Upcase>();
constexpr ByteMap LocaseMap = MakeByteMap<Locase>();

template <int Max>
ShortString<Max> MapString(const ByteMap& map, std::string_view s) {
  ShortString<Max> result;
  std::size_t n = s.size() < sizeof result.Bytes ? s.size() : sizeof result.Bytes;
  for (std::size_t i = 0; i < n; ++i) {
    result.Bytes[i] = static_cast<char>(map[static_cast<std::uint8_t>(s[i])]);
  }
  result.Len = static_cast<std::uint8_t>(n);
  return result;
}

}  // namespace

std::uint8_t UpcaseChar(std::uint8_t b) { return Upcase(b); }
std::uint8_t LocaseChar(std::uint8_t b) { return Locase(b); }

Str255 UpcaseString(std::string_view s) { return MapString<255>(UpcaseMap, s); }
Str255 LocaseString(std::string_view s) { return MapString<255>(LocaseMap, s); }
EntryName UpcaseName(std::string_view s) { return MapString<12>(UpcaseMap, s); }

}  // namespace kovra
