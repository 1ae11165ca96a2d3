// The text form a catalog is read and edited in on Linux (what --export writes, --import reads and
// --edit hands to the editor), into which any bytes whatever convert and back exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/line_tracker.h"

namespace kovra {

// The edit form of a catalog's bytes: UTF-8 with LF line ends, in which every byte of the catalog
// that is no plain character is a visible token that can be typed and moved. A catalog line is one
// text line; its CR LF is the text's LF. Code page 866 characters are their Unicode characters, TAB
// stays a TAB, and the rest is written in braces:
//
//   {yellow}, {white on blue}, {blink lightred on gray}
//                 an attribute code (0x02 and the attribute byte): the colour of the characters
//                 after it, foreground (black, blue, green, cyan, red, magenta, brown, lightgray,
//                 darkgray, lightblue, lightgreen, lightcyan, lightred, lightmagenta, yellow, white),
//                 then "on" and the background (one of the first eight, black when left out), with
//                 "blink" in front for the blink bit; names in any letter case
//   {plain}       the attribute code of the default attribute 0x80, the terminal's own colours
//   {{            a "{" of the text
//   {^@} ... {^_}, {^?}
//                 a control byte 0x00-0x1F or 0x7F in caret notation ({^J} an LF inside a line,
//                 {^Z} the end-of-data byte 0x1A, {^B} a 0x02 that ends the file); a {^M} at the
//                 end of a text line is that line's end: a CR without an LF
//   {no line end} after the last line: the catalog ends without a line end
//
// A "}" needs no token.
std::string EditFormOf(std::string_view catalog);

// The same edit form made a piece of the catalog at a time, so that a catalog of any size converts
// in the memory of one piece: the pieces fed in order, then the end, give EditFormOf of them all.
struct EditFormWriter {
  LineTracker Reader;       // where a reader of the catalog stands: its lines are the text's lines
  bool HeldEscape = false;  // the piece fed last ended in the 0x02 of an attribute code
};

// Appends to *out the edit form of the next piece of the catalog.
void FeedEditForm(EditFormWriter& writer, std::string_view piece, std::string* out);

// Appends to *out what the end of the catalog adds to its edit form.
void EndEditForm(EditFormWriter& writer, std::string* out);

// What is wrong with an edit form, and where: the text line and the character in it, both from 1.
struct EditFormFault {
  std::uint64_t Line = 0;
  std::uint64_t Column = 0;
  std::string What;
};

// The catalog bytes of an edit form. False where the text is no edit form (not UTF-8, a character
// that code page 866 lacks, a token that does not parse), with the first such place in *fault. A
// text line that ends in CR LF counts as one that ends in LF, a last line without its LF gets its
// line end all the same, and every other control character stands for its byte.
bool CatalogOfEditForm(std::string_view text, std::string* catalog, EditFormFault* fault);

// The token of an attribute byte, braces included.
std::string AttributeToken(std::uint8_t attribute);

}  // namespace kovra
