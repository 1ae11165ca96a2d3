// Another program at work on a catalog while a run rewrites it: an editor that saves by renaming a
// new file over the catalog, or by writing it in place, keeps its version, and the run stops with the
// sharing violation instead of putting its rewrite of the old content over it. The run is held at a
// chosen call of its own (SIGSTOP from the fault plan) while the other program acts.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <string>

#include "hostile/hostile_fixture.h"

namespace kovra::test {
namespace {

using Tree = std::map<std::string, std::string>;

// Runs the command on dir in a child that stops itself at the nth call of the kind; while it is
// stopped, act runs in the test, then the child goes on. Standard error goes to the file err. With
// named_copies, the child makes its copies as on a file system without unnamed files.
ChildResult RunHeldAt(const std::string& dir, const std::string& err, DosCall call, int nth,
                      const std::function<void()>& act, bool named_copies = false) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err_fd, STDERR_FILENO);
    close(err_fd);
    if (chdir("/") != 0) _exit(126);
    ResetRun();
    PlanSignal(call, nth, SIGSTOP);
    PretendNoUnnamedCopies(named_copies);
    RunCommandOn(dir);
  }
  close(fds[1]);
  int status = 0;
  EXPECT_EQ(child, waitpid(child, &status, WUNTRACED));
  const bool held = WIFSTOPPED(status);
  EXPECT_TRUE(held) << "the run ended before the call: status " << status;
  if (held) {
    act();
    kill(child, SIGCONT);
  }
  ChildResult result;
  char chunk[4096];
  for (ssize_t got; (got = read(fds[0], chunk, sizeof chunk)) > 0;) result.Stdout.append(chunk, static_cast<size_t>(got));
  close(fds[0]);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

mode_t PermissionOf(const std::string& path) { return ModeOf(path) & 07777; }

// The modes of the run's copies in dir.
std::vector<mode_t> CopyModes(const std::string& dir) {
  std::vector<mode_t> modes;
  for (const auto& [name, bytes] : SnapshotTree(dir)) {
    if (IsTempCopyName(name)) modes.push_back(PermissionOf(dir + "/" + name));
  }
  return modes;
}

TEST(OtherProgram, ASaveBetweenReadingAndReplacingIsKeptAndStopsTheRun) {
  const std::string stale = CatLine("notes", " ?? ", "NOTES.TXT");
  const std::string named = CatLine("notes", "    ", "notes.txt");
  const std::string saved = CatLine("notes", "    ", "notes.txt", " edited by the user");
  // Of the length of stale, so that only the times tell the save.
  const std::string same_size = CatLine("notes", " !! ", "NOTES.TXT");
  struct Case {
    const char* what;
    std::string top;
    bool new_file;  // NEW.TXT, which makes the run append a section
    std::function<void(const std::string& dir)> save;
    std::string after;
  } const cases[] = {
      {"saved by a rename over the catalog while its copy is forced to disk", stale, false,
       [&](const std::string& dir) {
         WriteFileBytes(dir + "/../EDITED", saved);
         ASSERT_EQ(0, rename((dir + "/../EDITED").c_str(), (dir + "/DELKAR.DIR").c_str()));
       },
       saved},
      {"saved in place, with another size", stale, false,
       [&](const std::string& dir) { WriteFileBytes(dir + "/DELKAR.DIR", saved); }, saved},
      {"saved in place, with the same size", stale, false,
       [&](const std::string& dir) { WriteFileBytes(dir + "/DELKAR.DIR", same_size); }, same_size},
      {"saved by a rename while the new-entry section's copy is forced to disk", named, true,
       [&](const std::string& dir) {
         WriteFileBytes(dir + "/../EDITED", saved);
         ASSERT_EQ(0, rename((dir + "/../EDITED").c_str(), (dir + "/DELKAR.DIR").c_str()));
       },
       saved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir area, logs;
    const std::string dir = area / "work";
    WriteFileBytes(dir + "/DELKAR.DIR", c.top);
    WriteFileBytes(dir + "/NOTES.TXT", "notes");
    if (c.new_file) WriteFileBytes(dir + "/NEW.TXT", "");
    Tree want = SnapshotTree(dir);
    want["DELKAR.DIR"] = c.after;

    // The first flush is that of the copy about to replace DELKAR.DIR: of its own update, or of the
    // section when the update changed nothing.
    ChildResult result = RunHeldAt(dir, logs / "stderr", DosCall::Flush, 1, [&] { c.save(dir); });
    EXPECT_EQ(Opening(dir) + "Runtime error 32" + CRLF, result.Stdout);
    EXPECT_EQ(32, result.Status);
    const std::string err = ReadFileBytes(logs / "stderr");
    EXPECT_EQ(CauseLine(dir, "DELKAR.DIR", "rename", "changed by another program during the run; its version is kept"), err);
    EXPECT_EQ(want, SnapshotTree(dir));  // the other program's version, and no copy
  }
}

// A copy is readable by no one the catalog does not let read it, from its first byte: checked while
// the run is held after the copy's first write. An unnamed copy cannot be reached by a name at all; a
// named one has no permission bit the catalog lacks.
TEST(OtherProgram, ACopyNeverHasMorePermissionThanItsCatalog) {
  struct Case {
    mode_t mode;
    int status;  // a read-only catalog cannot be replaced
  } const cases[] = {{0600, 0}, {0640, 0}, {0400, 5}};
  for (const bool named : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.mode) + (named ? ", named copies" : ""));
      ScratchDir area, logs;
      const std::string dir = area / "work";
      WriteFileBytes(dir + "/DELKAR.DIR", CatLine("notes", " ?? ", "NOTES.TXT"));
      WriteFileBytes(dir + "/NOTES.TXT", "notes");
      ASSERT_EQ(0, chmod((dir + "/DELKAR.DIR").c_str(), c.mode));
      ChildResult result = RunHeldAt(dir, logs / "stderr", DosCall::Write, 1, [&] {
        const std::vector<mode_t> modes = CopyModes(dir);
        ASSERT_EQ(named ? 1u : 0u, modes.size());
        if (named) {
          EXPECT_EQ(0u, modes[0] & ~c.mode) << std::oct << modes[0];
        }
      }, named);
      EXPECT_EQ(c.status, result.Status) << result.Stdout;
      EXPECT_EQ(c.mode, PermissionOf(dir + "/DELKAR.DIR"));
      EXPECT_TRUE(CopyModes(dir).empty());
    }
  }
}

}  // namespace
}  // namespace kovra::test
