// A power cut must leave each catalog file old or new, never empty: the copy reaches the disk before
// it takes the catalog's name, and the directory entry after. Watched on the built binary with strace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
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

// The quoted strings of a line of the log, in order.
std::vector<std::string> Quoted(const std::string& line) {
  std::vector<std::string> out;
  for (std::size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open)) {
    std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos) break;
    out.push_back(line.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return out;
}

bool Succeeded(const std::string& line) { return line.size() >= 4 && line.compare(line.size() - 4, 4, " = 0") == 0; }

// The renames over a .DIR name in the strace log, each with whether the copy was fsynced before it
// (since the last rename) and the directory after it (before the next rename). A copy that had no
// name while it was written counts as flushed under the name a link gives it through /proc, when the
// descriptor linked is one of a file flushed since the last rename.
std::vector<Replace> ReplacesIn(const std::string& log, const std::string& dir) {
  std::vector<Replace> replaces;
  std::vector<std::string> flushed;  // files fsynced since the last rename
  std::map<std::string, std::string> fd_paths;  // what strace last showed behind a descriptor
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (!Succeeded(line)) continue;
    const std::size_t call = line.find('(');
    const std::size_t mark = line.find('<');
    if (call != std::string::npos && mark != std::string::npos && mark > call + 1 &&
        line.find_first_not_of("0123456789", call + 1) == mark) {
      fd_paths[line.substr(call + 1, mark - call - 1)] = line.substr(mark + 1, line.find(">", mark) - mark - 1);
    }
    if (line.find("linkat(") != std::string::npos) {
      const std::vector<std::string> names = Quoted(line);
      const std::string proc = "/proc/self/fd/";
      if (names.size() == 2 && names[0].starts_with(proc)) {
        const std::string& linked = fd_paths[names[0].substr(proc.size())];
        for (const std::string& path : flushed) {
          if (path == linked) {
            flushed.push_back(dir + "/" + names[1]);
            break;
          }
        }
      }
      continue;
    }
    std::size_t sync = line.find("sync(");
    std::size_t open = line.find('<');
    std::size_t close = line.find(">)") != std::string::npos ? line.find(">)") : line.find(">(deleted))");
    if (sync != std::string::npos && open != std::string::npos && close != std::string::npos && open < close) {
      std::string path = line.substr(open + 1, close - open - 1);
      if (path == dir && !replaces.empty()) replaces.back().DirectoryFlushedAfter = true;
      flushed.push_back(path);
      continue;
    }
    std::vector<std::string> names = Quoted(line);
    if (line.find("rename") == std::string::npos || names.size() != 2) continue;
    if (names[1].size() < 4 || names[1].compare(names[1].size() - 4, 4, ".DIR") != 0) continue;
    Replace r{names[0], names[1]};
    for (const std::string& path : flushed) r.CopyFlushedBefore |= path == dir + "/" + r.From;
    replaces.push_back(r);
    flushed.clear();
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
                                 "trace=fsync,fdatasync,rename,renameat,renameat2,linkat,fstat,newfstatat"});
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
