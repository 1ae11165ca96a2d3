/*
 * Tests the temporary copies through which a catalog is rewritten: a copy is created beside the
 * catalog, filled, and then either dropped or put in the catalog's place. Files are planted on the
 * host side, the layer's calls act on them, and the outcome is checked both in a host snapshot and
 * in the DOS listing. The two views differ on purpose, since a copy exists on disk but must not
 * appear in the listing.
 */
#include "platform/temp_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dos_files.h"
#include "platform_fixture.h"

namespace kovra::test {
namespace {

// MakeCopy closes both handles before it returns, so a test holds only the DosCopy. It uses EXPECT
// because gtest's ASSERT macros need a function returning void.
class TempCopies : public PlatformTest {
 protected:
  // Makes a copy of the catalog name, opened for reading as the update does.
  DosCopy MakeCopy(std::string_view name) {
    DosHandle source = NoHandle;
    EXPECT_EQ(DosOk, DosOpen(name, DosOpenMode::Read, &source));
    DosCopy copy = NoCopy;
    DosHandle handle = NoHandle;
    DosFileVersion read;
    EXPECT_EQ(DosOk, DosVersionOf(source, &read));
    EXPECT_EQ(DosOk, DosCreateCopy(name, read, &copy, &handle));
    EXPECT_EQ(DosOk, DosClose(source));
    EXPECT_EQ(DosOk, DosClose(handle));
    return copy;
  }

  // The host names of the copies' pattern in the scratch directory.
  std::vector<std::string> CopiesOnDisk() const {
    // Read from the host, as List() would not show a copy even if one were left behind.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : SnapshotTree(dir.Path())) {
      if (IsCopyHostName(name)) names.push_back(name);
    }
    return names;
  }
};

TEST_F(TempCopies, OnlyTheWholeNameOfThePatternIsACopysName) {
  // The pattern is ".kovra-" and twelve lowercase hex digits, 19 characters. "x.kovra-0123456789a"
  // and "kovra-0123456789abc" are also 19 long, so length alone does not decide.
  struct Case {
    const char* name;
    bool copy;
  } const cases[] = {
      {".kovra-0123456789ab", true},   {".kovra-000000000000", true},  {".kovra-0123456789AB", false},
      {".kovra-0123456789a", false},   {".kovra-0123456789abc", false}, {"x.kovra-0123456789a", false},
      {".kovra-0123456789ag", false},  {"kovra-0123456789abc", false},  {".KOVRA-0123456789ab", false},
      {"DELKAR.TMP", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.copy, IsCopyHostName(c.name)) << c.name;
}

// A copy begins with a dot, but is no hidden file of the directory: it is never listed, not while
// its run works, not when the directory is read afresh.
TEST_F(TempCopies, ACopyIsNeverListedWhereAHiddenFileIs) {
  Put("CAT.DIR", "catalog");
  Put(".hidden", "a hidden file");
  const std::vector<Listed> before = List();
  const DosCopy copy = MakeCopy("CAT.DIR");
  ASSERT_EQ(1u, CopiesOnDisk().size());
  EXPECT_EQ(before, List());
  ForgetNameMaps();
  EXPECT_EQ(before, List());
  // Without a hidden entry in the listing, the equalities above would hold merely because the mask
  // left hidden files out.
  EXPECT_TRUE(std::any_of(before.begin(), before.end(), [](const Listed& e) { return e.Attr & 0x02; }));
  ASSERT_EQ(DosOk, DosDropCopy(copy));
  EXPECT_TRUE(CopiesOnDisk().empty());
}

TEST_F(TempCopies, TheStopsRemoveEveryRecordedCopyAndNothingElse) {
  Put("A.DIR", "a");
  Put("B.DIR", "b");
  const DosCopy a = MakeCopy("A.DIR");
  MakeCopy("B.DIR");
  ASSERT_EQ(2u, CopiesOnDisk().size());
  DosRemoveCopies();
  EXPECT_TRUE(CopiesOnDisk().empty());
  EXPECT_EQ("a", Get("A.DIR"));
  EXPECT_EQ("b", Get("B.DIR"));
  EXPECT_EQ(DosFileNotFound, DosReplaceByCopy(a));  // forgotten with its file
}

// By the removal itself, and by the lock, which finds them in the listing it reads.
TEST_F(TempCopies, LeftoversAreRemovedOnlyWhereTheyAreRegularFilesOfThePattern) {
  Put(".kovra-00000000Beef", "not of the pattern");
  Put("x.kovra-00000000bee", "not of the pattern either");
  // These two names do fit the pattern, so only their type protects them. The link points to a
  // regular file, so a check that followed it would take it for one.
  ASSERT_EQ(0, mkdir((dir / ".kovra-000000000001").c_str(), 0755));
  ASSERT_EQ(0, symlink("x.kovra-00000000bee", (dir / ".kovra-000000000002").c_str()));
  const std::map<std::string, std::string> want = SnapshotTree(dir.Path());
  for (const bool by_lock : {false, true}) {
    SCOPED_TRACE(by_lock ? "by the lock" : "by the removal");
    Put(".kovra-00000000beef", "left by a killed run");
    if (by_lock) {
      ASSERT_EQ(DosOk, DosLockCurrentDir());
      // Mask 0x00 leaves out directories and hidden dot names, so one plain file remains.
      EXPECT_EQ(std::vector<Listed>({{DosNameOf("x.kovra-00000000bee"), 0x20}}), List(0x00)) << "copies are no entries";
    } else {
      RemoveLeftoverCopies(AT_FDCWD);
    }
    EXPECT_EQ(want, SnapshotTree(dir.Path()));
  }
}

TEST_F(TempCopies, TheReplaceKeepsTheCatalogsHostNameModeAndOwner) {
  Put("Cat.Dir", "old");
  ASSERT_EQ(0, chmod((dir / "Cat.Dir").c_str(), 0604));
  // Only root may give a file to another owner.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, chown((dir / "Cat.Dir").c_str(), 1234, 2345));
  }
  DosHandle source = NoHandle;
  ASSERT_EQ(DosOk, DosOpen("CAT.DIR", DosOpenMode::Read, &source));
  DosCopy copy = NoCopy;
  DosHandle handle = NoHandle;
  DosFileVersion read;
  ASSERT_EQ(DosOk, DosVersionOf(source, &read));
  ASSERT_EQ(DosOk, DosCreateCopy("CAT.DIR", read, &copy, &handle));
  ASSERT_EQ(DosOk, DosWrite(handle, "new", 3));
  ASSERT_EQ(DosOk, DosClose(handle));
  ASSERT_EQ(DosOk, DosClose(source));
  ASSERT_EQ(DosOk, DosReplaceByCopy(copy));
  // The whole tree is compared, so a leftover copy or a second file spelled CAT.DIR would show.
  const std::map<std::string, std::string> want = {{"Cat.Dir", "new"}};
  EXPECT_EQ(want, SnapshotTree(dir.Path()));
  struct stat st;
  ASSERT_EQ(0, stat((dir / "Cat.Dir").c_str(), &st));
  EXPECT_EQ(0604u, st.st_mode & 07777);
  if (root) {
    EXPECT_EQ(1234u, st.st_uid);
    EXPECT_EQ(2345u, st.st_gid);
  }
  EXPECT_EQ(std::vector<Listed>({{".", 0x10}, {"..", 0x10}, {"CAT.DIR", 0x20}}), List());
}

}  // namespace
}  // namespace kovra::test
