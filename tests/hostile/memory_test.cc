// Running out of memory ends a run in the stops it promises: error 8, or, while the directory is
// listed, the memory line and exit status 2; never an abort, never a copy left behind. Every
// allocation of a run is refused in turn by the counting operator new of this test binary.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "hostile/counted_new.h"
#include "hostile/hostile_fixture.h"
#include "text/edit_form.h"

namespace kovra::test {
namespace {

using Tree = std::map<std::string, std::string>;

// Runs the command on dir in a child with the nth allocation of the run refused (0: none), or with
// onward that one and every later one; with counts_to, the child writes there how many allocations
// the run made.
ChildResult RunRefusing(const std::string& dir, long nth, const std::string& counts_to = "", bool onward = false) {
  static std::string counts_path;
  counts_path = counts_to;
  return RunInChild("/", [&, onward] {
    ResetRun();
    static std::string program = "kovra";
    static std::string argument;
    argument = dir;
    static char* argv[] = {program.data(), argument.data(), nullptr};
    DosSetCommandLine(2, argv);
    if (!counts_path.empty()) {
      std::atexit([] {
        const long counted = AllocationsCounted();
        if (std::FILE* out = std::fopen(counts_path.c_str(), "w")) {
          std::fprintf(out, "%ld\n", counted);
          std::fclose(out);
        }
      });
    }
    if (onward) {
      FailAllocationsFrom(nth);
    } else {
      FailAllocationAt(nth);
    }
    RunUpdate();
  });
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Refuses every allocation of a run in turn, once (onward false) or from there on (onward true),
// and checks that each run ends in a promised stop or, doing without, in the clean run's result.
void SweepRefusedAllocations(bool onward) {
  ScratchDir area;
  const std::string source = area / "fixture", work = area / "work";
  WriteMemoryFixture(source);
  const Tree before = SnapshotTree(source);
  CopyTree(source, work);
  ChildResult clean = RunRefusing(work, 0, area / "counts");
  ASSERT_EQ(1, clean.Status) << clean.Stdout;
  const Tree after_clean = SnapshotTree(work);
  long total = 0;
  std::FILE* counts = std::fopen((area / "counts").c_str(), "r");
  ASSERT_NE(nullptr, counts);
  ASSERT_EQ(1, std::fscanf(counts, "%ld", &total));
  std::fclose(counts);
  ASSERT_GT(total, 10);

  const std::string memory_line = Lines({"Не хватает памяти - считано "}).substr(0, 28);
  int stops8 = 0, stops2 = 0, normal = 0;
  for (long nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(total) + (onward ? " on" : ""));
    RemoveTree(work);
    CopyTree(source, work);
    ChildResult result = RunRefusing(work, nth, "", onward);
    const Tree left = SnapshotTree(work);
    for (const auto& [name, bytes] : left) {
      EXPECT_FALSE(IsTempCopyName(name)) << name;
      EXPECT_TRUE(before.count(name)) << "a new file " << name << " status " << result.Status;
      if (before.count(name) && name.size() >= 4 && name.compare(name.size() - 4, 4, ".DIR") == 0 &&
          bytes != "<dir>") {
        // The top catalog may also stand between its own update and its section.
        const std::string& clean_bytes = after_clean.at(name);
        const std::string updated = clean_bytes.substr(0, clean_bytes.find(std::string(43, '\xC4')));
        EXPECT_TRUE(bytes == before.at(name) || bytes == clean_bytes || (name == "DELKAR.DIR" && bytes == updated))
            << name << " status " << result.Status << " " << result.Stdout << "\n" << bytes;
      }
    }
    if (result.Status == 8) {
      ++stops8;
      EXPECT_TRUE(EndsWith(result.Stdout, "Runtime error 8" + CRLF)) << result.Stdout;
      // One cause line, naming the catalog or the directory the run worked on.
      EXPECT_TRUE(result.Stderr.starts_with("kovra: ") && EndsWith(result.Stderr, "out of memory\n") &&
                  result.Stderr.find('\n') == result.Stderr.size() - 1)
          << result.Stderr;
      EXPECT_NE("kovra: out of memory\n", result.Stderr);
    } else if (result.Status == 2) {
      ++stops2;
      EXPECT_NE(std::string::npos, result.Stdout.find(memory_line)) << result.Stdout;
      EXPECT_TRUE(result.Stderr.starts_with("kovra: " + work + ": out of memory after ")) << result.Stderr;
    } else {
      // A buffer that could not be had is done without: the run goes on to the same result.
      ++normal;
      EXPECT_EQ(clean.Stdout, result.Stdout) << result.Stderr;
      EXPECT_EQ(clean.Status, result.Status);
      EXPECT_EQ(after_clean, left);
    }
  }
  EXPECT_GT(stops8, 0);
  EXPECT_GT(stops2, 0);
  if (!onward) {
    EXPECT_GT(normal, 0);
  }
}

TEST(Memory, EveryRefusedAllocationEndsInAPromisedStop) { SweepRefusedAllocations(false); }

// Memory that stays exhausted from any allocation on: the stop itself must need none.
TEST(Memory, MemoryThatStaysExhaustedEndsInAPromisedStop) { SweepRefusedAllocations(true); }

// The built binary under a limit of its address space, on a directory as large as the entry table:
// whatever the limit, the run ends in one of its own stops.
TEST(Memory, AnAddressSpaceLimitEndsInAPromisedStop) {
  if (Sanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any of these limits";
  ScratchDir area;
  const std::string source = area / "fixture";
  WriteFileBytes(source + "/DELKAR.DIR", CatLine("first", " ?? ", "F0001.TXT"));
  for (int i = 1; i < 4000; ++i) WriteFileBytes(source + "/F" + std::to_string(10000 + i).substr(1) + ".TXT", "");
  const std::string before = ReadFileBytes(source + "/DELKAR.DIR");
  CopyTree(source, area / "clean");
  // No fixed date: the preloaded clock would not load under the lower limits.
  ChildResult clean = RunKovra({area / "clean"}, "/");
  ASSERT_EQ(1, clean.Status);
  const std::string after = ReadFileBytes(area / "clean/DELKAR.DIR");
  const std::string report = clean.Stdout.substr(Opening(area / "clean").size());

  for (int kb : {6000, 7000, 7500, 8000, 8500, 9000, 12000, 16000}) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    const std::string work = area / ("work" + std::to_string(kb));
    CopyTree(source, work);
    std::vector<std::string> wrapper = {"sh", "-c", "ulimit -v " + std::to_string(kb) + " && exec \"$@\"", "sh"};
    ChildResult result = RunKovra({work}, "/", wrapper);
    const bool stop8 = result.Status == 8 && EndsWith(result.Stdout, "Runtime error 8" + CRLF);
    const bool stop2 = result.Status == 2;
    const bool done = result.Status == 1 && result.Stdout == Opening(work) + report;
    // Below some limit the host cannot even load the program: nothing ran.
    const bool not_loaded = result.Status == 127 && result.Stdout.empty();
    EXPECT_TRUE(stop8 || stop2 || done || not_loaded) << result.Status << " " << result.Stdout;
    const std::string now = ReadFileBytes(work + "/DELKAR.DIR");
    EXPECT_TRUE(now == before || WithoutSectionHeader(now) == WithoutSectionHeader(after));
    for (const auto& [name, bytes] : SnapshotTree(work)) EXPECT_FALSE(IsTempCopyName(name)) << name;
  }
}

// --export holds a buffer of the catalog at a time, as --show does: under a limit of the address space
// that --show passes with, a catalog far bigger than that limit exports whole, byte for byte.
TEST(Memory, ExportHoldsNoMoreOfACatalogThanShowDoes) {
  if (Sanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  ScratchDir area;
  const std::string catalog = area / "DELKAR.DIR", exported = area / "exported";
  // Attribute codes and a CR alone among the lines, so that the buffers end inside every shape.
  const std::string line = "desc \x02\x1E colour \x02\x80" + std::string(40, ' ') + Bar + "    " + Bar +
                           "  NAME.TXT\r" + CRLF;
  constexpr std::size_t Size = 64 << 20;
  const std::size_t count = Size / line.size();
  {
    std::FILE* out = std::fopen(catalog.c_str(), "wb");
    ASSERT_NE(nullptr, out);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(line.size(), std::fwrite(line.data(), 1, line.size(), out));
    ASSERT_EQ(0, std::fclose(out));
  }
  const std::string limit = "ulimit -v " + std::to_string((Size / 1024) / 2);
  const std::vector<std::string> shown_away = {"sh", "-c", limit + " && exec \"$@\" >/dev/null", "sh"};
  const ChildResult shown = RunKovra({"--show", catalog}, "/", shown_away);
  ASSERT_EQ(0, shown.Status) << "--show does not pass under the limit: " << shown.Stderr;
  const std::vector<std::string> to_file = {"sh", "-c", limit + " && exec \"$@\" >\"$0\"", exported};
  const ChildResult result = RunKovra({"--export", catalog}, "/", to_file);
  EXPECT_EQ(0, result.Status) << result.Stderr;
  EXPECT_EQ("", result.Stderr);

  // The form of the whole is that of its one line over and over; it is compared a line at a time.
  const std::string form_line = EditFormOf(line);
  std::FILE* in = std::fopen(exported.c_str(), "rb");
  ASSERT_NE(nullptr, in);
  std::string got(form_line.size(), '\0');
  std::size_t same = 0;
  while (std::fread(got.data(), 1, got.size(), in) == got.size() && got == form_line) ++same;
  const bool at_end = std::fgetc(in) == EOF && std::feof(in);
  std::fclose(in);
  EXPECT_EQ(count, same);
  EXPECT_TRUE(at_end);
}

}  // namespace
}  // namespace kovra::test
