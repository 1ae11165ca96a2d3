// kovra -r on a tree of 100,000 directories: the command's memory stays that of the walk.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "hostile/hostile_fixture.h"
#include "support/big_tests.h"
#include "support/scratch.h"

namespace kovra::test {
namespace {

// The peak of resident memory /proc gives for the process, in kB; 0 once it is gone.
long PeakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// The command holds what the walk needs, its depth and the directories waiting for their children,
// not the tree: over 100,000 directories, 2,000 of them with a catalog, it stays within a few MB.
TEST(TreeRun, TheCommandsMemoryDoesNotGrowWithTheTree) {
  if (!BigTestsAsked()) GTEST_SKIP() << "makes 100,000 directories: a big test, run where KOVRA_BIG_TESTS=1";
  if (Sanitized) GTEST_SKIP() << "the sanitizers bring allocators and memory of their own";
  ScratchDir scratch;
  const std::string root = scratch / "tree";
  ASSERT_EQ(0, mkdir(root.c_str(), 0755));
  for (int i = 0; i < 100; ++i) {
    const std::string top = root + "/T" + std::to_string(i);
    ASSERT_EQ(0, mkdir(top.c_str(), 0755));
    for (int j = 0; j < 1000; ++j) {
      const std::string dir = top + "/S" + std::to_string(j);
      ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
      if (j % 50 == 0) WriteFileBytes(dir + "/ZEL.DIR", "");
    }
  }
  const pid_t child = fork();
  if (child == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr || chdir(scratch.Path().c_str()) != 0) _exit(126);
    execl(KOVRA_BINARY, "kovra", "-r", "-j8", "tree", static_cast<char*>(nullptr));
    _exit(127);
  }
  long peak_kb = 0;
  int status = 0;
  rusage usage = {};
  // The coordinator's own peak, read until it ends: its workers are other processes.
  for (;;) {
    peak_kb = std::max(peak_kb, PeakResidentKb(child));
    const pid_t ended = wait4(child, &status, WNOHANG, &usage);
    ASSERT_NE(-1, ended);
    if (ended == child) break;
    usleep(5 * 1000);
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_GT(peak_kb, 0);
  EXPECT_LT(peak_kb, 32 * 1024);
  // And no worker took more: the largest of the command and all its workers.
  EXPECT_LT(usage.ru_maxrss, 32 * 1024);
}

}  // namespace
}  // namespace kovra::test
