// A power cut must leave each catalog file old or new, never empty: the copy reaches the disk before
// it takes the catalog's name, and the directory entry after. Watched on the built binary with strace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_fixture.h"

namespace kovra::test {
namespace {

struct Replace {
  std::string From;
  std::string To;
  bool CopyFlushedBefore = false;
  bool DirectoryFlushedAfter = false;
};

// The renames over a .DIR name in the strace log, each with whether the copy was fsynced before it
// (since its last write) and the directory after it (before the next rename).
std::vector<Replace> ReplacesIn(const std::string& log, const std::string& dir) {
  const std::regex fsync_line(R"re(f(?:data)?sync\(\d+<([^>]*)>\)\s+= 0)re");
  const std::regex rename_line(R"re(rename(?:at2?)?\(.*"([^"]+)",.*"([^"]+\.DIR)"(?:, \w+)?\)\s+= 0)re");
  std::vector<Replace> replaces;
  std::vector<std::string> flushed;  // files fsynced since the last rename
  std::istringstream lines(log);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, fsync_line)) {
      if (m[1] == dir && !replaces.empty()) replaces.back().DirectoryFlushedAfter = true;
      flushed.push_back(m[1]);
    } else if (std::regex_search(line, m, rename_line)) {
      Replace r{m[1], m[2]};
      for (const std::string& path : flushed) r.CopyFlushedBefore |= path == dir + "/" + r.From;
      replaces.push_back(r);
      flushed.clear();
    }
  }
  return replaces;
}

TEST(Durability, EveryCopyIsOnDiskBeforeItReplacesItsCatalogAndTheDirectoryAfter) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  ScratchDir dir;
  const std::string bar = "\xB3    \xB3";
  WriteFileBytes(dir / "DELKAR.DIR", std::string(63, ' ') + bar + "NESTED.DIR" + CRLF);
  WriteFileBytes(dir / "NESTED.DIR", std::string(63, ' ') + bar + "README.TXT" + CRLF);
  WriteFileBytes(dir / "README.TXT", "");
  WriteFileBytes(dir / "NEW.TXT", "");
  ScratchDir logs;
  ChildResult result = RunKovra({dir.Path()}, "/",
                                {"strace", "-f", "-y", "-qq", "-o", logs / "log", "-e",
                                 "trace=fsync,fdatasync,rename,renameat,renameat2"});
  ASSERT_EQ(1, result.Status) << result.Stdout;

  std::vector<Replace> replaces = ReplacesIn(ReadFileBytes(logs / "log"), dir.Path());
  // The nested catalog, the top catalog after its update, and again after its section.
  ASSERT_EQ(3u, replaces.size()) << ReadFileBytes(logs / "log");
  EXPECT_EQ("NESTED.DIR", replaces[0].To);
  for (const Replace& r : replaces) {
    EXPECT_TRUE(r.CopyFlushedBefore) << r.From << " -> " << r.To;
    EXPECT_TRUE(r.DirectoryFlushedAfter) << r.From << " -> " << r.To;
  }
}

}  // namespace
}  // namespace kovra::test
