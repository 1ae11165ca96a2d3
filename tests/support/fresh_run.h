// The base of every fixture: each test starts from a fresh run (ResetRun puts the state of every
// layer back to its start) in a fresh scratch directory made current through the DOS layer, and
// leaves the process where it found it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/dos_dirs.h"
#include "run/run_state.h"
#include "support/scratch.h"

namespace kovra::test {

// The host's own idea of the current directory.
inline std::string HostCwd() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

class FreshRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    start_ = HostCwd();
    ASSERT_EQ(DosOk, DosChangeDir(dir.Path()));
  }
  void TearDown() override {
    EXPECT_EQ(0, chdir(start_.c_str()));
    ResetRun();
  }

  ScratchDir dir;

 private:
  std::string start_;
};

}  // namespace kovra::test
