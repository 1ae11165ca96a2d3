#include "support/run_binary.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kovra::test {

namespace {

// The read ends of the child's two pipes, and the write ends it gets.
struct ChildPipes {
  int Out[2] = {-1, -1};
  int Err[2] = {-1, -1};
};

bool OpenPipes(ChildPipes& pipes) {
  if (pipe(pipes.Out) != 0) return false;
  if (pipe(pipes.Err) == 0) return true;
  close(pipes.Out[0]);
  close(pipes.Out[1]);
  return false;
}

// Reads both pipes to their ends (together, so that a child filling one is never stuck while the
// other is read), then waits for the child and turns its end into one number.
ChildResult Collect(ChildPipes& pipes, pid_t child) {
  close(pipes.Out[1]);
  close(pipes.Err[1]);
  ChildResult result;
  pollfd fds[2] = {{pipes.Out[0], POLLIN, 0}, {pipes.Err[0], POLLIN, 0}};
  std::string* into[2] = {&result.Stdout, &result.Stderr};
  int open_ends = 2;
  char chunk[4096];
  while (open_ends > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        into[i]->append(chunk, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_ends;
      }
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.Status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Status = 128 + WTERMSIG(status);
  return result;
}

// The output's character set and line ends follow the locale, and the messages' language the
// locale and LANGUAGE; every test process starts without any, so that the bytes compared are the
// same whoever runs the tests. The messages stay English even where a test sets LANG for the
// character set (LC_MESSAGES=C), and no installed catalog is in reach (TEXTDOMAINDIR names none).
// A test that wants a locale or the build's catalogs sets them (for the program, with the wrapper
// {"env", "LANG=..."}).
const bool LocaleUnset = [] {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"}) unsetenv(name);
  setenv("LC_MESSAGES", "C", 1);
  setenv("TEXTDOMAINDIR", "/nonexistent/kovra-tests", 1);
  return true;
}();

// In the child: standard output and standard error into the pipes, standard input from /dev/null,
// cwd as asked.
void PrepareChild(ChildPipes& pipes, const std::string& cwd) {
  dup2(pipes.Out[1], STDOUT_FILENO);
  dup2(pipes.Err[1], STDERR_FILENO);
  for (int fd : {pipes.Out[0], pipes.Out[1], pipes.Err[0], pipes.Err[1]}) close(fd);
  FILE* null_in = freopen("/dev/null", "r", stdin);
  (void)null_in;
  if (chdir(cwd.c_str()) != 0) _exit(126);
}

}  // namespace

ChildResult RunKovra(const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& wrapper) {
  std::vector<std::string> words = wrapper;
  words.push_back(KOVRA_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The date wrapper names a semaphore after its process; where one of a process long gone with the
  // same number is left, it ends before it starts kovra at all. Nothing has run then: run again.
  ChildResult result;
  for (int attempt = 0; attempt < 5; ++attempt) {
    result = RunInChild(cwd, [&argv] {
      execvp(argv[0], argv.data());
      _exit(127);
    });
    const bool wrapper_failed = !wrapper.empty() && wrapper[0] == "faketime" && result.Stdout.empty() &&
                                result.Stderr.rfind("faketime: sem_open", 0) == 0;
    if (!wrapper_failed) break;
  }
  return result;
}

ChildResult RunInChild(const std::string& cwd, const std::function<void()>& body) {
  ChildPipes pipes;
  if (!OpenPipes(pipes)) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    PrepareChild(pipes, cwd);
    body();
    fflush(stdout);
    fflush(stderr);
    _exit(0);
  }
  return Collect(pipes, child);
}

std::string ShownOnTerminal(const std::vector<std::pair<const char*, const char*>>& locale,
                            const std::function<void()>& body) {
  int master = -1, slave = -1;
  EXPECT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  RunInChild("/", [&] {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
    for (const auto& [name, value] : locale) setenv(name, value, 1);
    dup2(slave, STDOUT_FILENO);
    body();
  });
  // The child has ended; what it wrote waits in the terminal until a short quiet spell says it is all.
  std::string shown;
  pollfd ready = {master, POLLIN, 0};
  char chunk[256];
  while (poll(&ready, 1, 200) > 0) {
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  close(slave);
  close(master);
  return shown;
}

namespace {

// A copy of the binary in a directory of its own under /tmp that every user may search, made once
// per test process and removed at its end; "" where it cannot be made.
const std::string& ReachableCopy() {
  static const std::string copy = [] {
    static std::string dir = "/tmp/kovra-bin-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return std::string();
    static const std::string to = dir + "/kovra";
    // Only the test process removes it: a child that runs the command in the process ends through
    // exit too, and must neither take the copy from later tests nor need memory at its end.
    static const pid_t maker = getpid();
    std::atexit([] {
      if (getpid() != maker) return;
      unlink(to.c_str());
      rmdir(dir.c_str());
    });
    const ChildResult copied = RunInChild("/", [&] {
      execlp("cp", "cp", KOVRA_BINARY, to.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    });
    if (copied.Status != 0 || chmod(dir.c_str(), 0755) != 0 || chmod(to.c_str(), 0755) != 0) return std::string();
    return to;
  }();
  return copy;
}

}  // namespace

std::vector<std::string> AsOrdinaryUser(const std::vector<std::string>& then, std::string* skip) {
  if (geteuid() != 0) return then;
  const std::string& copy = ReachableCopy();
  if (copy.empty()) {
    *skip = "running as root, and no copy of kovra could be made for user 65534";
    return {};
  }
  // The program named after the wrapper is the binary in the build tree: the shell drops it ($1)
  // and runs the copy ($0) with the arguments.
  auto wrapper_with = [&](const std::vector<std::string>& middle) {
    std::vector<std::string> wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    wrapper.insert(wrapper.end(), middle.begin(), middle.end());
    wrapper.insert(wrapper.end(), {"sh", "-c", "shift; exec \"$0\" \"$@\"", copy});
    return wrapper;
  };
  // The probe runs the copy as that user, so that a missing setpriv or a refusal shows before the test.
  if (RunKovra({"--version"}, "/", wrapper_with({})).Status != 0) {
    *skip = "running as root, and user 65534 cannot run a copy of kovra through setpriv";
    return {};
  }
  return wrapper_with(then);
}

}  // namespace kovra::test
