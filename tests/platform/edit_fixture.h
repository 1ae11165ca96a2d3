// What the tests of the edit file and of the editor share: a TMPDIR of each test's own, and a
// look at what a directory holds.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/edit_file.h"
#include "platform_fixture.h"

namespace kovra::test {

// What a directory holds, its own entries by name.
inline std::vector<std::string> Names(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each test has a TMPDIR of its own in the scratch directory (which is the current one, where the
// catalog would be); the variable is put back after it.
class EditTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    if (const char* was = std::getenv("TMPDIR")) saved_ = was;
    had_ = std::getenv("TMPDIR") != nullptr;
    ASSERT_EQ(0, mkdir(tmp.c_str(), 0700));
    setenv("TMPDIR", tmp.c_str(), 1);
  }
  void TearDown() override {
    DosKeepEditFile(false);
    DosRemoveEditFile();
    if (had_) {
      setenv("TMPDIR", saved_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    PlatformTest::TearDown();
  }

  // The edit's directory, where one was made.
  std::string EditDir() const {
    const std::vector<std::string> made = Names(tmp);
    return made.size() == 1 ? tmp + "/" + made[0] : "";
  }

  const std::string tmp = dir / "tmp";

 private:
  std::string saved_;
  bool had_ = false;
};

}  // namespace kovra::test
