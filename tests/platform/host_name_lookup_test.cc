// Which host file a name means when a catalog line writes it by its Linux name, and whether a path
// in another letter case still leads to the same files: the order every service follows (the DOS
// name, the exact host name, its code page 866 reading, any ASCII case), and its answers where
// twins, long names and Cyrillic names could make two spellings mean two files.
#include <sys/stat.h>

#include <string>

#include "platform/cp866.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/host_counts.h"
#include "platform/host_names.h"
#include "platform/name_map.h"
#include "platform_fixture.h"

namespace kovra::test {
namespace {

class HostNameLookup : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    for (const char* name : {"README", "readme", "Big.Report.txt", "big.report.txt", "Mixed.Case.Name",
                             "MIXED.case.name", "changelog.Debian.gz", "Заметки.txt", "Фото/x.txt",
                             "Old.Photos/x.txt", "old.photos/x.txt", "SUB/FILE.TXT"}) {
      WriteFileBytes(dir / name, "x");
    }
    ForgetNameMaps();
  }

  // The host name of the entry that name finds, "" for none.
  static std::string Found(std::string_view name, HostNameMatch how) {
    DosFoundEntry found;
    if (!DosFindByHostName(name, how, &found)) return "";
    std::string host;
    const std::string dos(found.Name, found.NameLen);
    return DosGeneratedNameOf(dos, &host) ? host : dos;
  }
};

TEST_F(HostNameLookup, FindsAnEntryByItsLinuxNameInTheOrderOfEveryService) {
  const std::string notes_cp866 = Cp866FromUtf8("Заметки.txt");
  const struct {
    std::string name;
    HostNameMatch how;
    std::string want;
  } cases[] = {
      {"Big.Report.txt", HostNameMatch::Exact, "Big.Report.txt"},
      {"big.report.txt", HostNameMatch::Exact, "big.report.txt"},
      {"BIG.REPORT.TXT", HostNameMatch::Exact, ""},
      {"BIG.REPORT.TXT", HostNameMatch::AnySpelling, "Big.Report.txt"},  // the smaller of the two
      {"mixed.CASE.name", HostNameMatch::AnySpelling, "MIXED.case.name"},
      {"Mixed.Case.Name", HostNameMatch::AnySpelling, "Mixed.Case.Name"},
      {"readme", HostNameMatch::AnySpelling, "readme"},  // the DOS name is not asked here
      {notes_cp866, HostNameMatch::Exact, ""},
      {notes_cp866, HostNameMatch::AnySpelling, "Заметки.txt"},
      {Cp866FromUtf8("Заметки.TXT"), HostNameMatch::AnySpelling, "Заметки.txt"},
      {Cp866FromUtf8("заметки.txt"), HostNameMatch::AnySpelling, ""},  // Cyrillic letters have no ASCII case
      {"Заметки.txt", HostNameMatch::Exact, "Заметки.txt"},  // the host's own bytes
      {"gone.txt", HostNameMatch::AnySpelling, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, Found(c.name, c.how));
  }
  // A path part follows the same order after the DOS names.
  std::uint8_t attr = 0;
  EXPECT_EQ(DosOk, DosGetAttributes(".\\" + notes_cp866, &attr));
  EXPECT_EQ(DosOk, DosGetAttributes(Cp866FromUtf8("Фото\\x.txt"), &attr));
}

// The DOS name a Linux name lists under leads every service back to that very file, twins and names
// that are no 8.3 names included; only the exact bytes of a file's name find it, and a directory is
// refused.
TEST_F(HostNameLookup, GivesTheDosNameThatLeadsBackToTheFile) {
  for (const char* name : {"README", "readme", "Big.Report.txt", "big.report.txt", "Заметки.txt"}) {
    SCOPED_TRACE(name);
    WriteFileBytes(dir / name, name);
    ForgetNameMaps();
    std::string dos;
    ASSERT_EQ(DosOk, DosNameOfHostFile(name, &dos));
    DosHandle handle = NoHandle;
    ASSERT_EQ(DosOk, DosOpen(dos, DosOpenMode::Read, &handle));
    char bytes[64] = {};
    std::uint32_t got = 0;
    EXPECT_EQ(DosOk, DosRead(handle, bytes, sizeof bytes, &got));
    EXPECT_EQ(name, std::string(bytes, got));
    EXPECT_EQ(DosOk, DosClose(handle));
  }
  const struct {
    std::string name;
    DosError error;
  } refused[] = {
      {"BIG.REPORT.TXT", DosFileNotFound},
      {Cp866FromUtf8("Заметки.txt"), DosFileNotFound},
      {"gone.txt", DosFileNotFound},
      {"SUB", DosAccessDenied},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::string dos = "unset";
    EXPECT_EQ(c.error, DosNameOfHostFile(c.name, &dos));
    EXPECT_EQ("unset", dos);
  }
}

TEST_F(HostNameLookup, APathInAnotherCaseMeansTheSameOnlyWhereEveryPartDoes) {
  const struct {
    std::string path, respelt;
    bool same;
  } cases[] = {
      {"SUB\\FILE.TXT", "sub\\file.txt", true},
      {"c:" + dir.Path() + "\\SUB\\..\\README", "C:" + dir.Path() + "\\sub\\..\\readme", true},  // README's DOS name
      {".\\changelog.Debian.gz", ".\\changelog.debian.gz", true},
      {".\\Big.Report.txt", ".\\big.report.txt", false},
      {"Old.Photos\\x.txt", "old.photos\\x.txt", false},  // the same last part, in another directory
      {Cp866FromUtf8(".\\Заметки.txt"), Cp866FromUtf8(".\\заметки.txt"), false},
      {".\\nothing.here", ".\\NOTHING.HERE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.same, DosPathMeansSame(c.path, c.respelt));
  }
  // A path of 8.3 names is known to mean the same without asking the host anything.
  ForgetNameMaps();
  const long queries = StatusQueryCount();
  const int built = NameMapBuildCount();
  EXPECT_TRUE(DosPathMeansSame("..\\SUB\\FILE.TXT", "..\\sub\\file.txt"));
  EXPECT_EQ(queries, StatusQueryCount());
  EXPECT_EQ(built, NameMapBuildCount());
}

}  // namespace
}  // namespace kovra::test
