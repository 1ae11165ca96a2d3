#include "catalog/entry_lookup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog_fixture.h"
#include "platform/cp866.h"
#include "platform/host_names.h"

namespace kovra::test {
namespace {

// A directory whose names catch a careless lookup: a long Linux name whose first twelve bytes are
// another entry's DOS name, twins that differ only in case, a name no DOS name can hold, and a
// Cyrillic one.
class EntryLookup : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    for (const char* name : {"archive.tar", "archive.tar.gz", "notes.txt", "Big.Report.txt", "big.report.txt",
                             "Mixed.Case.Name", "a b", "Заметки.txt", "SUB/FILE.TXT"}) {
      WriteFileBytes(dir / name, "x");
    }
    ListDirectory();
  }

  // The slot of the entry the listing gave the host file host.
  static std::int16_t SlotOfHost(std::string_view host) {
    DosFoundEntry found;
    EXPECT_TRUE(DosFindByHostName(host, HostNameMatch::Exact, &found)) << host;
    std::int16_t slot = 0;
    EXPECT_TRUE(FindEntry(std::string_view(found.Name, found.NameLen), &slot)) << host;
    return slot;
  }
};

TEST_F(EntryLookup, ANameFindsItsEntryByDosNameElseByLinuxName) {
  const std::string notes = Cp866FromUtf8("Заметки.txt");
  struct Case {
    std::string Name;
    EntryMatch Match;
    const char* Host;  // the host file of the entry meant
  } const cases[] = {
      {"archive.tar.gz", EntryMatch::LinuxName, "archive.tar.gz"},  // not archive.tar, its first 12 bytes
      {"archive.tar", EntryMatch::DosName, "archive.tar"},
      {"archive.tar.g", EntryMatch::DosName, "archive.tar"},  // any other: cut at 12, as DOS names are
      {"ARCHIVE.TAR.GZ", EntryMatch::DosName, "archive.tar"},
      {"ARCHIVE.TAR", EntryMatch::DosName, "archive.tar"},
      {"NOTES.TXT", EntryMatch::DosName, "notes.txt"},
      {"Big.Report.txt", EntryMatch::LinuxName, "Big.Report.txt"},
      {"big.report.txt", EntryMatch::LinuxName, "big.report.txt"},  // each twin its own
      {"BIG.REPORT.TXT", EntryMatch::LinuxName, "Big.Report.txt"},  // the byte-wise smaller twin
      {"mixed.case.name", EntryMatch::LinuxName, "Mixed.Case.Name"},
      {"a b", EntryMatch::LinuxName, "a b"},  // no DOS name holds a blank
      {"A B", EntryMatch::LinuxName, "a b"},
      {notes, EntryMatch::LinuxName, "Заметки.txt"},  // as the line writes it, in code page 866
      {"Заметки.txt", EntryMatch::LinuxName, "Заметки.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::int16_t slot = -1;
    EXPECT_EQ(c.Match, LookUpEntry(c.Name, &slot));
    EXPECT_EQ(SlotOfHost(c.Host), slot);
  }
}

TEST_F(EntryLookup, ANameOfNoEntryGivesTheCountOfEntries) {
  // Made after the listing: the host has it, the table does not.
  WriteFileBytes(dir / "made.after.listing", "x");
  ForgetNameMaps();
  for (const std::string_view name : {"missing.txt", "made.after.listing", "SUB\\FILE.TXT", ""}) {
    SCOPED_TRACE(std::string(name));
    std::int16_t slot = -1;
    EXPECT_EQ(EntryMatch::None, LookUpEntry(name, &slot));
    EXPECT_EQ(kovra::Catalog.EntryCount, slot);
  }
}

TEST_F(EntryLookup, ANameInAnotherCaseKeepsItsMeaningOnlyWhereItFindsTheSameEntry) {
  struct Case {
    const char* Name;
    const char* Respelt;
    bool Keeps;
  } const cases[] = {
      {"notes.txt", "NOTES.TXT", true},
      {"Mixed.Case.Name", "MIXED.CASE.NAME", true},
      {"Big.Report.txt", "BIG.REPORT.TXT", true},   // the smaller twin is the one meant
      {"big.report.txt", "BIG.REPORT.TXT", false},  // which is not this one
      {"archive.tar.gz", "ARCHIVE.TAR.GZ", false},  // which finds archive.tar, cut at 12
      {"archive.tar", "ARCHIVE.TAR.GZ", true},
      {"notes.txt", "NOTES.TXT.BAK", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::int16_t slot = 0;
    ASSERT_NE(EntryMatch::None, LookUpEntry(c.Name, &slot));
    EXPECT_EQ(c.Keeps, SpellingKeepsMeaning(c.Name, c.Respelt, slot));
  }
}

TEST_F(EntryLookup, APathReferenceKeepsItsMeaningByTheBytesAProbeLooksAt) {
  // A probe looks at the first 79 bytes: what a respelling changes behind them cannot change what
  // the reference leads to.
  std::string to_twin = ".\\";
  while (to_twin.size() < 79) to_twin += "SUB\\..\\";
  ASSERT_EQ(79u, to_twin.size());
  struct Case {
    std::string Path, Respelt;
    bool Keeps;
  } const cases[] = {
      {"SUB\\FILE.TXT", "sub\\file.txt", true},
      {".\\big.report.txt", ".\\BIG.REPORT.TXT", false},
      {to_twin + "big.report.txt", to_twin + "BIG.REPORT.TXT", true},
      {".\\big.report.txt" + std::string(63, 'y'), ".\\BIG.REPORT.TXT" + std::string(63, 'y'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(c.Keeps, SpellingKeepsMeaning(c.Path, c.Respelt, 0));
  }
}

}  // namespace
}  // namespace kovra::test
