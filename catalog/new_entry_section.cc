#include "catalog/new_entry_section.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog_choice.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_writer.h"
#include "catalog/format.h"
#include "platform/cp866.h"
#include "platform/dos_dirs.h"
#include "text/codec/line_codec.h"
#include "text/names.h"
#include "text/text_file.h"

namespace kovra {

namespace {

constexpr char Rule = '\xC4';                            // "─"
constexpr int HeaderRuleLength = 43;
constexpr std::string_view HeaderDescEnd = " \xC4\xC4 ";  // " ── "

std::string CatalogLine(std::string_view desc, std::string_view mark, std::string_view name) {
  std::string line(desc);
  line += Bar;
  line += mark;
  line += Bar;
  line += name;
  return line;
}

std::string HeaderLine(std::string_view stamp) {
  Str255 desc = RepeatChar(Rule, HeaderRuleLength);
  Append(desc, ' ');
  Append(desc, stamp);
  Append(desc, HeaderDescEnd);
  return CatalogLine(View(desc), MarkBlank, "");
}

// The name column of an entry's line: its name in the case given, and where that name was generated
// for a Linux name, a blank and the Linux name in code page 866, so that the user can tell which
// file the line is for. DOS names hold no blank, so the blank ends the name and the Linux name is
// the line's tail, which every later run keeps as it is. Cut so that the line keeps within 255
// characters.
Str255 NameColumn(const EntryRecord& entry, const Str255& cased) {
  Str255 column = cased;
  std::string host;
  if (!DosGeneratedNameOf(View(entry.Name), &host)) return column;
  const int room = MaxLineChars - SecondBarColumn - column.Len - 1;
  if (room <= 0) return column;
  Append(column, ' ');
  const std::string tail = Cp866FromUtf8(host);
  Append(column, std::string_view(tail).substr(0, static_cast<std::size_t>(room)));
  return column;
}

// Directories, then the catalog files of the leftover pass, then files; each group in slot order,
// which is the order of the listing.
void AppendEntryLines(CatalogWriter& writer) {
  Str255 desc = RepeatChar(' ', DescColumns);
  for (std::int16_t slot = 1; slot <= Catalog.EntryCount; ++slot) {
    const EntryRecord& entry = *Catalog.EntryTable[slot];
    if (entry.State != EntryState::Unlisted || !(entry.Attr & AttrDirectory)) continue;
    std::string_view mark = HasCatalog(View(entry.Name)) ? MarkHasCatalog : MarkBlank;
    AppendSectionLine(writer, CatalogLine(View(desc), mark, View(NameColumn(entry, UpcaseString(View(entry.Name))))));
  }
  for (std::int16_t slot = 1; slot <= Catalog.EntryCount; ++slot) {
    const EntryRecord& entry = *Catalog.EntryTable[slot];
    if (entry.State != EntryState::NewCatalog) continue;
    AppendSectionLine(writer, CatalogLine(View(desc), MarkBlank, View(NameColumn(entry, LocaseString(View(entry.Name))))));
  }
  for (std::int16_t slot = 1; slot <= Catalog.EntryCount; ++slot) {
    const EntryRecord& entry = *Catalog.EntryTable[slot];
    if (entry.State != EntryState::Unlisted || (entry.Attr & AttrDirectory)) continue;
    AppendSectionLine(writer, CatalogLine(View(desc), MarkBlank, View(NameColumn(entry, LocaseString(View(entry.Name))))));
  }
}

}  // namespace

void AppendNewEntrySection(std::string_view top, bool top_is_new, std::string_view stamp) {
  CatalogWriter writer;
  TextFile source;
  BeginSection(writer, source, top, top_is_new);
  KeepCatalogData(writer, source);
  // Each line is made as it is appended, once the data is kept: the marks of the directories ask
  // the disk, and a section of thousands of lines is never held whole.
  AppendSectionLine(writer, HeaderLine(stamp));
  AppendEntryLines(writer);
  FinishSection(writer, source);
}

}  // namespace kovra
