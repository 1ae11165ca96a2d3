#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "platform/terminal.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace kovra::test {
namespace {

// What a child whose standard input and output are in and out says of them: 1 where the input is a
// terminal, 2 where the output is, the sum where both are.
int TerminalsSeen(int in, int out) {
  return RunInChild("/", [&] {
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    _exit((DosInputIsTerminal() ? 1 : 0) + (DosOutputIsTerminal() ? 2 : 0));
  }).Status;
}

// Only a terminal is one: a pipe, a file and /dev/null are programs' streams, and each of the two
// streams is told apart from the other.
TEST(Terminal, OnlyATerminalIsOne) {
  int master = -1, terminal = -1;
  ASSERT_EQ(0, openpty(&master, &terminal, nullptr, nullptr, nullptr));
  int pipe_ends[2];
  ASSERT_EQ(0, pipe(pipe_ends));
  const ScratchDir dir;
  const int file = open((dir / "out").c_str(), O_RDWR | O_CREAT, 0600);
  const int null = open("/dev/null", O_RDWR);
  ASSERT_GE(file, 0);
  ASSERT_GE(null, 0);
  const struct {
    const char* What;
    int In, Out, Seen;
  } cases[] = {
      {"both a terminal", terminal, terminal, 3},
      {"input a terminal, output a pipe", terminal, pipe_ends[1], 1},
      {"input /dev/null, output a terminal", null, terminal, 2},
      {"both a pipe", pipe_ends[0], pipe_ends[1], 0},
      {"both a file", file, file, 0},
      {"both /dev/null", null, null, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Seen, TerminalsSeen(c.In, c.Out)) << c.What;
  for (int fd : {master, terminal, pipe_ends[0], pipe_ends[1], file, null}) close(fd);
}

}  // namespace
}  // namespace kovra::test
