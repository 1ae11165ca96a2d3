// Two runs started together on one directory, each after its own change to it (as a scheduled run
// and a person's may meet): the second waits for the first and then works on what the first left,
// so nothing is lost and nothing is done twice, whichever of them the other one saw.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace kovra::test {
namespace {

// Runs the binary on dir after making the empty file new_file in it, both in one child; delay_ms
// first lets the other run get further before this one starts.
ChildResult RunAfterAdding(const std::string& dir, const std::string& new_file, int delay_ms) {
  std::vector<std::string> wrapper = FixedDate;
  const std::string delay = delay_ms > 0 ? "sleep " + std::to_string(delay_ms / 1000.0) + "; " : "";
  wrapper.insert(wrapper.end(), {"sh", "-c", delay + ": > \"$1/" + new_file + "\" && exec \"$0\" \"$@\""});
  return RunKovra({dir}, "/", wrapper);
}

TEST(TwoRuns, EachAfterItsOwnChangeLoseNothingAndDoNothingTwice) {
  const std::string top_before = "head" + CRLF + CatLine("x", " >> ", "X.DIR") +
                                 CatLine("found", " -- ", "FOUND.TXT") + CatLine("notes", "    ", "notes.txt");
  const std::string top_after = "head" + CRLF + CatLine("x", "    ", "x.dir") +
                                CatLine("found", "    ", "found.txt") + CatLine("notes", "    ", "notes.txt");
  const std::string nested_before = CatLine("notes", " ?? ", "NOTES.TXT");
  const std::string nested_after = CatLine("notes", "    ", "notes.txt");
  const std::string a = EntryLine("    ", "a.txt"), b = EntryLine("    ", "b.txt");
  const std::string header = FixedHeaderLine();
  // The second run saw both new files already named by the first, or found the other one new.
  const std::set<std::string> one_section = {top_after + header + a + b, top_after + header + b + a};
  const std::set<std::string> two_sections = {top_after + header + a + header + b,
                                              top_after + header + b + header + a};

  int rounds_with_two_sections = 0;
  constexpr int Rounds = 30;
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE(round);
    ScratchDir dir;
    WriteFileBytes(dir / "DELKAR.DIR", top_before);
    WriteFileBytes(dir / "X.DIR", nested_before);
    WriteFileBytes(dir / "FOUND.TXT", "");
    WriteFileBytes(dir / "NOTES.TXT", "");

    ChildResult with_a, with_b;
    // From the same moment up to about the length of a run apart.
    std::thread other([&] { with_b = RunAfterAdding(dir.Path(), "B.TXT", round % 6 * 2); });
    with_a = RunAfterAdding(dir.Path(), "A.TXT", 0);
    other.join();

    const std::string top = ReadFileBytes(dir / "DELKAR.DIR");
    const bool two = two_sections.count(top) == 1;
    EXPECT_TRUE(two || one_section.count(top) == 1) << top;
    rounds_with_two_sections += two;
    // The run that came first found the stale markers and names; the other only what it added.
    const ChildResult& first = with_a.Stdout.find(Cp866("Найденных")) != std::string::npos ? with_a : with_b;
    const ChildResult& second = &first == &with_a ? with_b : with_a;
    EXPECT_EQ(Opening(dir.Path()) +
                  Lines({"Найденных файлов - 1", two ? "Новых файлов - 1" : "Новых файлов - 2"}),
              first.Stdout);
    EXPECT_EQ(Opening(dir.Path()) + Lines({two ? "Новых файлов - 1" : "Серьезных изменений нет"}),
              second.Stdout);
    EXPECT_EQ(1, first.Status);
    EXPECT_EQ(two ? 1 : 0, second.Status);
    const std::map<std::string, std::string> want = {{"A.TXT", ""},         {"B.TXT", ""},
                                                     {"DELKAR.DIR", top},   {"FOUND.TXT", ""},
                                                     {"NOTES.TXT", ""},     {"X.DIR", nested_after}};
    EXPECT_EQ(want, SnapshotTree(dir.Path()));
  }
  std::printf("[ two runs ] %d of %d rounds appended two sections\n", rounds_with_two_sections, Rounds);
}

// True once /proc/locks shows a process waiting for a lock on the directory at path; false when
// the host does not tell within the time a run needs to get there, however slow.
bool SomeoneWaitsForTheLockOn(const std::string& path) {
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0) return false;
  std::string inode = ":";  // as /proc/locks writes it, after the device
  inode += std::to_string(st.st_ino);
  inode += ' ';
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream locks("/proc/locks");
    if (!locks) return false;
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A run started from a subdirectory of the directory it updates waits for the lock that another run
// holds, and that run creates ZEL.DIR and a file meanwhile: the waiting run must see both.
TEST(TwoRuns, ARunWaitingForTheLockReadsTheDirectoryOnlyOnceItHoldsIt) {
  ScratchDir dir;
  WriteFileBytes(dir / "SUB/x", "");
  WriteFileBytes(dir / "A.TXT", "");
  const int lock = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_LE(0, lock);
  ASSERT_EQ(0, flock(lock, LOCK_EX));  // the other run, as far as this one can tell

  ChildResult waiting;
  // Without end: after a second of polling, the wait blocks, and the host shows the waiter.
  std::thread run([&] { waiting = RunKovra({"--wait=forever", ".."}, dir / "SUB", FixedDate); });
  const bool seen_waiting = SomeoneWaitsForTheLockOn(dir.Path());
  const std::string made = "made while the run waited" + CRLF;
  WriteFileBytes(dir / "ZEL.DIR", made);
  WriteFileBytes(dir / "B.TXT", "");
  EXPECT_EQ(0, flock(lock, LOCK_UN));
  close(lock);
  run.join();
  if (!seen_waiting) GTEST_SKIP() << "the host shows no lock waiters in /proc/locks";

  EXPECT_EQ(Opening("..") + Lines({"Новых каталогов DOS - 1", "Новых файлов - 2"}), waiting.Stdout);
  // The host shows the waiter once the run has told of its wait, after a second.
  EXPECT_EQ("kovra: ..: waiting for another run to finish (held by process " + std::to_string(getpid()) +
                " (" + ProcessName() + "), user " + UserName() + ")\n",
            waiting.Stderr);
  EXPECT_EQ(1, waiting.Status);
  const std::string zel = ReadFileBytes(dir / "ZEL.DIR");
  const std::string section = made + FixedHeaderLine() + EntryLine("    ", "SUB");
  EXPECT_TRUE(zel == section + EntryLine("    ", "a.txt") + EntryLine("    ", "b.txt") ||
              zel == section + EntryLine("    ", "b.txt") + EntryLine("    ", "a.txt"))
      << zel;
}

}  // namespace
}  // namespace kovra::test
