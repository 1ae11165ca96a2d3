// The base of every fixture: each test starts from the state of the layers it tests put back to its
// start (by the reset it names, that of its layer and every layer below), in a fresh scratch
// directory made current through the DOS layer, and leaves the process where it found it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/dos_dirs.h"
#include "support/scratch.h"

namespace kovra::test {

// The host's own idea of the current directory.
inline std::string HostCwd() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

template <void (*ResetState)()>
class FreshStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    start_ = HostCwd();
    ASSERT_EQ(DosOk, DosChangeDir(dir.Path()));
  }
  void TearDown() override {
    EXPECT_EQ(0, chdir(start_.c_str()));
    ResetState();
  }

  ScratchDir dir;

 private:
  std::string start_;
};

}  // namespace kovra::test
