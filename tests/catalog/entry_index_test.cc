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

// The key is read in words: names of every length up to past 12 bytes, with a trailing dot at each
// place, accented code page 437 letters and bytes a record holds past its name's end.
TEST_F(EntryIndexTest, NamesOfEveryLengthAnswerAsAScan) {
  const std::string letters = "a\x81" "b\x94" "c.d\xA4" "e9f\x87" "gh";
  std::vector<std::string> wanted;
  for (std::size_t len = 0; len <= 14; ++len) {
    const std::string name = letters.substr(0, len);
    wanted.push_back(name);
    wanted.push_back(name + ".");
    if (len > 0) wanted.push_back(name.substr(0, len - 1) + ".");
    std::string upper;
    for (char c : name) upper += static_cast<char>(UpcaseChar(static_cast<std::uint8_t>(c)));
    if (len <= 12 && len % 3 != 0) {
      AddEntry(upper);
    } else if (len <= 12) {
      // A record's bytes past its name are whatever was there before.
      AddEntry(upper + "ZZZZ");
      kovra::Catalog.EntryTable[kovra::Catalog.EntryCount]->Name.Len = static_cast<std::uint8_t>(len);
    }
  }
  for (const std::string& name : wanted) ExpectSameAsScan(name);
}

TEST(LookedUpAlike, SameKeyWhateverTheCase) {
  struct Case {
    std::string_view a, b;
    bool alike;
  } const cases[] = {
      {"readme.txt", "README.TXT", true},
      {"readme.", "README", true},          // the trailing dot is no part of the key
      {"abcdefgh.", "ABCDEFGH", true},      // at the end of the first word
      {"abcdefghijk.", "ABCDEFGHIJK", true},
      {"abcdefghijkl.x", "ABCDEFGHIJKL", true},  // past 12 bytes nothing counts
      {"\x87\x81.c", "\x80\x9A.C", true},     // accented letters, mapped by the table
      {"\xA0", "\x85", true},                 // two letters with one upper-case image
      {"a.b", "a_b", false},
      {"ab", "ab.x", false},
      {"", ".", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(c.alike, LookedUpAlike(c.a, c.b));
  }
}

}  // namespace
}  // namespace kovra::test
