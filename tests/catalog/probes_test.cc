#include "catalog/probes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "catalog/catalog_choice.h"
#include "catalog/catalog_fixture.h"
#include "support/run_binary.h"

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

// A probe that fails for want of handles or memory says nothing about the path: the run stops with
// error 4 or 8 and the catalog stays as it was, where taking the path for absent would mark a present
// entry missing. Any other failure means the path cannot be reached, and it counts as absent.
TEST_F(ProbesTest, AProbeWithoutHandlesOrMemoryStopsInsteadOfTakingThePathForAbsent) {
  const std::string before = CatalogLineText("notes", "    ", "  .\\notes.txt") + "\r\n";
  struct Case {
    int host_errno;
    int status;
    std::string after;
  } const cases[] = {
      {EMFILE, 4, before},
      {ENFILE, 4, before},
      {ENOMEM, 8, before},
      {EACCES, 0, CatalogLineText("notes", " -- ", "  .\\notes.txt") + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_errno);
    Write("NOTES.TXT", "n");
    Write("DELKAR.DIR", before);
    const ChildResult result = RunInChild(dir.Path(), [&] {
      PlanPersistentFault(DosCall::GetAttr, 1, c.host_errno);
      UpdateAsTop("DELKAR.DIR");
    });
    EXPECT_EQ(c.status, result.Status) << result.Stdout << result.Stderr;
    if (c.status != 0) {
      EXPECT_EQ("Runtime error " + std::to_string(c.status) + "\r\n", result.Stdout);
    }
    EXPECT_EQ(c.after, Read("DELKAR.DIR"));
  }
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
