// Start-up pays for the directory being updated, never for the directories above it: a run on an
// empty subdirectory of a parent of 200,000 entries asks the host as few status queries as one under
// an empty parent, whether it is started from inside the subdirectory or given its path.
#include <fcntl.h>
#include <unistd.h>

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "hostile/hostile_fixture.h"
#include "platform/host_counts.h"

namespace kovra::test {
namespace {

long QueriesAtStart = 0;

void WriteQueryCount() {
  const std::string line = "status queries " + std::to_string(StatusQueryCount() - QueriesAtStart) + "\n";
  (void)!write(1, line.data(), line.size());
}

// The status queries of one run of the command on argument, started in cwd; -1 when it ran badly.
long StatusQueriesOfARun(const std::string& argument, const std::string& cwd) {
  const ChildResult result = RunInChild(cwd, [&] {
    ResetRun();
    QueriesAtStart = StatusQueryCount();
    std::atexit(WriteQueryCount);
    std::string program = "kovra";
    std::string word = argument;
    char* argv[] = {program.data(), word.data(), nullptr};
    DosSetCommandLine(2, argv);
    RunUpdate();
  });
  const std::size_t at = result.Stdout.rfind("status queries ");
  EXPECT_EQ(0, result.Status) << result.Stdout;
  if (at == std::string::npos || result.Status != 0) return -1;
  return std::stol(result.Stdout.substr(at + 15));
}

// Fills dir with count entries cheaply: hard links to a few empty files, each a file like any other
// to the listing.
void MakeEmptyFiles(const std::string& dir, int count) {
  constexpr int LinksPerFile = 60000;  // below the link limit of every common file system
  std::string source;
  for (int i = 0; i < count; ++i) {
    const std::string path = dir + "/f" + std::to_string(i);
    if (i % LinksPerFile == 0) {
      source = path;
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_LE(0, fd) << path;
      close(fd);
    } else {
      ASSERT_EQ(0, link(source.c_str(), path.c_str())) << path;
    }
  }
}

// A scratch directory in memory where the host has one (a parent of 200,000 entries is quicker
// made and removed there), else under /tmp.
struct LargeScratch {
  LargeScratch() {
    char name[] = "/dev/shm/kovra-large-XXXXXX";
    if (mkdtemp(name) != nullptr) {
      Path = name;
    } else {
      Path = fallback.Path();
    }
  }
  ~LargeScratch() {
    if (Path != fallback.Path()) RemoveTree(Path);
  }
  std::string operator/(std::string_view name) const { return Path + "/" + std::string(name); }
  ScratchDir fallback;
  std::string Path;
};

TEST(LargeParent, StartUpCostsTheSameUnderAParentOf200000Entries) {
  ScratchDir small;
  LargeScratch large;
  WriteFileBytes(small / "sub/ZEL.DIR", "");
  WriteFileBytes(large / "sub/ZEL.DIR", "");
  MakeEmptyFiles(large.Path, 200000);

  struct Case {
    const char* what;
    std::string argument, cwd_below;  // cwd_below: the start directory, below the parent
  } const cases[] = {{"started inside", ".", "/sub"},
                     {"started in the parent", "sub", ""},
                     {"given the whole path", "", "/sub"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string small_argument = c.argument.empty() ? small / "sub" : c.argument;
    const std::string large_argument = c.argument.empty() ? large / "sub" : c.argument;
    const long under_small = StatusQueriesOfARun(small_argument, small.Path() + c.cwd_below);
    const long under_large = StatusQueriesOfARun(large_argument, large.Path + c.cwd_below);
    EXPECT_LT(0, under_small);
    EXPECT_EQ(under_small, under_large);
  }
}

}  // namespace
}  // namespace kovra::test
