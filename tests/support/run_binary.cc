#include "support/run_binary.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kovra::test {

namespace {

// Reads the pipe to its end, then waits for the child and turns its end into one number.
ChildResult Collect(int read_end, pid_t child) {
  ChildResult result;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(read_end, chunk, sizeof chunk);
    if (got > 0) {
      result.Stdout.append(chunk, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(read_end);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.Status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Status = 128 + WTERMSIG(status);
  return result;
}

// In the child: standard output into the pipe, standard input from /dev/null, cwd as asked.
void PrepareChild(int fds[2], const std::string& cwd) {
  dup2(fds[1], STDOUT_FILENO);
  close(fds[0]);
  close(fds[1]);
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

  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    PrepareChild(fds, cwd);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  return Collect(fds[0], child);
}

ChildResult RunInChild(const std::string& cwd, const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    PrepareChild(fds, cwd);
    body();
    fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  return Collect(fds[0], child);
}

}  // namespace kovra::test
