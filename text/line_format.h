// The fixed numbers of a catalog line, which every reader of its shape counts with: the byte that
// begins an attribute code, the attribute a line starts in, the most characters a line holds and
// the TAB stops.
#pragma once

#include <cstdint>

namespace kovra {

constexpr std::uint8_t DefaultAttr = 0x80;  // the attribute in force at the start of every line
constexpr std::uint8_t AttrEscape = 0x02;   // with the byte after it, an attribute code
constexpr int MaxLineChars = 255;
constexpr int TabStop = 8;  // a TAB moves to the next multiple of 8 characters

}  // namespace kovra
