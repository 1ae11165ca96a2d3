// What converting a catalog saved as UTF-8 to code page 866 needs: where its text beyond ASCII
// starts, the characters that code page 866 lacks (where each first stands, and what may stand for
// it), and the command that does the conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_file.h"

namespace kovra {

// A character of the catalog that code page 866 has no form for. Line and column are counted as an
// editor and --import count them: lines end at LF, every character is one column, from 1.
struct LackingChar {
  std::uint32_t Code = 0;
  std::string Utf8;       // the character as the file holds it
  std::uint64_t Line = 0;  // where it first stands
  std::uint64_t Column = 0;
  std::string StandIn;    // code page 866 text to put in its place: a transliteration, a blank for
                          // a space, nothing for an invisible mark, or "?"
};

struct Utf8Remedy {
  std::uint64_t FirstLine = 1;  // the first line that holds a character beyond ASCII
  bool Braces = false;          // the data holds a "{", which --import reads as the start of a token
  std::vector<LackingChar> Lacking;  // in the order first met, each character once
};

// Reads the data of a catalog that IsUtf8Catalog takes for UTF-8 again from its first byte, up to
// its end (the first 0x1A that no attribute code takes).
Utf8Remedy StudyUtf8Catalog(TextFile& file);

// The shell command that converts the catalog at host path into code page 866 text the next run
// reads as meant, through --import (which drops a byte-order mark and converts every character code
// page 866 holds): a sed in front puts each lacking character's stand-in in its place and doubles
// each "{", where there are any.
std::string Utf8ConversionCommand(const Utf8Remedy& remedy, std::string_view path);

// True for a character that a terminal shows nothing for, or acts on: C1 controls, the spaces and
// marks of layout, format and direction controls, variation selectors. Told by its code alone.
bool IsInvisibleChar(std::uint32_t code);

// "U+20AC" for 0x20AC.
std::string CodePointName(std::uint32_t code);

}  // namespace kovra
