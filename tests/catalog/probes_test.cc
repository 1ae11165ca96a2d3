#include "catalog/probes.h"

#include <gtest/gtest.h>

#include "catalog/catalog_choice.h"
#include "catalog/catalog_fixture.h"

namespace kovra::test {
namespace {

TEST(ShouldProbe, DrivesAAndBAndLateColonsAreNotProbed) {
  struct Case {
    std::string_view path;
    bool probe;
  } const cases[] = {
      {"sub\\file", true},   {"\\root", true},     {"..\\up", true},  {".hidden", true},
      {"C:\\X", true},       {"c:x", true},        {":odd", true},    {"d:\\x", true},
      {"a:\\x", false},      {"A:\\X", false},     {"b:", false},     {"B:\\", false},
      {"ab:c", false},       {"sub\\x:y", false},  {"abc:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.probe, ShouldProbe(c.path));
  }
}

class ProbesTest : public CatalogTest {};

TEST_F(ProbesTest, PathExistsGivesTheDirectoryBit) {
  Write("SUB/FILE.TXT", "");
  std::uint16_t attr = 0xFFFF;
  EXPECT_FALSE(PathExists("nothing\\here", &attr));
  EXPECT_EQ(0, attr);
  ASSERT_TRUE(PathExists("sub", &attr));
  EXPECT_NE(0, attr & 0x10);
  ASSERT_TRUE(PathExists("Sub\\file.txt", &attr));
  EXPECT_EQ(0, attr & 0x10);
  ASSERT_TRUE(PathExists("sub\\..\\SUB", &attr));
  EXPECT_NE(0, attr & 0x10);
  ASSERT_TRUE(PathExists(Path("SUB"), &attr));  // an absolute host path, as C:\ reaches it
  EXPECT_NE(0, attr & 0x10);
}

TEST_F(ProbesTest, HasCatalogLooksForDelkarThenZel) {
  Write("BOTH/DELKAR.DIR", "");
  Write("BOTH/ZEL.DIR", "");
  Write("ZELONLY/zel.dir", "");
  Write("NEITHER/OTHER.DIR", "");
  Write("DIRNAMED/DELKAR.DIR/x", "");  // DELKAR.DIR is a directory: ZEL.DIR is not asked
  Write("DIRNAMED/ZEL.DIR", "");
  Write("SUB/DELKAR.DIR", "");
  struct Case {
    std::string_view dir;
    bool has;
  } const cases[] = {
      {"BOTH", true}, {"zelonly", true}, {"NEITHER", false}, {"DIRNAMED", false}, {"absent", false},
      {"sub", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(c.has, HasCatalog(c.dir));
  }
}

TEST_F(ProbesTest, LongDirectoryPathsAreCutAtSeventyNineBytes) {
  // A directory path of 70 bytes: "\DELKAR.DIR" no longer fits, the probe asks for "...\DELKAR." cut at
  // 79 bytes, which a file of exactly that name answers.
  std::string long_dir = "D" + std::string(69, 'x');
  ASSERT_EQ(70u, long_dir.size());
  Write(long_dir + "/DELKAR.D", "");
  EXPECT_TRUE(HasCatalog(long_dir));
  std::uint16_t attr = 0;
  EXPECT_TRUE(PathExists(long_dir + "\\DELKAR.D" + "IR-cut-away", &attr));
}

}  // namespace
}  // namespace kovra::test
