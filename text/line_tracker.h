// Where a reader of catalog text stands after the bytes fed so far, by the rules ReadAttrLine reads
// by: the one splitter of catalog text into lines, for whoever takes its bytes one at a time or
// holds them in memory.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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

// True when b, coming next, ends the current line: a CR that no attribute escape takes (behind the
// 255th character none does).
inline bool EndsLine(const LineTracker& t, std::uint8_t b) { return b == Cr && !t.EscapePending; }

// The lines of the data of bytes, each without its line end, as ReadAttrLine reads them one after
// another (every byte of each, not only its first 255 characters): a last line without a line end
// counts, the end of the data ends the last.
std::vector<std::string_view> CatalogLines(std::string_view bytes);

}  // namespace kovra
