// The reason of each skipped test, written to ctest's own output where ctest gives the way there
// (KOVRA_CTEST_OUTPUT, set by tests/ctest_notices.cmake): ctest keeps the output of a test that does
// not fail to itself. Linked into every test binary beside its tests.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kovra::test {
namespace {

class SkipNotice : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& test) override {
    const char* path = std::getenv("KOVRA_CTEST_OUTPUT");
    const testing::TestResult& result = *test.result();
    if (!result.Skipped() || path == nullptr) return;
    std::string line = std::string(test.test_suite_name()) + "." + test.name() + " skipped:";
    for (int i = 0; i < result.total_part_count(); ++i) {
      if (result.GetTestPartResult(i).skipped()) line += std::string(" ") + result.GetTestPartResult(i).message();
    }
    line += "\n";
    const int fd = open(path, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    // One write, so that the lines of tests running side by side do not mix.
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
    close(fd);
  }
};

const bool Registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SkipNotice);
  return true;
}();

}  // namespace
}  // namespace kovra::test
