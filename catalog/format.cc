#include "catalog/format.h"

#include <cstdint>
#include <cstring>

#include "text/names.h"

// The update pass and the new-entry section both write by these definitions. Every catalog line of a
// rewrite is split and joined, so the fixed columns are copied in fixed sizes and the name is found
// by a plain loop: a call to the C library for each field would cost more than the line's decoding.

namespace kovra {

bool IsKnownMarker(std::string_view mark) {
  return mark == MarkBlank || mark == MarkHasCatalog || mark == MarkMissing || mark == MarkLoop ||
         mark == MarkOldQuery || mark == MarkOldMissing;
}

bool NamesCatalogFile(std::string_view name) {
  if (name.size() < 4) return false;
  const char* end = name.data() + name.size();
  return LocaseChar(static_cast<std::uint8_t>(end[-4])) == '.' && LocaseChar(static_cast<std::uint8_t>(end[-3])) == 'd' &&
         LocaseChar(static_cast<std::uint8_t>(end[-2])) == 'i' && LocaseChar(static_cast<std::uint8_t>(end[-1])) == 'r';
}

void SplitCatalogLine(std::string_view chars, CatalogFields& fields) {
  if (chars.size() >= SecondBarColumn) {
    std::memcpy(fields.DescField.Bytes, chars.data(), DescColumns);
    fields.DescField.Len = DescColumns;
    std::memcpy(fields.MarkField.Bytes, chars.data() + MarkColumn - 1, MarkColumns);
    fields.MarkField.Len = MarkColumns;
  } else {
    Assign(fields.DescField, chars.substr(0, DescColumns));
    Assign(fields.MarkField, chars.substr(MarkColumn - 1, MarkColumns));
  }
  std::string_view rest = chars.size() >= NameColumn ? chars.substr(NameColumn - 1) : std::string_view();
  // Only the blank 0x20 separates: TABs are blanks by now, and control bytes belong to the name. The
  // gap is blanks alone, and the name is copied as it is found.
  std::size_t name_start = 0;
  while (name_start < rest.size() && rest[name_start] == ' ') fields.Gap.Bytes[name_start++] = ' ';
  fields.Gap.Len = static_cast<std::uint8_t>(name_start);
  std::size_t name_end = name_start;
  while (name_end < rest.size() && rest[name_end] != ' ') {
    fields.NameToken.Bytes[name_end - name_start] = rest[name_end];
    ++name_end;
  }
  fields.NameToken.Len = static_cast<std::uint8_t>(name_end - name_start);
  Assign(fields.Tail, rest.substr(name_end));
}

void JoinCatalogLine(const CatalogFields& fields, Str255& out) {
  if (fields.DescField.Len == DescColumns && fields.MarkField.Len == MarkColumns) {
    std::memcpy(out.Bytes, fields.DescField.Bytes, DescColumns);
    out.Bytes[FirstBarColumn - 1] = Bar;
    std::memcpy(out.Bytes + MarkColumn - 1, fields.MarkField.Bytes, MarkColumns);
    out.Bytes[SecondBarColumn - 1] = Bar;
    out.Len = SecondBarColumn;
  } else {
    Assign(out, View(fields.DescField));
    Append(out, Bar);
    Append(out, View(fields.MarkField));
    Append(out, Bar);
  }
  Append(out, View(fields.Gap));
  Append(out, View(fields.NameToken));
  Append(out, View(fields.Tail));
}

bool RejoinCatalogLine(const AttrLine& line, const CatalogFields& fields, Str255& out) {
  const std::size_t len = line.Len;
  const std::size_t name_at = SecondBarColumn + fields.Gap.Len;
  if (len < SecondBarColumn || len > sizeof out.Bytes || fields.MarkField.Len != MarkColumns ||
      name_at + fields.NameToken.Len + fields.Tail.Len != len) {
    JoinCatalogLine(fields, out);
    return std::memcmp(out.Bytes, line.Chars, len) != 0;
  }
  // Changed or not is told from the line and the fields, never from bytes of out just stored: a read
  // of those waits for the stores.
  const char* was = line.Chars;
  bool changed = was[FirstBarColumn - 1] != Bar || was[SecondBarColumn - 1] != Bar ||
                 std::memcmp(was + MarkColumn - 1, fields.MarkField.Bytes, MarkColumns) != 0;
  for (std::size_t i = 0; i < fields.NameToken.Len && !changed; ++i) changed = was[name_at + i] != fields.NameToken.Bytes[i];
  // The first 128 bytes in a copy of fixed size, which the line's room always holds (what lies past
  // its length is no part of out); the rest of a longer line after them.
  constexpr std::size_t Head = 128;
  static_assert(sizeof line.Chars >= Head && sizeof out.Bytes >= Head);
  std::memcpy(out.Bytes, was, Head / 2);  // two halves: a copy this short stays in registers
  std::memcpy(out.Bytes + Head / 2, was + Head / 2, Head / 2);
  if (len > Head) std::memcpy(out.Bytes + Head, was + Head, len - Head);
  out.Len = static_cast<std::uint8_t>(len);
  out.Bytes[FirstBarColumn - 1] = Bar;
  std::memcpy(out.Bytes + MarkColumn - 1, fields.MarkField.Bytes, MarkColumns);
  out.Bytes[SecondBarColumn - 1] = Bar;
  const std::size_t name_len = fields.NameToken.Len;
  if (name_len <= 16 && name_at + 32 <= sizeof out.Bytes) {
    // Copies of fixed size, which stay in registers: 16 bytes of the name, then the line's own bytes
    // back behind it.
    std::memcpy(out.Bytes + name_at, fields.NameToken.Bytes, 16);
    std::memcpy(out.Bytes + name_at + name_len, was + name_at + name_len, 16);
  } else {
    std::memcpy(out.Bytes + name_at, fields.NameToken.Bytes, name_len);
  }
  return changed;
}

}  // namespace kovra
