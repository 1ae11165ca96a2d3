// A chain of nested catalog files as deep as the entry table allows, and the same chain cut short by
// a limit on open files: the run either finishes every level or stops with "Runtime error 4" having
// changed no catalog whose update was under way.
#include <cstdio>
#include <map>
#include <string>

#include "hostile/hostile_fixture.h"

namespace kovra::test {
namespace {

// Catalog i of the chain: DELKAR.DIR at 0, then C0001.DIR, C0002.DIR, ...
std::string ChainName(int i) {
  if (i == 0) return "DELKAR.DIR";
  char name[16];
  std::snprintf(name, sizeof name, "C%04d.DIR", i);
  return name;
}

std::string Lower(std::string name) {
  for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

// Each level names the next one (upper case and a stale marker before the update), the top catalog
// (a link up from every level) and a file that is gone (missing at every level).
std::string ChainCatalog(int i, int length, bool updated) {
  std::string text = "level " + std::to_string(i) + CRLF;
  if (i + 1 < length) {
    text += updated ? CatLine("next", "    ", Lower(ChainName(i + 1)))
                    : CatLine("next", " >> ", ChainName(i + 1));
  }
  text += CatLine("top", updated ? MarkLoopText : "    ", "DELKAR.DIR");
  text += CatLine("gone", updated ? " -- " : "    ", "LOST" + std::to_string(i) + ".TXT", " was here");
  return text;
}

void MakeChain(const ScratchDir& dir, int length) {
  for (int i = 0; i < length; ++i) WriteFileBytes(dir / ChainName(i), ChainCatalog(i, length, false));
}

TEST(DeepNesting, AChainAsDeepAsTheEntryTableFinishesEveryLevel) {
  // DELKAR.DIR and C0001.DIR to C3999.DIR fill the 4000 entries of the table: 4000 levels of
  // nested updates, each holding its catalog and its copy open.
  constexpr int Length = 4000;
  ScratchDir dir;
  MakeChain(dir, Length);

  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Ссылок наверх - 4000", "Пропавших файлов - 4000"}), result.Stdout);
  EXPECT_EQ(1, result.Status);

  std::map<std::string, std::string> want;
  for (int i = 0; i < Length; ++i) want[ChainName(i)] = ChainCatalog(i, Length, true);
  EXPECT_EQ(want, SnapshotTree(dir.Path()));
}

TEST(DeepNesting, RunningOutOfFileHandlesStopsWithError4AndKeepsThePromise) {
  if (!HaveTool("prlimit")) GTEST_SKIP() << "prlimit is not installed";
  // A.DIR is named first and finishes before the chain starts; the chain then runs out of handles
  // far above its bottom, with every level from DELKAR.DIR down still under way.
  constexpr int Length = 300;
  ScratchDir dir;
  MakeChain(dir, Length);
  const std::string top = CatLine("first", "    ", "A.DIR") + ChainCatalog(0, Length, false);
  WriteFileBytes(dir / "DELKAR.DIR", top);
  WriteFileBytes(dir / "A.DIR", CatLine("up", "    ", "delkar.dir"));
  const std::map<std::string, std::string> before = SnapshotTree(dir.Path());

  ChildResult result = RunKovra({dir.Path()}, "/", {"prlimit", "--nofile=64:64"});
  EXPECT_EQ(Opening(dir.Path()) + "Runtime error 4" + CRLF, result.Stdout);
  EXPECT_EQ(4, result.Status);
  // The file whose open ran out of handles, in the directory.
  const std::string cause_start = "kovra: " + dir.Path() + "/", cause_end = ": Too many open files\n";
  EXPECT_TRUE(result.Stderr.starts_with(cause_start) && result.Stderr.ends_with(cause_end)) << result.Stderr;

  const std::map<std::string, std::string> after = SnapshotTree(dir.Path());
  std::map<std::string, std::string> want = before;
  want["A.DIR"] = CatLine("up", MarkLoopText, "delkar.dir");
  // The stop came at depth, with a copy open at every level it reached; it removed them all.
  EXPECT_EQ(want, after);

  // With the handles back, the next run finishes the whole chain.
  ChildResult again = RunOn(dir.Path());
  EXPECT_EQ(0, again.Stdout.find(Opening(dir.Path()))) << again.Stdout;
  for (int i = 1; i < Length; ++i) {
    EXPECT_EQ(ChainCatalog(i, Length, true), ReadFileBytes(dir / ChainName(i))) << ChainName(i);
  }
}

}  // namespace
}  // namespace kovra::test
