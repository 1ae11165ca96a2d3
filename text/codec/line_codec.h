// The attributed line codec: one line of a catalog file as characters with one display attribute
// each, read with attribute codes taken out and TABs expanded, written back with codes only where
// the attribute changes, with no heap memory per line (the caller owns the AttrLine).
#pragma once

#include <cstdint>
#include <string_view>

#include "text/codec/line_records.h"
#include "text/line_format.h"
#include "text/text_file.h"

namespace kovra {

// Writes line.Len characters with their attributes, codes where the attribute changes, and CR LF.
void WriteAttrLine(TextFile& file, const AttrLine& line);

// Reads one line with its line end into line, encoding it as it reads: WriteEncodedLine(file,
// encoded) writes what WriteAttrLine(file, line) would. At the end of the data it gives an empty
// line and consumes nothing.
void ReadAttrLine(TextFile& file, AttrLine& line, EncodedLine& encoded);

// Reads one line as above without an encoding, for a reader that writes nothing back or writes the
// line with WriteAttrLine.
void ReadAttrLine(TextFile& file, AttrLine& line);

// Writes the encoded bytes and CR LF.
void WriteEncodedLine(TextFile& file, const EncodedLine& encoded);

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
