// No reader holds a run back for longer than --wait: a lock that another user may take with only
// read access, on the directory or on its catalog, either leaves the run alone or stops it after
// the wait with status 33, nothing written, and a line naming the holder.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace kovra::test {
namespace {

using Tree = std::map<std::string, std::string>;

enum class LockKind { FlockShared, FlockExclusive, PosixRead, OfdRead };

// The locks a reader can take on a descriptor open for reading only.
bool TakeReaderLock(int fd, LockKind kind) {
  if (kind == LockKind::FlockShared) return flock(fd, LOCK_SH | LOCK_NB) == 0;
  if (kind == LockKind::FlockExclusive) return flock(fd, LOCK_EX | LOCK_NB) == 0;
  struct flock range = {};
  range.l_type = F_RDLCK;
  range.l_whence = SEEK_SET;
  return fcntl(fd, kind == LockKind::PosixRead ? F_SETLK : F_OFD_SETLK, &range) == 0;
}

// A process named "reader" that holds a lock of kind on path (as user 65534 where other_user),
// until the object goes.
class Reader {
 public:
  Reader(const std::string& path, LockKind kind, bool other_user) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      prctl(PR_SET_NAME, "reader");
      if (other_user && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                         setresuid(65534, 65534, 65534) != 0))
        _exit(1);
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || !TakeReaderLock(fd, kind)) _exit(1);
      if (write(ready[1], "L", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    holds_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~Reader() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool Holds() const { return holds_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

TEST(ReaderLocks, ALockTakenByAReaderStopsTheRunAfterTheWaitOrLeavesItAlone) {
  struct Case {
    std::string what;
    std::string locked;  // "" the directory, else the file in it
    LockKind kind;
    bool other_user;
    std::vector<std::string> options;
    std::string stop;  // the start of the stop's words, "" where the run is not held back
  } const cases[] = {
      {"a shared flock of the directory", "", LockKind::FlockShared, false, {"--wait=1"}, "still locked after 1 s"},
      {"an exclusive flock of the directory", "", LockKind::FlockExclusive, false, {"--wait=1"}, "still locked after 1 s"},
      {"another user's flock of the directory", "", LockKind::FlockShared, true, {"--wait=1"}, "still locked after 1 s"},
      {"no wait at all", "", LockKind::FlockShared, false, {"--wait=0"}, "locked"},
      {"a preview, and a writer's lock", "", LockKind::FlockExclusive, false, {"--wait=1", "-n"}, "still locked after 1 s"},
      {"a preview, and a reader's lock", "", LockKind::FlockShared, false, {"--wait=1", "-n"}, ""},
      {"a POSIX read lock of the directory", "", LockKind::PosixRead, false, {"--wait=1"}, ""},
      {"an OFD read lock of the directory", "", LockKind::OfdRead, false, {"--wait=1"}, ""},
      {"a flock of the catalog", "DELKAR.DIR", LockKind::FlockExclusive, false, {"--wait=1"}, ""},
      {"a POSIX read lock of the catalog", "DELKAR.DIR", LockKind::PosixRead, false, {"--wait=1"}, ""},
      {"an OFD read lock of the catalog", "DELKAR.DIR", LockKind::OfdRead, false, {"--wait=1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_user && geteuid() != 0) {
      std::printf("skipped: %s: only root can act as another user\n", c.what.c_str());
      continue;
    }
    ScratchDir dir;
    ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
    WriteFileBytes(dir / "DELKAR.DIR", CatLine("Old entry", "    ", "old.txt"));
    ASSERT_EQ(0, chmod((dir / "DELKAR.DIR").c_str(), 0644));
    WriteFileBytes(dir / "OLD.TXT", "");
    WriteFileBytes(dir / "NEW.TXT", "");
    const Tree before = SnapshotTree(dir.Path());
    const Reader reader(c.locked.empty() ? dir.Path() : dir / c.locked, c.kind, c.other_user);
    if (!reader.Holds()) {
      std::printf("skipped: %s: the host refuses that lock\n", c.what.c_str());
      continue;
    }
    std::vector<std::string> args = c.options;
    args.push_back(dir.Path());
    const ChildResult result = RunKovra(args, "/");
    const bool preview = c.options.back() == "-n";
    if (c.stop.empty()) {
      EXPECT_EQ(1, result.Status);
      EXPECT_EQ("", result.Stderr);
      EXPECT_EQ(preview, before == SnapshotTree(dir.Path()));
      continue;
    }
    EXPECT_EQ(33, result.Status);
    EXPECT_EQ(Opening(dir.Path()) + "Runtime error 33" + CRLF, result.Stdout);
    EXPECT_EQ("kovra: " + dir.Path() + ": " + c.stop + " by another run or program (held by process " +
                  std::to_string(reader.Pid()) + " (reader), user " + UserName(c.other_user ? 65534 : geteuid()) +
                  "); nothing written; run again later, or give --wait=SECONDS or --wait=forever\n",
              result.Stderr);
    EXPECT_EQ(before, SnapshotTree(dir.Path()));
  }
}

// A wait of more than a second is told while it lasts, with its bound and the holder; a preview
// says that it then holds no lock.
TEST(ReaderLocks, AWaitOfMoreThanASecondSaysHowLongAndForWhom) {
  ScratchDir dir;
  WriteFileBytes(dir / "DELKAR.DIR", "");
  const Reader reader(dir.Path(), LockKind::FlockExclusive, false);
  ASSERT_TRUE(reader.Holds());
  const std::string holder = "held by process " + std::to_string(reader.Pid()) + " (reader), user " + UserName();
  struct Case {
    std::vector<std::string> args;
    std::string waiting;
  } const cases[] = {
      {{"--wait=2", dir.Path()}, "waiting up to 2 s for another run to finish (" + holder + ")"},
      {{"--wait=2", "-n", dir.Path()},
       "preview waiting up to 2 s for another run to finish (" + holder + "); the preview then holds no lock"},
  };
  for (const Case& c : cases) {
    const ChildResult result = RunKovra(c.args, "/");
    EXPECT_EQ(33, result.Status);
    EXPECT_EQ("kovra: " + dir.Path() + ": " + c.waiting + "\nkovra: " + dir.Path() + ": still locked after 2 s" +
                  " by another run or program (" + holder +
                  "); nothing written; run again later, or give --wait=SECONDS or --wait=forever\n",
              result.Stderr);
  }
}

}  // namespace
}  // namespace kovra::test
