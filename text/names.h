// String, name and case helpers: pure functions over short strings, with the one byte-wise case
// mapping that the whole system uses (code page 437's accented Latin letters included).
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_string.h"

namespace kovra {

// Upper-case images of the bytes 0x81-0xA7 (entry 0 belongs to 0x81).
extern const std::uint8_t UpcaseTable[39];
// Lower-case images of the bytes 0x80-0xA5 (entry 0 belongs to 0x80).
extern const std::uint8_t LocaseTable[38];

// count copies of c; a count of 0 gives the empty string.
Str255 RepeatChar(char c, std::uint8_t count);

// The last count bytes of s; all of s when count is at least its length, empty when count <= 0.
Str255 RightPart(std::string_view s, std::int16_t count);

std::uint8_t UpcaseChar(std::uint8_t b);
std::uint8_t LocaseChar(std::uint8_t b);

// True when every byte of s is below 0x80: both mappings then keep the key UpcaseName gives it.
bool IsAsciiText(std::string_view s);

// Maps every byte of s in place by UpcaseChar (LocaseChar).
void UpcaseInPlace(Str255& s);
void LocaseInPlace(Str255& s);

// s with every byte mapped by UpcaseChar (LocaseChar); same length.
Str255 UpcaseString(std::string_view s);
Str255 LocaseString(std::string_view s);

// The first 12 bytes of s mapped by UpcaseChar, as a lookup's key: bytes 0-7 in Low and 8-11 in the
// low half of High, the first byte lowest, zero past the length, which is High's top byte (at most
// 12). Two words, so that the key is handed back in registers.
struct NameWords {
  std::uint64_t Low = 0;
  std::uint64_t High = 0;
};
NameWords UpcaseName(std::string_view s);

}  // namespace kovra
