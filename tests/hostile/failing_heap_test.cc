// The built binary with its heap refused from the very first allocation on: by a preloaded malloc
// that refuses the nth allocation of the process, once or from there on, and by limits of the
// address space from the smallest one the binary loads under. Whatever is refused, each command
// ends in a stop it promises (error 8 naming what it worked on, or status 2 in the listing) or in
// its clean result; never in an abort, with every catalog as it was or completely updated and no
// copy left behind.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "platform/cp866.h"
#include "support/russian_locale.h"

namespace kovra::test {
namespace {

using Tree = std::map<std::string, std::string>;

struct Command {
  const char* What;
  std::vector<std::string> Args;  // run in the work directory
  bool Imports = false;            // standard input is an edited export of X.DIR
  bool Lists = false;              // the directory is listed: memory that runs out there ends in status 2
  bool Russian = false;            // its messages in Russian (code page 866, as standard output is)
};

const Command Commands[] = {
    {"an update that rewrites and appends", {"."}, false, true},
    {"a preview", {"-n", "."}, false, true},
    {"--show", {"--show", "DELKAR.DIR"}},
    {"--export", {"--export", "X.DIR"}},
    {"--import", {"--import", "X.DIR"}, true},
    {"--help", {"--help"}},
    // The locale and the catalog are set up with memory of the heap as well.
    {"an update, its messages in Russian", {"."}, false, true, true},
};

// The words of a stop on memory, English or, where the catalog could be read, Russian.
std::vector<std::string> OutOfMemoryWords(const char* english, const char* russian) {
  return {english, Cp866FromUtf8(russian)};
}

// What the child's heap is refused: the nth allocation (0: none), or from there on; or, with a limit,
// the address space beyond that many bytes.
struct HeapPlan {
  long Nth = 0;
  bool Onward = false;
  rlim_t AddressLimit = 0;
  std::string CountTo;  // where the preloaded malloc writes how many allocations it counted
};

HeapPlan Refusing(long nth, bool onward) { return {nth, onward, 0, ""}; }
HeapPlan Limited(rlim_t bytes) { return {0, false, bytes, ""}; }

ChildResult RunWithHeap(const Command& command, const std::string& work, const std::string& input,
                        const HeapPlan& plan, const std::string& locale_path = "") {
  std::vector<std::string> words = {KOVRA_BINARY};
  words.insert(words.end(), command.Args.begin(), command.Args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string nth = std::to_string(plan.Nth);
  return RunInChild(work, [&] {
    const int in = open(command.Imports ? input.c_str() : "/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(126);
    if (command.Russian) {
      setenv("LOCPATH", locale_path.c_str(), 1);
      setenv("TEXTDOMAINDIR", KOVRA_BUILD_LOCALES, 1);
      setenv("LC_MESSAGES", "ru_RU.UTF-8", 1);
    }
    if (plan.AddressLimit != 0) {
      const rlimit limit = {plan.AddressLimit, plan.AddressLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    } else {
      setenv("LD_PRELOAD", KOVRA_FAILING_MALLOC, 1);
      setenv("KOVRA_FAIL_ALLOCATION", nth.c_str(), 1);
      if (plan.Onward) setenv("KOVRA_FAIL_ONWARD", "1", 1);
      if (!plan.CountTo.empty()) setenv("KOVRA_COUNT_TO", plan.CountTo.c_str(), 1);
    }
    execv(argv[0], argv.data());
    _exit(127);
  });
}

// One command's clean run, against which every run with a refused heap is judged.
struct Reference {
  Tree Before;
  Tree After;
  ChildResult Clean;
  long Allocations = 0;
};

class FailingHeap : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Sanitized) GTEST_SKIP() << "the sanitizers bring allocators and address space reservations of their own";
    locale_path_ = RussianLocalePath(&no_russian_);
    source_ = area_ / "fixture";
    WriteMemoryFixture(source_);
    // An edit of X.DIR as a user makes it: one description changed, the bars left where they stand.
    const Command export_x = {"", {"--export", "X.DIR"}};
    std::string form = RunWithHeap(export_x, source_, "", {}).Stdout;
    const std::size_t at = form.find("notes");
    ASSERT_NE(std::string::npos, at) << form;
    form.replace(at, 5, "texts");
    input_ = area_ / "input";
    WriteFileBytes(input_, form);
  }

  std::string Fresh() {
    const std::string work = area_ / "work";
    RemoveTree(work);
    CopyTree(source_, work);
    return work;
  }

  Reference CleanRun(const Command& command) {
    Reference ref;
    ref.Before = SnapshotTree(source_);
    const std::string work = Fresh();
    HeapPlan plan;
    plan.CountTo = area_ / "counts";
    ref.Clean = RunWithHeap(command, work, input_, plan, locale_path_);
    ref.After = SnapshotTree(work);
    std::FILE* counts = std::fopen(plan.CountTo.c_str(), "r");
    EXPECT_NE(nullptr, counts);
    if (counts != nullptr) {
      EXPECT_EQ(1, std::fscanf(counts, "%ld", &ref.Allocations));
      std::fclose(counts);
    }
    return ref;
  }

  // Where the Russian locale stands; empty (no_russian_ saying why) where the commands in Russian
  // cannot run, and are left out.
  bool Skipped(const Command& command) const {
    if (!command.Russian || !locale_path_.empty()) return false;
    std::printf("left out: %s: %s\n", command.What, no_russian_.c_str());
    return true;
  }

  ScratchDir area_;
  std::string source_, input_;
  std::string locale_path_, no_russian_;
};

bool SameTree(const Tree& a, const Tree& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, bytes] : a) {
    if (!b.count(name) || WithoutSectionHeader(bytes) != WithoutSectionHeader(b.at(name))) return false;
  }
  return true;
}

// True when the run ended as the clean one did; otherwise checks that it ended in a promised stop.
// Either way, every file is as it was before or as the clean run left it (the top catalog may also
// stand between its own update and its section), and nothing new stands in the directory.
bool JudgeEnd(const Command& command, const Reference& ref, const ChildResult& result, const Tree& left) {
  EXPECT_NE(134, result.Status) << result.Stderr;
  EXPECT_LT(result.Status, 128) << "ended by a signal: " << result.Stderr;
  for (const auto& [name, bytes] : left) {
    EXPECT_FALSE(IsTempCopyName(name)) << name;
    if (!ref.Before.count(name)) {
      ADD_FAILURE() << "a new file " << name;
      continue;
    }
    const std::string& was = ref.Before.at(name);
    const std::string& clean = ref.After.at(name);
    const std::string updated = clean.substr(0, clean.find(std::string(43, '\xC4')));
    EXPECT_TRUE(bytes == was || WithoutSectionHeader(bytes) == WithoutSectionHeader(clean) ||
                (name == "DELKAR.DIR" && bytes == updated))
        << name << ", status " << result.Status << "\n" << bytes;
  }
  const bool clean_end = result.Status == ref.Clean.Status && result.Stdout == ref.Clean.Stdout &&
                         result.Stderr == ref.Clean.Stderr;
  if (clean_end) {
    EXPECT_TRUE(SameTree(ref.After, left)) << "the clean result, but not the clean tree";
    return true;
  }
  if (result.Status == 8) {
    EXPECT_TRUE(result.Stdout.ends_with("Runtime error 8" + CRLF)) << result.Stdout;
    // One cause line, naming the catalog or the stage the run was at.
    const std::string& why = result.Stderr;
    std::string words;
    for (const std::string& w : OutOfMemoryWords("out of memory", "не хватает памяти"))
      if (why.ends_with(": " + w + "\n")) words = w;
    EXPECT_TRUE(why.starts_with("kovra: ") && why.find('\n') == why.size() - 1 &&
                (!words.empty() || why.ends_with(": Cannot allocate memory\n")))
        << why;
    // A failing service names its file itself; the stop of the run names the stage: the command
    // line, the argument as typed, or the catalog in the directory the argument led to.
    if (!words.empty()) {
      const std::string named = why.substr(7, why.size() - 7 - 3 - words.size());
      bool known = named == "./DELKAR.DIR" || named == "./X.DIR" ||
                   named.find(": ") != std::string::npos;  // a file, then the service that failed
      for (const std::string& stage : OutOfMemoryWords("command line", "командная строка")) known = known || named == stage;
      for (const std::string& arg : command.Args) known = known || named == arg;
      EXPECT_TRUE(known) << why;
    }
    EXPECT_TRUE(SameTree(ref.Before, left) || command.Lists) << "a stop that wrote:\n" << why;
  } else if (result.Status == 2 && command.Lists) {
    bool told = false;
    for (const std::string& w : OutOfMemoryWords(": out of memory after ", ": не хватило памяти после "))
      told = told || result.Stderr.find(w) != std::string::npos;
    EXPECT_TRUE(told) << result.Stderr;
  } else {
    ADD_FAILURE() << "status " << result.Status << "\n" << result.Stdout << "\n" << result.Stderr;
  }
  return false;
}

// Every allocation of each command refused in turn, once and from there on: from the first, which
// the C++ runtime makes before main, to past the last, where the run must come out clean.
TEST_F(FailingHeap, EveryAllocationFromTheFirstEndsInAPromisedStop) {
  for (const Command& command : Commands) {
    SCOPED_TRACE(command.What);
    if (Skipped(command)) continue;
    const Reference ref = CleanRun(command);
    ASSERT_GT(ref.Allocations, 5);
    for (bool onward : {false, true}) {
      bool came_clean = false;
      for (long nth = 1; nth <= ref.Allocations + 1; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(ref.Allocations) +
                     (onward ? " and on" : ""));
        const std::string work = Fresh();
        const ChildResult result = RunWithHeap(command, work, input_, Refusing(nth, onward), locale_path_);
        came_clean = JudgeEnd(command, ref, result, SnapshotTree(work));
        if (::testing::Test::HasFailure()) return;
        if (came_clean && onward) break;
      }
      EXPECT_TRUE(came_clean) << (onward ? "memory that stays refused" : "one refusal past the last");
    }
  }
}

// True for a run the host could not even start under the limit: nothing of kovra ran. Under the
// smallest limits the kernel cannot map the program and kills it (SIGSEGV) before anything runs;
// under larger ones the loader cannot map a library, or make the first thread's data, and says so
// (status 127, which kovra never ends with).
bool KilledBeforeLoading(const ChildResult& result) {
  return result.Status == 128 + SIGSEGV && result.Stdout.empty() && result.Stderr.empty();
}
bool NotLoaded(const ChildResult& result) {
  return result.Status == 127 && result.Stdout.empty() && !result.Stderr.starts_with("kovra");
}

// Each command under a limit of its address space, from the smallest one the binary loads under,
// a page at a time, up to one it runs clean under.
TEST_F(FailingHeap, EveryAddressSpaceLimitFromTheSmallestEndsInAPromisedStop) {
  constexpr rlim_t Page = 4096, Coarse = 64 * 1024, Most = 256 * 1024 * 1024;
  for (const Command& command : Commands) {
    SCOPED_TRACE(command.What);
    if (Skipped(command)) continue;
    const Reference ref = CleanRun(command);
    // In large steps to the last limit under which the loader fails...
    rlim_t limit = Coarse, loader_fails = 0;
    for (; limit < Most; limit += Coarse) {
      const ChildResult result = RunWithHeap(command, Fresh(), input_, Limited(limit), locale_path_);
      if (NotLoaded(result)) {
        loader_fails = limit;
      } else if (!KilledBeforeLoading(result)) {
        break;
      }
    }
    ASSERT_LT(limit, Most) << "the binary loads under no limit tried";
    ASSERT_GT(loader_fails, 0U) << "no limit was found under which the loader fails";
    // ... and from there a page at a time.
    bool came_clean = false;
    for (limit = loader_fails; !came_clean && limit < Most; limit += Page) {
      SCOPED_TRACE(std::to_string(limit / 1024) + " KiB");
      const std::string work = Fresh();
      const ChildResult result = RunWithHeap(command, work, input_, Limited(limit), locale_path_);
      if (NotLoaded(result)) {
        EXPECT_TRUE(SameTree(ref.Before, SnapshotTree(work)));
        continue;
      }
      came_clean = JudgeEnd(command, ref, result, SnapshotTree(work));
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(came_clean);
  }
}

}  // namespace
}  // namespace kovra::test
