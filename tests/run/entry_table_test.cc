#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_dirs.h"
#include "platform/fault_plan.h"
#include "catalog/entry_table.h"
#include "run/run_state.h"
#include "run/scan_directory.h"
#include "run/run_fixture.h"
#include "support/fresh_run.h"
#include "text/short_string.h"

namespace kovra::test {
namespace {

class EntryTableTest : public FreshRunTest {
 protected:
  void AddEntry(std::string_view name, std::uint8_t attr) {
    EntryRecord* record = new EntryRecord;
    Assign(record->Name, name);
    record->Attr = attr;
    kovra::Catalog.EntryTable[++kovra::Catalog.EntryCount] = record;
  }
};

TEST_F(EntryTableTest, FindEntryNormalisesOnlyTheLookedUpName) {
  AddEntry("README", 0x20);
  AddEntry("DELKAR.DIR", 0x20);
  AddEntry("ABCDEFGH.TXT", 0x20);
  AddEntry("SUB", 0x10);
  AddEntry("\x81" "BER.TXT", 0x20);  // a listing name holding a byte that upper-casing changes
  struct Case {
    std::string_view name;
    bool found;
    std::int16_t slot;
  } const cases[] = {
      {"delkar.dir", true, 2},     {"DELKAR.DIR", true, 2},  {"README.", true, 1},
      {"README..", false, 5},      {"ABCDEFGH.TXTX", true, 3}, {"sub", true, 4},
      {"\x81" "BER.TXT", false, 5}, {"\x81" "ber.txt", false, 5}, {"\x9A" "BER.TXT", false, 5},
      {"NOTHING", false, 5},       {"", false, 5},           {".", false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::int16_t slot = -1;
    EXPECT_EQ(c.found, FindEntry(c.name, &slot));
    EXPECT_EQ(c.slot, slot);
  }
}

TEST_F(EntryTableTest, FindEntryGivesTheFirstMatchingSlot) {
  // Names of one directory are unique; a table filled by hand shows that the scan stops at the first.
  AddEntry("A.TXT", 0x20);
  AddEntry("TWIN", 0x20);
  AddEntry("TWIN", 0x10);
  std::int16_t slot = 0;
  EXPECT_TRUE(FindEntry("twin.", &slot));
  EXPECT_EQ(2, slot);
}

// The listing through the DOS layer, from the scratch directory made current.
class ScanTest : public EntryTableTest {
 protected:
  std::vector<std::string> TableNames() const {
    std::vector<std::string> names;
    for (int slot = 1; slot <= kovra::Catalog.EntryCount; ++slot) {
      names.emplace_back(View(kovra::Catalog.EntryTable[slot]->Name));
    }
    return names;
  }
};

TEST_F(ScanTest, KeepsTheListingOrderWithoutDotEntries) {
  // Made in an unsorted order, so that a table in listing order is told apart from a sorted one
  // whatever order the host lists in.
  for (std::string_view name : {"B", "A", "C", "E", "D", "G", "F"}) WriteFileBytes(dir / name, "");
  WriteFileBytes(dir / "SUB/X", "");
  std::vector<std::string> listing = HostListingOrder(dir.Path());
  ASSERT_FALSE(std::is_sorted(listing.begin(), listing.end())) << "a sorted host listing shows nothing";

  ScanDirectory();
  EXPECT_EQ(listing, TableNames());
  for (int slot = 1; slot <= kovra::Catalog.EntryCount; ++slot) {
    const EntryRecord& entry = *kovra::Catalog.EntryTable[slot];
    EXPECT_EQ(EntryState::Unlisted, entry.State);
    EXPECT_EQ(View(entry.Name) == "SUB", (entry.Attr & AttrDirectory) != 0) << View(entry.Name);
  }
}

TEST_F(ScanTest, ListsHiddenAndReadOnlyEntriesLikeAnyOther) {
  WriteFileBytes(dir / "RO.TXT", "");
  chmod((dir / "RO.TXT").c_str(), 0444);
  WriteFileBytes(dir / ".hidden", "");
  ScanDirectory();
  ASSERT_EQ(2, kovra::Catalog.EntryCount);
  std::uint8_t attrs = kovra::Catalog.EntryTable[1]->Attr | kovra::Catalog.EntryTable[2]->Attr;
  // One is hidden; the run's listing does not ask which entries are read-only.
  EXPECT_EQ(0x02, attrs & 0x03);
}

}  // namespace
}  // namespace kovra::test
