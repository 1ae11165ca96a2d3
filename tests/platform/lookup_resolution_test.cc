// Attribute queries resolve paths by the walk of every other service, only without opening the
// directory reached; these cases hold them to the same answers and errors, on paths through links,
// twins, files, missing parts and the parent directory, with the directories read or not yet read.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/name_map.h"
#include "platform/path_resolution.h"
#include "platform_fixture.h"

namespace kovra::test {
namespace {

class LookupResolution : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    for (const char* d : {"Sub", "SUB2", "sub2", "Sub/Deep", "Sub/Deep/Deeper", "Long directory name"}) {
      ASSERT_EQ(0, mkdir((dir / d).c_str(), 0755)) << d;
    }
    WriteFileBytes(dir / "Sub/File.txt", "f");
    WriteFileBytes(dir / "Sub/Deep/DELKAR.DIR", "");
    WriteFileBytes(dir / "SUB2/zel.dir", "");
    WriteFileBytes(dir / "Long directory name/x.txt", "");
    WriteFileBytes(dir / "top.txt", "t");
    ASSERT_EQ(0, symlink("Sub", (dir / "link").c_str()));
    ASSERT_EQ(0, symlink("nowhere", (dir / "dangling").c_str()));
    ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0644));
    ForgetNameMaps();
  }
  void TearDown() override {
    PretendKindsUnknown(false);
    PlatformTest::TearDown();
  }

  // The scratch directory as an absolute DOS path spelt with its host names.
  std::string Absolute() const {
    std::string path = "C:" + dir.Path();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  std::vector<std::string> Paths() const {
    return {"sub\\file.txt",       "SUB\\FILE.TXT",        "link\\file.txt",      "LINK\\DEEP\\DELKAR.DIR",
            "sub\\deep\\delkar.dir", "sub\\deep\\zel.dir",   "sub2\\zel.dir",       "SUB2\\DELKAR.DIR",
            "sub\\deep\\..\\file.txt", ".\\sub\\.\\file.txt", "sub\\deep\\deeper\\..\\..\\file.txt",
            "sub\\",               "sub\\deep\\",          "sub\\..",             "..",
            "..\\",                ".",                    "C:",                  "C:\\",
            "\\",                  "top.txt\\x",           "dangling\\x",         "fifo\\x",
            "nosuch\\x",           "sub\\nosuch",          "sub\\file.txt\\",     "top.txt",
            Absolute() + "\\SUB\\FILE.TXT", Absolute() + "\\sub\\deep\\", dir.Path() + "/sub/deep/delkar.dir",
            "D:\\sub",             GeneratedDosName("Long directory name", 0) + "\\x.txt",      "sub\\deep\\deeper\\nothing"};
  }

  void ExpectSameAsOpeningWalk() {
    for (const std::string& path : Paths()) {
      SCOPED_TRACE(path);
      ResolvedPath opened;
      ResolvedPath looked_up;
      const DosError want = ResolveDosPath(path, DosCall::GetAttr, &opened);
      EXPECT_EQ(want, ResolveDosPathForLookup(path, DosCall::GetAttr, &looked_up));
      if (want != DosOk) continue;
      EXPECT_EQ(opened.NamesDir, looked_up.NamesDir);
      EXPECT_EQ(opened.Map, looked_up.Map);
      EXPECT_EQ(opened.Index, looked_up.Index);
      EXPECT_EQ(opened.Leaf, looked_up.Leaf);
    }
  }
};

TEST_F(LookupResolution, GivesTheAnswersOfTheWalkThatOpens) {
  ExpectSameAsOpeningWalk();  // the opening walk reads each directory first
  ExpectSameAsOpeningWalk();  // every directory's map held
}

TEST_F(LookupResolution, ReadsADirectoryItMeetsFirst) {
  // The lookup walk first, so that it reads the directories itself: the maps it leaves are the
  // ones the opening walk then finds.
  for (const std::string& path : Paths()) {
    ResolvedPath looked_up;
    (void)ResolveDosPathForLookup(path, DosCall::GetAttr, &looked_up);
  }
  const int built = NameMapBuildCount();
  ExpectSameAsOpeningWalk();
  EXPECT_EQ(built, NameMapBuildCount());
}

// The attributes of a path come out alike whether its directory's map is held or the name is found
// by a pass over the directory's records, also where case twins make the scan give way to the map;
// with the read-only bit or only the kind, with the kinds taken from the records or asked for.
TEST_F(LookupResolution, AttributesByScanAreThoseOfTheMap) {
  ASSERT_EQ(0, mkdir((dir / "Twins").c_str(), 0755));
  WriteFileBytes(dir / "Twins/DELKAR.DIR", "");
  ASSERT_EQ(0, mkdir((dir / "Twins/delkar.dir").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / "Sub/Deep/ZEL.DIR").c_str(), 0755));
  ASSERT_EQ(0, symlink("nowhere", (dir / "Sub/Deep/Deeper/delkar.dir").c_str()));
  ASSERT_EQ(0, symlink("../File.txt", (dir / "Sub/Deep/Deeper/ZEL.DIR").c_str()));
  ASSERT_EQ(0, symlink("..", (dir / "Sub/Deep/Deeper/UP").c_str()));
  ASSERT_EQ(0, mkfifo((dir / "SUB2/delkar.dir").c_str(), 0644));
  WriteFileBytes(dir / "SUB2/RO.TXT", "");
  ASSERT_EQ(0, chmod((dir / "SUB2/RO.TXT").c_str(), 0444));
  ASSERT_EQ(0, chmod((dir / "Sub/File.txt").c_str(), 0444));
  std::vector<std::string> paths = Paths();
  for (const char* more : {"twins\\delkar.dir", "twins\\DelKar.Dir", "sub\\deep\\zel.dir", "sub\\deep\\deeper\\delkar.dir",
                           "sub\\deep\\deeper\\zel.dir", "sub\\deep\\deeper\\up", "sub\\FILE.TXT.", "sub2\\ro.txt"}) {
    paths.push_back(more);
  }
  struct Answer {
    DosError Error;
    std::uint8_t Attr;
  };
  for (const bool kinds_unknown : {false, true}) {
    for (const std::uint8_t wanted : {std::uint8_t{0xFF}, std::uint8_t{AttrDirectory}}) {
      SCOPED_TRACE(std::string(kinds_unknown ? "kinds unknown, " : "kinds from the records, ") +
                   (wanted == 0xFF ? "all bits" : "the kind only"));
      PretendKindsUnknown(kinds_unknown);
      std::vector<Answer> scanned;
      for (const std::string& path : paths) {
        // Each answer with no map held below the top, so that every one may be a scan.
        ForgetNameMaps();
        Answer a{DosOk, 0};
        a.Error = DosGetAttributes(path, &a.Attr, wanted);
        scanned.push_back(a);
      }
      ForgetNameMaps();
      for (const std::string& path : paths) {
        ResolvedPath opened;
        (void)ResolveDosPath(path, DosCall::GetAttr, &opened);
      }
      for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        std::uint8_t attr = 0;
        EXPECT_EQ(scanned[i].Error, DosGetAttributes(paths[i], &attr, wanted));
        EXPECT_EQ(scanned[i].Attr, attr);
        // Asked without the read-only bit, the answer is the whole one but for that bit.
        std::uint8_t whole = 0;
        EXPECT_EQ(scanned[i].Error, DosGetAttributes(paths[i], &whole));
        EXPECT_EQ(whole & (wanted | ~AttrReadOnly), attr);
      }
      std::uint8_t attr = 0;
      ASSERT_EQ(DosOk, DosGetAttributes("sub2\\ro.txt", &attr));
      EXPECT_EQ(0x21, attr);
    }
  }
  PretendKindsUnknown(false);
}

// Probes that go back and forth between two directories read each by a pass over its records once;
// a directory met again gets its map, and is not read again after that.
TEST_F(LookupResolution, ADirectoryProbedAgainGetsItsMap) {
  std::uint8_t attr = 0;
  const int built = NameMapBuildCount();
  EXPECT_EQ(DosOk, DosGetAttributes("sub\\deep\\delkar.dir", &attr, AttrDirectory));
  EXPECT_EQ(DosFileNotFound, DosGetAttributes("sub\\deep\\zel.dir", &attr, AttrDirectory));
  EXPECT_EQ(DosOk, DosGetAttributes("sub2\\zel.dir", &attr, AttrDirectory));
  EXPECT_EQ(built + 2, NameMapBuildCount());  // the top directory's and sub's, for the walk
  EXPECT_EQ(DosOk, DosGetAttributes("sub\\deep\\delkar.dir", &attr, AttrDirectory));
  EXPECT_EQ(built + 3, NameMapBuildCount());
  // sub2's pass is still the last one held; deep's map is held now.
  EXPECT_EQ(DosOk, DosGetAttributes("sub2\\zel.dir", &attr, AttrDirectory));
  EXPECT_EQ(DosFileNotFound, DosGetAttributes("sub\\deep\\zel.dir", &attr, AttrDirectory));
  EXPECT_EQ(built + 3, NameMapBuildCount());
}

}  // namespace
}  // namespace kovra::test
