#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "run/run_fixture.h"

namespace kovra::test {
namespace {

namespace fs = std::filesystem;

// A case directory under tests/cases: before/ is the directory the run is given (as "work"), after/
// what it must hold afterwards, stdout the exact bytes written, status the exit status, and stderr,
// where the case has one, the warnings the run writes there (else nothing).
struct FixtureCase {
  const char* Name;
  // A run at once on the result counts nothing and touches no file: true for every case without a
  // loop, whose "цикл" lines are counted again by every run.
  bool SecondRunIsQuiet;
};

std::ostream& operator<<(std::ostream& out, const FixtureCase& fixture) { return out << fixture.Name; }

const FixtureCase CaseList[] = {
    // The everyday job: a deleted file gets " -- ", a new one is appended under a dated header.
    {"typical_run", true},
    // Entry references in every state, every known marker, a marker of the user's own, case fixes,
    // a directory named twice, loops to the catalog itself and to the top, a nested catalog file
    // whose lines advance states that the later lines of its parent see, a subdirectory named *.DIR.
    {"line_outcomes", false},
    // 68 and 69 characters, wrong bars (each told on stderr), colour codes and TABs in a rewritten
    // file, a lone backslash, a line of exactly 255 characters, bytes behind the end of the data;
    // all counters stay 0 (status 0) although the file is rewritten.
    {"line_shapes", true},
    // Paths on A: and B: and with a late colon left unprobed, C: and D: probed, "." and "..", a file
    // and a catalog file reached by path only, which therefore stay new.
    {"path_references", true},
    // A.DIR names B.DIR and B.DIR names the top catalog: the loop is counted in a leftover file, only
    // A.DIR ends new whichever of the two the listing gives first, and a subdirectory X.DIR is never
    // opened.
    {"leftover_catalogs", false},
    // Catalogs that differ from their written form only in TABs, colour codes, a missing last line
    // end and bytes behind the end of the data are left alone, times included.
    {"unchanged_catalogs", true},
    // The section replaces the end-of-data mark and what follows it.
    {"append_at_eof_mark", true},
};

std::string CaseDir(const FixtureCase& fixture) { return std::string(KOVRA_TEST_CASES) + "/" + fixture.Name; }

// Before a run every file gets this old time, so that a rewrite, however quick, shows.
const fs::file_time_type AgedTime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650);

void AgeEveryFile(const std::string& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), AgedTime);
  }
}

// Every file whose bytes are the same in before and after must not have been written at all.
void ExpectSameFilesKeptTheirTime(const std::map<std::string, std::string>& before,
                                  const std::map<std::string, std::string>& after, const std::string& root) {
  for (const auto& [path, bytes] : before) {
    auto found = after.find(path);
    if (found == after.end() || found->second != bytes || bytes == "<dir>") continue;
    EXPECT_TRUE(fs::last_write_time(root + "/" + path) == AgedTime) << path << " was written again";
  }
}

ChildResult RunAged(const ScratchDir& scratch) {
  AgeEveryFile(scratch / "work");
  return RunKovra({"work"}, scratch.Path(), FixedDate);
}

class Cases : public testing::TestWithParam<FixtureCase> {};

TEST_P(Cases, StdoutStatusAndEveryFileAfterwards) {
  const std::string dir = CaseDir(GetParam());
  ScratchDir scratch;
  CopyTree(dir + "/before", scratch / "work");

  ChildResult first = RunAged(scratch);
  EXPECT_EQ(ReadFileBytes(dir + "/stdout"), first.Stdout);
  EXPECT_EQ(std::stoi(ReadFileBytes(dir + "/status")), first.Status);
  // Nothing stopped, so nothing to tell there but warnings.
  EXPECT_EQ(fs::exists(dir + "/stderr") ? ReadFileBytes(dir + "/stderr") : "", first.Stderr);
  const std::map<std::string, std::string> after = SnapshotTree(scratch / "work");
  EXPECT_EQ(SnapshotTree(dir + "/after"), after);
  ExpectSameFilesKeptTheirTime(SnapshotTree(dir + "/before"), after, scratch / "work");

  if (!GetParam().SecondRunIsQuiet) return;
  SCOPED_TRACE("second run");
  ChildResult second = RunAged(scratch);
  EXPECT_EQ(Opening("work") + Lines({"Серьезных изменений нет"}), second.Stdout);
  EXPECT_EQ(0, second.Status);
  EXPECT_EQ(after, SnapshotTree(scratch / "work"));
  ExpectSameFilesKeptTheirTime(after, after, scratch / "work");
}

std::string CaseName(const testing::TestParamInfo<FixtureCase>& param) { return param.param.Name; }

INSTANTIATE_TEST_SUITE_P(Directories, Cases, testing::ValuesIn(CaseList), CaseName);

// Two leftover catalog files that name each other: the one the listing gives first is taken by the
// leftover pass and ends new, the other is reached from it and marks its way back as a loop. Which
// is first is the host's choice, so the expectation follows the host's listing.
TEST(LeftoverPass, TakesCatalogFilesInListingOrder) {
  auto naming = [](const std::string& name) {
    return std::string(63, ' ') + "\xB3    \xB3" + name + CRLF;
  };
  ScratchDir scratch;
  const std::string work = scratch / "work";
  WriteFileBytes(work + "/DELKAR.DIR", "");
  WriteFileBytes(work + "/C.DIR", naming("d.dir"));
  WriteFileBytes(work + "/D.DIR", naming("c.dir"));
  std::vector<std::string> listing = HostListingOrder(work);
  const bool c_first = std::find(listing.begin(), listing.end(), "C.DIR") <
                       std::find(listing.begin(), listing.end(), "D.DIR");
  const std::string taken = c_first ? "C.DIR" : "D.DIR";
  const std::string reached = c_first ? "D.DIR" : "C.DIR";
  const std::string taken_lower = c_first ? "c.dir" : "d.dir";

  ChildResult result = RunKovra({"work"}, scratch.Path(), FixedDate);
  EXPECT_EQ(Opening("work") + Lines({"Ссылок наверх - 1", "Новых каталогов ZEL - 1"}), result.Stdout);
  EXPECT_EQ(1, result.Status);
  EXPECT_EQ(FixedHeaderLine() + EntryLine("    ", taken_lower), ReadFileBytes(work + "/DELKAR.DIR"));
  EXPECT_EQ(naming(c_first ? "d.dir" : "c.dir"), ReadFileBytes(work + "/" + taken));
  EXPECT_EQ(std::string(63, ' ') + "\xB3" + Cp866("цикл") + "\xB3" + taken_lower + CRLF,
            ReadFileBytes(work + "/" + reached));
}

}  // namespace
}  // namespace kovra::test
