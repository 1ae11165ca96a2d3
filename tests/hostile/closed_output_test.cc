// A reader of standard output that goes away: a command that only reads ends as ls does, by SIGPIPE
// and without a word; an update stops with its write fault and says which operation failed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace kovra::test {
namespace {

constexpr int EndedBySigpipe = 141;  // 128 + SIGPIPE, as the shell reports it

// The binary with its standard output on a pipe whose read end is closed before it starts.
ChildResult RunIntoClosedPipe(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> words = {KOVRA_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return RunInChild(cwd, [&argv] {
    int fds[2];
    if (pipe(fds) != 0) _exit(90);
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    execv(argv[0], argv.data());
    _exit(127);
  });
}

// The binary piped into head -1, which goes once it has its first line; the status is kovra's.
ChildResult RunIntoHead(const std::vector<std::string>& args, const std::string& cwd) {
  return RunKovra(args, cwd, {"bash", "-c", "\"$0\" \"$@\" | head -1 >/dev/null; exit \"${PIPESTATUS[0]}\""});
}

// A directory whose catalog, listing and preview are each far more than a pipe holds, and whose
// entries stay within the 4000 a run takes.
class ClosedOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 1900; ++i) WriteFileBytes(dir_ / ("work/file" + std::to_string(i) + ".txt"), "x");
    ASSERT_EQ(1, RunKovra({"work"}, dir_.Path()).Status);
    for (int i = 0; i < 1900; ++i) WriteFileBytes(dir_ / ("work/new" + std::to_string(i) + ".txt"), "x");
    before_ = SnapshotTree(dir_ / "work");
  }

  ScratchDir dir_;
  std::map<std::string, std::string> before_;
};

TEST_F(ClosedOutput, ACommandThatOnlyReadsEndsQuietlyAsByTheSignal) {
  struct Case {
    std::vector<std::string> Args;
    std::set<int> IntoHead;  // what head -1 may leave: a short text may be written whole before it goes
  } const cases[] = {
      {{"--help"}, {0, EndedBySigpipe}},
      {{"--version"}, {0, EndedBySigpipe}},
      {{"--help", "work"}, {0, EndedBySigpipe}},
      {{"--show", "work"}, {EndedBySigpipe}},
      {{"--show", "--color=always", "work/ZEL.DIR"}, {EndedBySigpipe}},
      {{"--export", "work"}, {EndedBySigpipe}},
      {{"-n", "work"}, {EndedBySigpipe}},
      {{"--charset=utf-8", "-n", "work"}, {EndedBySigpipe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
    for (int attempt = 0; attempt < 20; ++attempt) {
      const ChildResult closed = RunIntoClosedPipe(c.Args, dir_.Path());
      EXPECT_EQ(EndedBySigpipe, closed.Status);
      EXPECT_EQ("", closed.Stderr);
      const ChildResult head = RunIntoHead(c.Args, dir_.Path());
      EXPECT_TRUE(c.IntoHead.contains(head.Status)) << head.Status;
      EXPECT_EQ("", head.Stderr);
    }
  }
  EXPECT_EQ(before_, SnapshotTree(dir_ / "work"));
}

// An update keeps its write fault: a script learns that the report was lost. Its first line is what
// fails, so nothing has been written yet.
TEST_F(ClosedOutput, AnUpdateStopsWithAWriteFaultThatNamesTheWrite) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const ChildResult result = RunIntoClosedPipe({"work"}, dir_.Path());
    EXPECT_EQ(101, result.Status);
    EXPECT_EQ("kovra: standard output: write: Broken pipe\n", result.Stderr);
  }
  EXPECT_EQ(before_, SnapshotTree(dir_ / "work"));
}

}  // namespace
}  // namespace kovra::test
