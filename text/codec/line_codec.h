// The attributed line codec: one line of a catalog file as characters with one display attribute
// each, read with attribute codes taken out and TABs expanded, written back with codes only where
// the attribute changes, with no heap memory per line (the caller owns the AttrLine).
#pragma once

#include <cstdint>
#include <string_view>

#include "text/line_format.h"
#include "text/text_file.h"

namespace kovra {

// The room behind a line's characters and attributes for the whole blocks that the codec reads and
// stores at once.
constexpr int LineRoom = 128;

// One line: characters and their attributes, equal lengths, at most 255. What stands behind the
// first Len of each is of no meaning.
struct AttrLine {
  std::uint8_t Len = 0;
  char Chars[MaxLineChars + LineRoom] = {};
  std::uint8_t Attrs[MaxLineChars + LineRoom] = {};
};

inline std::string_view Chars(const AttrLine& line) { return std::string_view(line.Chars, line.Len); }

// Writes line.Len characters with their attributes, codes where the attribute changes, and CR LF.
void WriteAttrLine(TextFile& file, const AttrLine& line);

// The bytes that WriteAttrLine writes for a line, without its line end: at most a code and a
// character for each of 255 characters, and room for the words the encoder stores whole.
struct EncodedLine {
  std::uint16_t Len = 0;
  std::uint8_t Bytes[3 * MaxLineChars + 16] = {};
};

// Reads one line with its line end into line, encoding it as it reads: WriteEncodedLine(file,
// encoded) writes what WriteAttrLine(file, line) would. At the end of the data it gives an empty
// line and consumes nothing.
void ReadAttrLine(TextFile& file, AttrLine& line, EncodedLine& encoded);

// Reads one line as above without an encoding, for a reader that writes nothing back or writes the
// line with WriteAttrLine.
void ReadAttrLine(TextFile& file, AttrLine& line);

// Writes the encoded bytes and CR LF.
void WriteEncodedLine(TextFile& file, const EncodedLine& encoded);

// The longest line that CopyShortLine takes.
constexpr int MaxShortLineChars = 128;

// Where the line at the position of source holds at most max_chars characters (max_chars at most
// MaxShortLineChars) and lies whole in the bytes its buffer holds: writes to target what
// WriteAttrLine would write for the line that ReadAttrLine reads, in the same blocks, moves source
// past the line and returns true. Otherwise it consumes and writes nothing and returns false, and
// the line is left to ReadAttrLine. No AttrLine is filled.
bool CopyShortLine(TextFile& source, TextFile& target, int max_chars);

// Copies lines as CopyShortLine does, one after another, up to the first that CopyShortLine would
// not take, which is left as it leaves it, or the end of the data; returns how many it copied.
int CopyShortLines(TextFile& source, TextFile& target, int max_chars);

// Where the line at the position of source holds at most max_chars characters, has no TAB, and
// lies whole in the bytes its buffer holds with the byte after its CR: moves source past the line
// as ReadAttrLine would and returns true. Otherwise it consumes nothing and returns false. For
// lines only read, never written: no character is stored.
bool SkipShortLine(TextFile& source, int max_chars);

}  // namespace kovra
