#include <map>
#include <string>

#include "run/run_fixture.h"

namespace kovra::test {
namespace {

// A case directory under tests/cases: before/ is the directory the run is given (as "work"), after/
// what it must hold afterwards, stdout the exact bytes written and status the exit status.
struct CaseRun {
  ScratchDir scratch;
  std::string work = scratch / "work";
  ChildResult first;
};

void RunCase(const std::string& name, CaseRun& run) {
  const std::string dir = std::string(KOVRA_TEST_CASES) + "/" + name;
  CopyTree(dir + "/before", run.work);
  run.first = RunKovra({"work"}, run.scratch.Path(), FixedDate);
  EXPECT_EQ(ReadFileBytes(dir + "/stdout"), run.first.Stdout);
  EXPECT_EQ(std::stoi(ReadFileBytes(dir + "/status")), run.first.Status);
  EXPECT_EQ(SnapshotTree(dir + "/after"), SnapshotTree(run.work));
}

TEST(Cases, SectionReplacesTheEndOfDataMarkAndASecondRunChangesNothing) {
  CaseRun run;
  RunCase("append_at_eof_mark", run);
  std::map<std::string, std::string> after = SnapshotTree(run.work);
  ChildResult second = RunKovra({"work"}, run.scratch.Path(), FixedDate);
  EXPECT_EQ(Opening("work") + Lines({"Серьезных изменений нет"}), second.Stdout);
  EXPECT_EQ(0, second.Status);
  EXPECT_EQ(after, SnapshotTree(run.work));
}

}  // namespace
}  // namespace kovra::test
