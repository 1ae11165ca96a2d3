// The attributed line codec: one line of a catalog file as characters with one display attribute
// each, read with attribute codes taken out and TABs expanded, written back with codes only where
// the attribute changes. No heap memory per line: the caller owns the AttrLine.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text_file.h"

namespace kovra {

constexpr std::uint8_t DefaultAttr = 0x80;  // the attribute in force at the start of every line
constexpr std::uint8_t AttrEscape = 0x02;   // with the byte after it, an attribute code
constexpr int MaxLineChars = 255;

// One line: characters and their attributes, equal lengths, at most 255.
struct AttrLine {
  std::uint8_t Len = 0;
  char Chars[MaxLineChars] = {};
  std::uint8_t Attrs[MaxLineChars] = {};
};

inline std::string_view Chars(const AttrLine& line) { return std::string_view(line.Chars, line.Len); }

// Reads one line with its line end into line; at the end of the data it gives an empty line and
// consumes nothing.
void ReadAttrLine(TextFile& file, AttrLine& line);

// Writes line.Len characters with their attributes, codes where the attribute changes, and CR LF.
void WriteAttrLine(TextFile& file, const AttrLine& line);

// The bytes that WriteAttrLine writes for a line, without its line end: at most a code and a
// character for each of 255 characters, and room for the words the encoder stores whole.
struct EncodedLine {
  std::uint16_t Len = 0;
  std::uint8_t Bytes[3 * MaxLineChars + 16] = {};
};

// ReadAttrLine that also encodes the line as it reads it, so that a line written back unchanged
// costs no second pass: WriteEncodedLine(file, encoded) writes what WriteAttrLine(file, line) would.
void ReadAttrLineEncoded(TextFile& file, AttrLine& line, EncodedLine& encoded);

// Writes the encoded bytes and CR LF.
void WriteEncodedLine(TextFile& file, const EncodedLine& encoded);

}  // namespace kovra
