// The catalog file format: the bar, the status markers with their exact bytes, the columns of a
// catalog line, and the splitting of a line of more than 68 characters into its fields and back.
#pragma once

#include <string_view>

#include "text/codec/line_codec.h"
#include "text/short_string.h"

namespace kovra {

// The catalog file of a directory, and the one used where it cannot be opened.
constexpr std::string_view PrimaryCatalog = "DELKAR.DIR";
constexpr std::string_view SecondCatalog = "ZEL.DIR";

constexpr char Bar = '\xB3';  // "│"

constexpr int DescColumns = 63;       // columns 1-63
constexpr int FirstBarColumn = 64;
constexpr int MarkColumn = 65;        // columns 65-68
constexpr int MarkColumns = 4;
constexpr int SecondBarColumn = 69;
constexpr int NameColumn = 70;
constexpr int FreeTextMaxChars = 68;  // a longer line is a catalog line

constexpr std::string_view MarkBlank = "    ";
constexpr std::string_view MarkHasCatalog = " >> ";
constexpr std::string_view MarkMissing = " -- ";
constexpr std::string_view MarkLoop = "\xE6\xA8\xAA\xAB";       // "цикл"
constexpr std::string_view MarkOldQuery = " ?? ";
constexpr std::string_view MarkOldMissing = " \xC4\xC4 ";       // " ── "

using DescText = ShortString<DescColumns>;
using MarkText = ShortString<MarkColumns>;

// The fields of a catalog line.
struct CatalogFields {
  DescText DescField;
  MarkText MarkField;
  Str255 Gap;
  Str255 NameToken;
  Str255 Tail;
};

// True for the blank marker and every marker the update knows (its own and the older forms).
bool IsKnownMarker(std::string_view mark);

// True when name ends in ".dir" in either case: a file of that name is a catalog file.
bool NamesCatalogFile(std::string_view name);

// Splits the characters of a line of more than 68 characters into its fields.
void SplitCatalogLine(std::string_view chars, CatalogFields& fields);

// Joins the fields with the bar in columns 64 and 69 into out (cut at 255 characters).
void JoinCatalogLine(const CatalogFields& fields, Str255& out);

// The same for fields split from the characters of line whose description, gap and tail are still
// as split, and whose name is as long: those are copied from the line in one piece, which costs less
// than the field by field join of bytes stored just before. Returns true when out differs from the
// line's characters, found from the columns that can differ.
bool RejoinCatalogLine(const AttrLine& line, const CatalogFields& fields, Str255& out);

}  // namespace kovra
