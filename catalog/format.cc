#include "catalog/format.h"

#include "text/names.h"

// The update pass and the new-entry section both write by these definitions.

namespace kovra {

bool IsKnownMarker(std::string_view mark) {
  return mark == MarkBlank || mark == MarkHasCatalog || mark == MarkMissing || mark == MarkLoop ||
         mark == MarkOldQuery || mark == MarkOldMissing;
}

bool NamesCatalogFile(std::string_view name) { return View(LocaseString(View(RightPart(name, 4)))) == ".dir"; }

void SplitCatalogLine(std::string_view chars, CatalogFields& fields) {
  Assign(fields.DescField, chars.substr(0, DescColumns));
  Assign(fields.MarkField, chars.substr(MarkColumn - 1, MarkColumns));
  std::string_view rest = chars.size() >= NameColumn ? chars.substr(NameColumn - 1) : std::string_view();
  // Only the blank 0x20 separates: TABs are blanks by now, and control bytes belong to the name.
  std::size_t name_start = 0;
  while (name_start < rest.size() && rest[name_start] == ' ') ++name_start;
  std::size_t name_end = rest.find(' ', name_start);
  if (name_end == std::string_view::npos) name_end = rest.size();
  Assign(fields.Gap, rest.substr(0, name_start));
  Assign(fields.NameToken, rest.substr(name_start, name_end - name_start));
  Assign(fields.Tail, rest.substr(name_end));
}

void JoinCatalogLine(const CatalogFields& fields, Str255& out) {
  Assign(out, View(fields.DescField));
  Append(out, Bar);
  Append(out, View(fields.MarkField));
  Append(out, Bar);
  Append(out, View(fields.Gap));
  Append(out, View(fields.NameToken));
  Append(out, View(fields.Tail));
}

}  // namespace kovra
