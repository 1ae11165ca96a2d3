#include "platform/temp_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/name_map.h"
#include "platform_fixture.h"

namespace kovra::test {
namespace {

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
    EXPECT_EQ(DosOk, DosCreateCopy(name, source, read, &copy, &handle));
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

// The names of today's copies, and names that only look like them: a wrong check digit, a letter
// in upper case, a name of the shape copies had before.
TEST_F(TempCopies, OnlyTheWholeNameOfThePatternWithItsCheckIsACopysName) {
  struct Case {
    const char* name;
    bool copy;
  } const cases[] = {
      {".kovra~00000000beefb64bab52", true},  {".kovra~000000000001c7b3dde7", true},
      {".kovra~00000000beefb64bab53", false}, {".kovra~00000000beeeb64bab52", false},
      {".kovra~00000000BEEFb64bab52", false}, {".kovra~00000000beefb64bab5", false},
      {".kovra~00000000beefb64bab52x", false}, {"x.kovra~00000000beefb64bab52", false},
      {".kovra-00000000beefb64bab52", false}, {".kovra-0123456789ab", false},
      {"DELKAR.TMP", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.copy, IsCopyHostName(c.name)) << c.name;
}

// An unnamed copy is nowhere in the directory; a named one, as a file system without unnamed files
// makes it, begins with a dot but is no hidden file of the directory: it is never listed, not while
// its run works, not when the directory is read afresh.
TEST_F(TempCopies, ACopyIsNeverListedWhereAHiddenFileIs) {
  Put("CAT.DIR", "catalog");
  Put(".hidden", "a hidden file");
  const std::vector<Listed> before = List();
  EXPECT_TRUE(std::any_of(before.begin(), before.end(), [](const Listed& e) { return e.Attr & 0x02; }));
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    PretendNoUnnamedCopies(named);
    const DosCopy copy = MakeCopy("CAT.DIR");
    ASSERT_EQ(named ? 1u : 0u, CopiesOnDisk().size());
    EXPECT_EQ(before, List());
    ForgetNameMaps();
    EXPECT_EQ(before, List());
    ASSERT_EQ(DosOk, DosDropCopy(copy));
    EXPECT_TRUE(CopiesOnDisk().empty());
  }
}

TEST_F(TempCopies, TheStopsRemoveEveryRecordedCopyAndNothingElse) {
  PretendNoUnnamedCopies(true);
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

// By the removal itself, and by the lock, which finds them in the listing it reads: only a regular
// file of one name, of the running user, whose name passes its check. Everything else of the shape
// stays and is listed like any other entry.
TEST_F(TempCopies, LeftoversAreRemovedOnlyWhereTheyAreProvablyCopies) {
  const std::string stale = ".kovra~00000000beefb64bab52";
  Put(".kovra-0123456789ab", "my precious notes");     // the shape of an older release
  Put(".kovra~00000000beefb64bab53", "a wrong check");  // fails the check
  ASSERT_EQ(0, mkdir((dir / ".kovra~000000000001c7b3dde7").c_str(), 0755));
  ASSERT_EQ(0, symlink(".kovra-0123456789ab", (dir / ".kovra~000000000002c8b3df7a").c_str()));
  Put("LINKED.TXT", "a file of two names");
  ASSERT_EQ(0, link((dir / "LINKED.TXT").c_str(), (dir / ".kovra~0123456789ab14bdb4c0").c_str()));
  const std::map<std::string, std::string> want = SnapshotTree(dir.Path());
  for (const bool by_lock : {false, true}) {
    SCOPED_TRACE(by_lock ? "by the lock" : "by the removal");
    Put(stale, "left by a killed run");
    if (by_lock) {
      ASSERT_EQ(DosOk, DosLockCurrentDir());
      // The directory and the link are listed as what they are, and so are the regular files that
      // fail the pattern and the one of two names; only the stale copy, now gone, is not.
      std::vector<std::string> names, want_names = {".", "..", DosNameOf("LINKED.TXT")};
      for (const char* name : {".kovra-0123456789ab", ".kovra~00000000beefb64bab53", ".kovra~000000000001c7b3dde7",
                               ".kovra~000000000002c8b3df7a", ".kovra~0123456789ab14bdb4c0"})
        want_names.push_back(DosNameOf(name));
      for (const Listed& e : List()) names.push_back(e.Name);
      std::sort(names.begin(), names.end());
      std::sort(want_names.begin(), want_names.end());
      EXPECT_EQ(want_names, names);
    } else {
      RemoveLeftoverCopies(AT_FDCWD);
    }
    EXPECT_EQ(want, SnapshotTree(dir.Path()));
  }
}

// All twelve mode bits, owner and group, and an ordinary extended attribute, for unnamed and named
// copies alike.
TEST_F(TempCopies, TheReplaceKeepsTheCatalogsHostNameModeOwnerAndAttributes) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    PretendNoUnnamedCopies(named);
    Put("Cat.Dir", "old");
    // The set-group bit only for a group of the user's, as the host allows it.
    ASSERT_EQ(0, chmod((dir / "Cat.Dir").c_str(), 07604));
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(0, chown((dir / "Cat.Dir").c_str(), 1234, 2345));
      ASSERT_EQ(0, chmod((dir / "Cat.Dir").c_str(), 07604));  // the change of owner cleared the set-id bits
    }
    const bool attribute = setxattr((dir / "Cat.Dir").c_str(), "user.note", "kept", 4, 0) == 0;
    DosHandle source = NoHandle;
    ASSERT_EQ(DosOk, DosOpen("CAT.DIR", DosOpenMode::Read, &source));
    DosCopy copy = NoCopy;
    DosHandle handle = NoHandle;
    DosFileVersion read;
    ASSERT_EQ(DosOk, DosVersionOf(source, &read));
    ASSERT_EQ(DosOk, DosCreateCopy("CAT.DIR", source, read, &copy, &handle));
    ASSERT_EQ(DosOk, DosWrite(handle, "new", 3));
    ASSERT_EQ(DosOk, DosClose(handle));
    ASSERT_EQ(DosOk, DosClose(source));
    ASSERT_EQ(DosOk, DosReplaceByCopy(copy));
    const std::map<std::string, std::string> want = {{"Cat.Dir", "new"}};
    EXPECT_EQ(want, SnapshotTree(dir.Path()));
    struct stat st;
    ASSERT_EQ(0, stat((dir / "Cat.Dir").c_str(), &st));
    EXPECT_EQ(07604u, st.st_mode & 07777);
    if (root) {
      EXPECT_EQ(1234u, st.st_uid);
      EXPECT_EQ(2345u, st.st_gid);
    }
    if (attribute) {
      char value[8] = {};
      EXPECT_EQ(4, getxattr((dir / "Cat.Dir").c_str(), "user.note", value, sizeof value));
      EXPECT_STREQ("kept", value);
    }
    EXPECT_EQ(std::vector<Listed>({{".", 0x10}, {"..", 0x10}, {"CAT.DIR", 0x20}}), List());
    ASSERT_EQ(0, unlink((dir / "Cat.Dir").c_str()));
    ForgetNameMaps();
  }
}

// The write of a section into the catalog itself: at the end of the data, over the padding behind
// it, which goes; where the write or the flush fails, the old bytes and size come back, and a catalog
// that changed since it was read gets nothing.
TEST_F(TempCopies, AWriteInPlaceIsWholeOrPutBack) {
  const std::string data = "line\r\n";
  struct Case {
    const char* what;
    std::string old;
    DosCall fails;  // Count: nothing fails
    bool changed;   // another program saves the catalog between the reading and the write
    DosError error;
    std::string after;
  } const cases[] = {
      {"at the end", data, DosCall::Count, false, DosOk, data + "new\r\n"},
      {"over padding", data + "\x1A\x1A\x1A\x1A\x1A\x1A\x1A\x1A", DosCall::Count, false, DosOk, data + "new\r\n"},
      {"over a short padding", data + "\x1A", DosCall::Count, false, DosOk, data + "new\r\n"},
      {"a failing write", data + "\x1A\x1A", DosCall::Write, false, DosWriteFault, data + "\x1A\x1A"},
      {"a failing flush", data, DosCall::Flush, false, DosWriteFault, data},
      {"a failing flush over padding", data + "\x1A\x1A\x1A\x1A\x1A\x1A\x1A\x1A", DosCall::Flush, false,
       DosWriteFault, data + "\x1A\x1A\x1A\x1A\x1A\x1A\x1A\x1A"},
      {"saved by another program", data, DosCall::Count, true, DosSharingViolation, data + "saved\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("CAT.DIR", c.old);
    DosHandle handle = NoHandle;
    ASSERT_EQ(DosOk, DosOpen("CAT.DIR", DosOpenMode::ReadWrite, &handle));
    DosFileVersion read;
    ASSERT_EQ(DosOk, DosVersionOf(handle, &read));
    if (c.changed) {
      struct timespec later[2] = {{0, UTIME_OMIT}, {read.ModifiedSec + 5, 0}};
      Put("CAT.DIR", c.after);
      ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / "CAT.DIR").c_str(), later, 0));
    }
    ClearFaultPlan();
    if (c.fails != DosCall::Count) PlanFault(c.fails, 1, c.fails == DosCall::Write ? ENOSPC : EIO);
    EXPECT_EQ(c.error, DosWriteInPlace(handle, data.size(), "new\r\n", read));
    ClearFaultPlan();
    EXPECT_EQ(DosOk, DosClose(handle));
    EXPECT_EQ(c.after, Get("CAT.DIR"));
  }
}

}  // namespace
}  // namespace kovra::test
