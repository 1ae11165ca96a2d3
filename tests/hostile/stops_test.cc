// Every way a run can be stopped, by the user, the system or a refusing file: the catalogs stay old
// or new, no temporary copy stays behind (a kill, which no program sees, leaves its copies to the
// next run, which removes them and lists nothing of them), and the stop is the one promised.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "hostile/counted_new.h"
#include "hostile/hostile_fixture.h"
#include "text/text_file.h"

namespace kovra::test {
namespace {

using Tree = std::map<std::string, std::string>;

const std::string StaleCopy = StaleCopyName;

std::string FreeText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "free text of the catalog, line " + std::to_string(i) + CRLF;
  return text;
}

// A top catalog of more than 1 KB and a nested one, both to be rewritten, and no entry that a section
// would list; beside them what looks like a copy but is none of a run's, and one that a killed run
// left.
// The top catalog changes in a line in front of the one naming X.DIR, so that its copy is made
// before the nested update starts and both copies are open at once.
struct StopFixture {
  std::string TopOld = FreeText(40) + CatLine("old", " ?? ", "OLD.TXT") + CatLine("x", " >> ", "X.DIR") +
                       CatLine("notes", "    ", "notes.txt");
  std::string TopNew = FreeText(40) + CatLine("old", "    ", "old.txt") + CatLine("x", "    ", "x.dir") +
                       CatLine("notes", "    ", "notes.txt");
  std::string NestedOld = CatLine("notes", " ?? ", "NOTES.TXT") + CatLine("up", "    ", "delkar.dir");
  std::string NestedNew = CatLine("notes", "    ", "notes.txt") + CatLine("up", "\xE6\xA8\xAA\xAB", "delkar.dir");

  void Write(const std::string& dir) const {
    WriteFileBytes(dir + "/DELKAR.DIR", TopOld);
    WriteFileBytes(dir + "/X.DIR", NestedOld);
    WriteFileBytes(dir + "/NOTES.TXT", "notes");
    WriteFileBytes(dir + "/OLD.TXT", "old");
    WriteFileBytes(dir + "/" + StaleCopy, "what a killed run left");
    // Of the copies' pattern but no regular file: never removed, and never listed either, as no FIFO
    // or dangling link is.
    ASSERT_EQ(0, mkfifo((dir + "/.kovra~000000000001c7b3dde7").c_str(), 0644));
    ASSERT_EQ(0, symlink("NOWHERE", (dir + "/.kovra~000000000002c8b3df7a").c_str()));
  }
};

// Checks what a stop left: every catalog old or new (the nested one finishes first), the decoys as
// they were, the stale copy gone (the run got as far as the lock), and no copy of the run.
void ExpectOldOrNew(const StopFixture& f, const Tree& before, const Tree& after) {
  Tree want = before;
  want.erase(StaleCopy);
  const std::string top = after.count("DELKAR.DIR") ? after.at("DELKAR.DIR") : "<gone>";
  const std::string nested = after.count("X.DIR") ? after.at("X.DIR") : "<gone>";
  EXPECT_TRUE(top == f.TopOld || top == f.TopNew) << top;
  EXPECT_TRUE(nested == f.NestedOld || nested == f.NestedNew) << nested;
  if (top == f.TopNew) {
    EXPECT_EQ(f.NestedNew, nested);
  }
  want["DELKAR.DIR"] = top;
  want["X.DIR"] = nested;
  EXPECT_EQ(want, after);
}

// Plans the signal for the nth call, with its default action in place: a test started under nohup,
// or in the background of a shell without job control, inherits it ignored, and the run (rightly)
// goes on through an ignored signal.
void PlanDeliveredSignal(DosCall call, int nth, int signal_number) {
  std::signal(signal_number, SIG_DFL);
  PlanSignal(call, nth, signal_number);
}

TEST(Stops, EveryStopLeavesCatalogsOldOrNewAndNoCopy) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, const std::string& outside)> setup;
    std::function<ChildResult(const std::string& dir)> run;
    int status;
    std::string stdout_tail;  // after the opening lines
    std::string stderr_has;  // how the cause line ends
  } const cases[] = {
      {"interrupt while the nested copy is written", nullptr,
       [](auto& dir) { return RunInProcess(dir, [] { PlanDeliveredSignal(DosCall::Write, 1, SIGINT); }); },
       128 + SIGINT, "", ""},
      {"termination while the top copy is forced to disk", nullptr,
       [](auto& dir) { return RunInProcess(dir, [] { PlanDeliveredSignal(DosCall::Flush, 3, SIGTERM); }); },
       128 + SIGTERM, "", ""},
      {"hang-up at the replace of the top catalog", nullptr,
       [](auto& dir) { return RunInProcess(dir, [] { PlanDeliveredSignal(DosCall::Rename, 2, SIGHUP); }); },
       128 + SIGHUP, "", ""},
      {"a read-only nested catalog", [](auto& dir, auto&) { ASSERT_EQ(0, chmod((dir + "/X.DIR").c_str(), 0444)); },
       [](auto& dir) { return RunKovra({dir}, "/"); }, 5, "Runtime error 5" + CRLF,
       "/X.DIR: rename: is read-only\n"},
      {"a linked nested catalog",
       [](auto& dir, auto& outside) {
         ASSERT_EQ(0, rename((dir + "/X.DIR").c_str(), (outside + "/X.DIR").c_str()));
         ASSERT_EQ(0, symlink((outside + "/X.DIR").c_str(), (dir + "/X.DIR").c_str()));
       },
       [](auto& dir) { return RunKovra({dir}, "/"); }, 5, "Runtime error 5" + CRLF,
       "/X.DIR: rename: is a symbolic link; a linked catalog is never rewritten\n"},
      {"a file size limit below the top catalog's", nullptr,
       [](auto& dir) { return RunKovra({dir}, "/", {"prlimit", "--fsize=1024"}); }, 101,
       "Runtime error 101" + CRLF, "/DELKAR.DIR: write: File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir, outside;
    StopFixture f;
    f.Write(dir.Path());
    if (c.setup) c.setup(dir.Path(), outside.Path());
    const Tree before = SnapshotTree(dir.Path());
    const Tree outside_before = SnapshotTree(outside.Path());

    ChildResult result = c.run(dir.Path());
    EXPECT_EQ(Opening(dir.Path()) + c.stdout_tail, result.Stdout);
    EXPECT_EQ(c.status, result.Status);
    const std::string& err = result.Stderr;
    if (c.stderr_has.empty()) {
      EXPECT_EQ("", err);
    } else {
      // One cause line, naming a file of the directory.
      EXPECT_TRUE(err.starts_with("kovra: " + dir.Path() + "/") && err.ends_with(c.stderr_has) &&
                  err.find('\n') == err.size() - 1)
          << err;
    }
    Tree after = SnapshotTree(dir.Path());
    if (std::string(c.what).find("linked") != std::string::npos) {
      // The link stays a link to the untouched catalog outside.
      EXPECT_EQ(before.at("X.DIR"), after.at("X.DIR"));
      EXPECT_EQ(outside_before, SnapshotTree(outside.Path()));
      after["X.DIR"] = f.NestedOld;
      Tree was = before;
      was["X.DIR"] = f.NestedOld;
      ExpectOldOrNew(f, was, after);
    } else {
      ExpectOldOrNew(f, before, after);
    }
  }
}

// Killed with both copies open, the top catalog's and the nested one's, neither finished: unnamed
// copies leave nothing; named ones, as a file system without unnamed files makes them, are left to
// the next run, which removes them.
TEST(Stops, AKilledRunLeavesItsCopiesToTheNextRunWhichRemovesThemAndListsNothingOfThem) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named copies" : "unnamed copies");
    ScratchDir dir;
    StopFixture f;
    f.Write(dir.Path());
    const Tree before = SnapshotTree(dir.Path());
    ChildResult killed = RunInProcess(dir.Path(), [named] {
      PretendNoUnnamedCopies(named);
      PlanKill(DosCall::Write, 1);
    });
    EXPECT_EQ(128 + SIGKILL, killed.Status);
    const Tree left = SnapshotTree(dir.Path());
    int copies = 0;
    for (const auto& [name, bytes] : left) copies += IsTempCopyName(name) && name != StaleCopy && bytes[0] != '<';
    EXPECT_EQ(named ? 2 : 0, copies);

    ChildResult next = RunOn(dir.Path());
    EXPECT_EQ(Opening(dir.Path()) + Lines({"Ссылок наверх - 1"}), next.Stdout);
    EXPECT_EQ(1, next.Status);
    Tree want = before;
    want.erase(StaleCopy);
    want["DELKAR.DIR"] = f.TopNew;
    want["X.DIR"] = f.NestedNew;
    EXPECT_EQ(want, SnapshotTree(dir.Path()));
  }
}

// Waiting for the lock that another run holds, the program still hears Ctrl-C: the signal ends it at
// once, by the signal, with nothing written.
TEST(Stops, AnInterruptEndsARunThatWaitsForTheLock) {
  struct sigaction now = {};
  ASSERT_EQ(0, sigaction(SIGINT, nullptr, &now));
  if (now.sa_handler == SIG_IGN) GTEST_SKIP() << "interrupts are ignored where the tests run";
  ScratchDir dir, logs;
  StopFixture f;
  f.Write(dir.Path());
  const Tree before = SnapshotTree(dir.Path());
  const int held = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  const std::string pid_file = logs / "pid";
  ChildResult result;
  std::thread run([&] {
    result = RunKovra({dir.Path()}, "/", {"sh", "-c", "echo $$ >\"" + pid_file + "\"; exec \"$@\"", "sh"});
  });
  pid_t pid = 0;
  for (int tries = 0; tries < 200 && pid == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (access(pid_file.c_str(), R_OK) != 0) continue;
    const std::string text = ReadFileBytes(pid_file);
    if (!text.empty() && text.back() == '\n') pid = std::stoi(text);
  }
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // into the wait for the lock
  kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  close(held);  // a run that did not hear it goes on now, and the test sees it finish
  run.join();
  EXPECT_EQ(128 + SIGINT, result.Status);
  EXPECT_EQ(Lines({"KOVRA версия 17.8м"}), result.Stdout);
  EXPECT_EQ(before, SnapshotTree(dir.Path()));
}

// Out of file handles once the directory is entered, for its lock: the argument is fine, the system
// is not.
TEST(Stops, NoFileHandleLeftAtTheArgumentIsError4NotABadArgument) {
  if (!HaveTool("prlimit")) GTEST_SKIP() << "prlimit is not installed";
  ScratchDir dir, logs;
  StopFixture f;
  f.Write(dir.Path());
  const Tree before = SnapshotTree(dir.Path());
  // Four handles: the three standard ones and one for loading the program; whatever the test process
  // has open beyond them is closed first.
  const std::vector<std::string> few_handles = {
      "sh", "-c", "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; exec \"$@\"", "sh", "prlimit", "--nofile=4:4"};
  ChildResult result = RunKovra({dir.Path()}, "/", few_handles);
  EXPECT_EQ(Opening(dir.Path()) + "Runtime error 4" + CRLF, result.Stdout);
  EXPECT_EQ(4, result.Status);
  EXPECT_EQ(before, SnapshotTree(dir.Path()));
}

}  // namespace
}  // namespace kovra::test
