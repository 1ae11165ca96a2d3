// Host names that DOS would take for one: case twins and names that only the case table folds. A
// name the catalog writes must mean one host file in the entry table, the nested update and the
// probes alike, and the same one on every run.
#include <map>
#include <string>

#include "hostile/hostile_fixture.h"

namespace kovra::test {
namespace {

TEST(CaseTwins, ALineNamingOneTwinUpdatesThatTwinOnceAndTheOtherOnItsOwn) {
  ScratchDir dir;
  const std::string upper = CatLine("upper", " ?? ", "NOTES.TXT");
  const std::string lower = CatLine("lower", " ?? ", "NOTES.TXT");
  WriteFileBytes(dir / "DELKAR.DIR", CatLine("the upper twin", "    ", "X.DIR"));
  WriteFileBytes(dir / "X.DIR", upper);
  WriteFileBytes(dir / "x.dir", lower);
  WriteFileBytes(dir / "NOTES.TXT", "n");

  ChildResult result = RunOn(dir.Path());
  // X.DIR is reached from its line; x.dir, under a generated name, by the leftover pass.
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Новых каталогов ZEL - 1"}), result.Stdout);
  EXPECT_EQ(1, result.Status);
  std::map<std::string, std::string> tree = SnapshotTree(dir.Path());
  EXPECT_EQ(CatLine("upper", "    ", "notes.txt"), tree["X.DIR"]);
  EXPECT_EQ(CatLine("lower", "    ", "NOTES.TXT"), tree["x.dir"]);  // NOTES.TXT was named already
  EXPECT_TRUE(tree["DELKAR.DIR"].starts_with(CatLine("the upper twin", "    ", "x.dir") + FixedHeaderLine()))
      << tree["DELKAR.DIR"];
}

TEST(CaseTwins, APathToAFileBesideItsDirectoryTwinKeepsItsSpellingRunAfterRun) {
  ScratchDir dir;
  WriteFileBytes(dir / "SUB/README.TXT", "file");
  WriteFileBytes(dir / "SUB/readme.txt/inner", "");
  WriteFileBytes(dir / "DELKAR.DIR", CatLine("the file", "    ", "SUB\\README.TXT"));
  WriteFileBytes(dir / "SUB.TXT", "");  // named by nothing, so each run appends it; the line is what counts

  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    RunOn(dir.Path());
    const std::string top = ReadFileBytes(dir / "DELKAR.DIR");
    EXPECT_TRUE(top.starts_with(CatLine("the file", "    ", "sub\\readme.txt"))) << top;
  }
}

TEST(CaseTwins, ACatalogNamedThroughTheCaseTableIsOpenedUnderItsListedName) {
  // "\xA0" is a small Cyrillic a in code page 866; the case table folds it to A, so the line finds
  // the entry A.DIR, whose host file holds no such byte.
  ScratchDir dir;
  WriteFileBytes(dir / "DELKAR.DIR", CatLine("nested", "    ", "\xA0.dir"));
  WriteFileBytes(dir / "A.DIR", CatLine("notes", " ?? ", "NOTES.TXT"));
  WriteFileBytes(dir / "NOTES.TXT", "n");

  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Серьезных изменений нет"}), result.Stdout);
  EXPECT_EQ(0, result.Status);
  const std::map<std::string, std::string> want = {{"A.DIR", CatLine("notes", "    ", "notes.txt")},
                                                   {"DELKAR.DIR", CatLine("nested", "    ", "\xA0.dir")},
                                                   {"NOTES.TXT", "n"}};
  EXPECT_EQ(want, SnapshotTree(dir.Path()));
}

}  // namespace
}  // namespace kovra::test
