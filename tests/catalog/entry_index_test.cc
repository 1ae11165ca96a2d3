// FindEntry answers through an index of the table's names; these cases hold it to what a scan from
// slot 1 would give, on a full table and on one that grows or is refilled between lookups.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_fixture.h"
#include "catalog/entry_table.h"
#include "text/names.h"
#include "text/short_string.h"

namespace kovra::test {
namespace {

class EntryIndexTest : public CatalogTest {
 protected:
  static void AddEntry(std::string_view name) {
    EntryRecord* record = new EntryRecord;
    Assign(record->Name, name);
    kovra::Catalog.EntryTable[++kovra::Catalog.EntryCount] = record;
  }

  // The answer of a scan from slot 1, as the table's contract states it.
  static std::int16_t ScannedSlot(std::string_view name) {
    Str255 wanted = UpcaseString(name.substr(0, 12));
    if (wanted.Len > 0 && wanted.Bytes[wanted.Len - 1] == '.') --wanted.Len;
    for (std::int16_t slot = 1; slot <= kovra::Catalog.EntryCount; ++slot) {
      if (View(kovra::Catalog.EntryTable[slot]->Name) == View(wanted)) return slot;
    }
    return 0;
  }

  static void ExpectSameAsScan(std::string_view name) {
    SCOPED_TRACE(std::string(name));
    const std::int16_t scanned = ScannedSlot(name);
    std::int16_t slot = -1;
    EXPECT_EQ(scanned != 0, FindEntry(name, &slot));
    EXPECT_EQ(scanned != 0 ? scanned : kovra::Catalog.EntryCount, slot);
  }
};

// 4000 short names of few distinct bytes, so that many share a start place in the index, and a
// few twins that only the first slot may answer for.
std::vector<std::string> CrowdedNames() {
  std::vector<std::string> names;
  for (int i = 0; static_cast<int>(names.size()) < MaxEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%d.%c", 'A' + i % 3, i / 3, i % 7 == 0 ? 'D' : 'T');
    names.emplace_back(name);
    if (i % 500 == 0 && static_cast<int>(names.size()) < MaxEntries) names.emplace_back(name);
  }
  return names;
}

TEST_F(EntryIndexTest, FullTableAnswersAsAScanFromSlotOne) {
  const std::vector<std::string> names = CrowdedNames();
  for (const std::string& name : names) AddEntry(name);
  ASSERT_EQ(MaxEntries, kovra::Catalog.EntryCount);
  for (const std::string& name : names) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(LocaseChar(static_cast<std::uint8_t>(c)));
    ExpectSameAsScan(name);
    ExpectSameAsScan(lower + ".");
    ExpectSameAsScan(name + "X");  // absent, or another entry when the name is short
  }
  ExpectSameAsScan("");
  ExpectSameAsScan("D1333.TXT");
}

TEST_F(EntryIndexTest, SeesEntriesAddedAfterEarlierLookups) {
  std::int16_t slot = -1;
  AddEntry("FIRST");
  EXPECT_FALSE(FindEntry("later.txt", &slot));
  EXPECT_EQ(1, slot);
  AddEntry("LATER.TXT");
  AddEntry("LATER.TXT");
  EXPECT_TRUE(FindEntry("later.txt", &slot));
  EXPECT_EQ(2, slot);
  EXPECT_TRUE(FindEntry("first", &slot));
  EXPECT_EQ(1, slot);
}

TEST_F(EntryIndexTest, TableEmptiedWithoutResetIsIndexedAfresh) {
  std::int16_t slot = -1;
  AddEntry("OLD.TXT");
  AddEntry("GONE.TXT");
  ASSERT_TRUE(FindEntry("gone.txt", &slot));
  for (std::int16_t i = 1; i <= kovra::Catalog.EntryCount; ++i) {
    delete kovra::Catalog.EntryTable[i];
    kovra::Catalog.EntryTable[i] = nullptr;
  }
  kovra::Catalog.EntryCount = 0;
  AddEntry("NEW.TXT");
  EXPECT_FALSE(FindEntry("gone.txt", &slot));
  EXPECT_EQ(1, slot);
  EXPECT_TRUE(FindEntry("new.txt", &slot));
  EXPECT_EQ(1, slot);
}

}  // namespace
}  // namespace kovra::test
