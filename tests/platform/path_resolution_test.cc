#include <sys/stat.h>

#include <algorithm>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/name_map.h"
#include "platform_fixture.h"

namespace kovra::test {
namespace {

class Paths : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_EQ(0, mkdir((dir / "Sub").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir / "Sub/Deep").c_str(), 0755));
    WriteFileBytes(dir / "Sub/File.txt", "f");
    Put("top.txt");
  }

  // The scratch directory as an absolute DOS path spelt with its host names.
  std::string Absolute() const {
    std::string path = "C:" + dir.Path();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
};

TEST_F(Paths, EveryPartIsMatchedWithoutRegardToCase) {
  struct Case {
    std::string Path;
    DosError Want;
    std::uint8_t Attr;
  } const cases[] = {
      {"sub\\file.txt", DosOk, 0x20},
      {"SUB\\FILE.TXT", DosOk, 0x20},
      {"Sub/File.txt", DosOk, 0x20},
      {"sub/deep\\..\\FILE.TXT", DosOk, 0x20},
      {".\\SUB\\.\\file.txt", DosOk, 0x20},
      {"sub\\file.txt.", DosOk, 0x20},  // a final dot only says "no more extension"
      {"c:sub\\file.txt", DosOk, 0x20},
      {"C:SUB", DosOk, 0x10},
      {"C:", DosOk, 0x10},
      {"sub\\", DosOk, 0x10},
      {"C:\\", DosOk, 0x10},
      {Absolute() + "\\SUB\\FILE.TXT", DosOk, 0x20},
      {dir.Path() + "/sub/file.txt", DosOk, 0x20},
      {"D:\\sub\\file.txt", DosPathNotFound, 0},
      {"d:file.txt", DosPathNotFound, 0},
      {"nosuch\\file.txt", DosPathNotFound, 0},
      {"top.txt\\file.txt", DosPathNotFound, 0},
      {"sub\\nosuch.txt", DosFileNotFound, 0},
      {"sub\\file.txt..", DosFileNotFound, 0},
      {std::string("sub\\file.txt\0x", 14), DosFileNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    std::uint8_t attr = 0;
    EXPECT_EQ(c.Want, DosGetAttributes(c.Path, &attr));
    if (c.Want == DosOk) {
      EXPECT_EQ(c.Attr, attr);
    }
    if (c.Attr != 0x20) continue;
    DosHandle h = NoHandle;
    ASSERT_EQ(DosOk, DosOpen(c.Path, DosOpenMode::Read, &h));
    char byte = 0;
    std::uint32_t got = 0;
    EXPECT_EQ(DosOk, DosRead(h, &byte, 1, &got));
    EXPECT_EQ('f', byte);
    EXPECT_EQ(DosOk, DosClose(h));
  }
}

TEST_F(Paths, ChangeDirGoesWhereThePathLeadsOrNowhere) {
  ASSERT_EQ(DosOk, DosChangeDir("SUB\\DEEP"));
  EXPECT_EQ(dir / "Sub/Deep", HostCwd());
  std::uint8_t attr = 0;
  EXPECT_EQ(DosOk, DosGetAttributes("..\\..\\TOP.TXT", &attr));  // the layer follows the host's cwd
  ASSERT_EQ(DosOk, DosChangeDir("..\\.."));
  EXPECT_EQ(dir.Path(), HostCwd());

  for (const char* bad : {"nosuch", "top.txt", "D:\\", "sub\\file.txt", "sub\\nosuch\\deep"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(DosPathNotFound, DosChangeDir(bad));
    EXPECT_EQ(dir.Path(), HostCwd());
  }
  EXPECT_EQ(DosOk, DosSelectDrive('C'));
  EXPECT_EQ(DosOk, DosSelectDrive('c'));
  EXPECT_EQ(DosInvalidDrive, DosSelectDrive('D'));
}

TEST_F(Paths, APathThroughLongHostNamesIsFollowedPastWhatOneHostPathHolds) {
  // Twenty levels of 240-byte names: the host path behind the short DOS path is longer than the
  // host takes in one piece, so the walk must never hand it over whole.
  constexpr int Levels = 20;
  std::string dos;
  std::vector<std::string> names;
  // Taken down from the bottom, however the test ends: the scratch directory's own removal hands
  // the host whole paths, which these are too long for.
  struct TakeDown {
    const std::string& top;
    const std::vector<std::string>& names;
    ~TakeDown() {
      std::size_t depth = 0;
      if (chdir(top.c_str()) != 0) return;
      while (depth < names.size() && chdir(names[depth].c_str()) == 0) ++depth;
      unlink("file.txt");
      while (depth-- > 0) {
        if (chdir("..") != 0 || rmdir(names[depth].c_str()) != 0) break;
      }
      ForgetNameMaps();
    }
  } take_down{dir.Path(), names};
  for (int level = 0; level < Levels; ++level) {
    names.push_back(std::string(238, static_cast<char>('a' + level)) + std::to_string(10 + level));
    ASSERT_EQ(0, mkdir(names.back().c_str(), 0755));
    ForgetNameMaps();
    dos += DosNameOf(names.back()) + "\\";
    ASSERT_EQ(0, chdir(names.back().c_str()));
  }
  WriteFileBytes("file.txt", "f");
  for (int level = 0; level < Levels; ++level) ASSERT_EQ(0, chdir(".."));
  ForgetNameMaps();
  ASSERT_GT(Levels * 240, PATH_MAX);

  std::uint8_t attr = 0;
  EXPECT_EQ(DosOk, DosGetAttributes(dos + "FILE.TXT", &attr));
  EXPECT_EQ(0x20, attr);
  DosHandle h = NoHandle;
  EXPECT_EQ(DosOk, DosOpen(dos + "file.txt", DosOpenMode::Read, &h));
  EXPECT_EQ(DosOk, DosClose(h));
  ASSERT_EQ(DosOk, DosChangeDir(dos));
  EXPECT_EQ(DosOk, DosGetAttributes("FILE.TXT", &attr));
}

}  // namespace
}  // namespace kovra::test
