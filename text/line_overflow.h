// Whether a line holds more than a rewrite can keep: more than 255 characters, TABs expanded, read
// by the rules every character obeys (an attribute code takes the byte after it, a CR or a 0x1A
// that no code takes ends the line).
#pragma once

#include <cstdint>

#include "text/text_file.h"

namespace kovra {

struct LineOverflow {
  bool TooLong = false;   // the line runs past its 255th character
  bool BareLf = false;    // an LF stands among its characters: the file's lines end in LF alone
};

// Reads the line that starts at offset line_start of source again and tells whether it is too long;
// source is left where it stood.
LineOverflow LineOverflowAt(TextFile& source, std::uint64_t line_start);

}  // namespace kovra
