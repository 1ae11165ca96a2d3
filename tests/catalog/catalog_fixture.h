// What the tests of the catalog layer share: a fresh state of the catalog layer and the layers below
// it (the run layer is not linked), the update of a top catalog as a run makes it, and builders for
// catalog lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "catalog/catalog_state.h"
#include "catalog/entry_table.h"
#include "catalog/format.h"
#include "catalog/update.h"
#include "platform/dos_dirs.h"
#include "platform/fault_plan.h"
#include "platform/name_map.h"
#include "platform/platform_reset.h"
#include "support/fresh_state.h"
#include "support/scratch.h"
#include "text/text_reset.h"

namespace kovra::test {

// Puts the state of the catalog layer and of every layer below it back to its start, in the order
// ResetRun takes them.
inline void ResetCatalogAndBelow() {
  ResetCatalog();
  ResetPlatform();
  ResetText();
}

class CatalogTest : public FreshStateTest<ResetCatalogAndBelow> {
 public:
  std::string Path(std::string_view name) const { return dir / name; }
  void Write(std::string_view name, std::string_view bytes) { WriteFileBytes(Path(name), bytes); }
  std::string Read(std::string_view name) const { return ReadFileBytes(Path(name)); }

  // Fills the entry table with the listing of the current directory, read afresh, as a run lists it:
  // every entry but "." and "..", in the listing's order, each not yet listed in a catalog.
  static void ListDirectory() {
    ForgetNameMaps();
    EmptyEntryTable();
    DosSearch search;
    DosFoundEntry found;
    const std::uint8_t mask = AttrHidden | AttrSystem | AttrDirectory | AttrArchive;
    for (DosError e = DosFindFirst("*.*", mask, &search, &found); e == DosOk; e = DosFindNext(&search, &found)) {
      const std::string_view name(found.Name, found.NameLen);
      if (name == "." || name == "..") continue;
      auto* record = new EntryRecord;
      Assign(record->Name, name);
      record->Attr = found.Attr;
      record->State = EntryState::Unlisted;
      kovra::Catalog.EntryTable[++kovra::Catalog.EntryCount] = record;
    }
  }

  // Lists the directory as a run does (after the files of the test are in place) and updates the
  // catalog file top as the top catalog of the run.
  void UpdateAsTop(std::string_view top) {
    ListDirectory();
    std::int16_t slot = 0;
    ASSERT_TRUE(FindEntry(top, &slot));
    kovra::Catalog.EntryTable[slot]->State = EntryState::Open;
    UpdateCatalog(top);
  }

  EntryState StateOf(std::string_view name) const {
    std::int16_t slot = 0;
    EXPECT_TRUE(FindEntry(name, &slot)) << name;
    return slot > 0 && slot <= kovra::Catalog.EntryCount ? kovra::Catalog.EntryTable[slot]->State : EntryState::Unlisted;
  }

};

// A catalog line: desc padded with blanks to 63 characters, the bar, a marker of 4, the bar, and
// then the name column as given (gap, name and tail). No line end.
inline std::string CatalogLineText(std::string_view desc, std::string_view mark, std::string_view rest) {
  std::string line(desc);
  line.resize(63, ' ');
  line += Bar;
  line += mark;
  line += Bar;
  line += rest;
  return line;
}

}  // namespace kovra::test
