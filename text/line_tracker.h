// Where a reader of catalog text stands after the bytes fed so far, by the rules ReadAttrLine reads
// by.
#pragma once

#include <cstdint>

#include "text/control_bytes.h"

namespace kovra {

struct LineTracker {
  bool InLine = false;         // a byte of the current line has been read
  bool EscapePending = false;  // the last byte opened an attribute code
  bool AfterCr = false;        // a line just ended at a CR; an LF now still belongs to it
  int Chars = 0;               // characters of the current line so far
};

// Moves the reader past one byte of the data: a line ends at a CR, and one LF right after it belongs
// to that line end; the byte after an attribute escape is an attribute whatever its value, never a
// line end or the end of the data; beyond a line's 255th character every byte is plain up to the
// next CR.
void Track(LineTracker& t, std::uint8_t b);

// True when b, coming next, ends the data: a 0x1A that no attribute escape takes for its attribute.
inline bool EndsData(const LineTracker& t, std::uint8_t b) { return b == EndOfData && !t.EscapePending; }

}  // namespace kovra
