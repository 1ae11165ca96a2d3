#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/platform_state.h"
#include "platform/standard_input.h"
#include "platform/stop_cause.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace kovra::test {
namespace {

using namespace std::string_literals;

// What a child says after it read its standard input, opened as set_up leaves it, to the end: the
// error, and the path and reason noted for a failure, or the bytes read.
std::string ReadInChild(const std::function<void()>& set_up) {
  return RunInChild("/", [&] {
    set_up();
    std::string bytes;
    const DosError error = DosReadInput(&bytes);
    const std::string told = error == DosOk ? bytes
                                            : std::to_string(error) + " " + std::string(Platform.Cause.Noted.Path.View()) +
                                                  ": " + std::string(Platform.Cause.Noted.Reason.View());
    if (write(STDOUT_FILENO, told.data(), told.size()) < 0) _exit(91);
    _exit(0);
  }).Stdout;
}

// The whole input comes back byte for byte, however long and whatever it holds: what an import
// reads is the user's text.
TEST(StandardInput, ReadsTheWholeInputAsItIs) {
  std::string large;
  for (int i = 0; large.size() < 300000; ++i) large += "line " + std::to_string(i) + "\r\n\x1A\0\xFF"s;
  const ScratchDir dir;
  for (const std::string& text : {std::string(), std::string("\x8F\xE0\xA8\r\n\x1A\0tail", 11), large}) {
    WriteFileBytes(dir / "input", text);
    EXPECT_EQ(text, ReadInChild([&] { dup2(open((dir / "input").c_str(), O_RDONLY), STDIN_FILENO); }))
        << text.size() << " bytes";
  }
}

// A closed input is held by /dev/null, so that the next file opened does not become the input, and
// reading it is refused in a line of its own that says how to give the text; an open input is left
// as it is.
TEST(StandardInput, AClosedInputIsHeldAndRefused) {
  const ChildResult closed = RunInChild("/", [] {
    close(STDIN_FILENO);
    DosHoldClosedStreams();
    const int next = open("/dev/zero", O_RDONLY);
    std::string bytes;
    const DosError error = DosReadInput(&bytes);
    const std::string told = std::to_string(next > STDERR_FILENO) + " " + std::to_string(error) + " " +
                             std::string(Platform.Cause.Noted.Path.View()) + ": " +
                             std::string(Platform.Cause.Noted.Reason.View());
    if (write(STDOUT_FILENO, told.data(), told.size()) < 0) _exit(91);
    _exit(0);
  });
  EXPECT_EQ("1 31 standard input: is closed; --import reads the catalog's new text from it (kovra --import DIR <FILE)",
            closed.Stdout);
  const ScratchDir dir;
  WriteFileBytes(dir / "input", "kept");
  EXPECT_EQ("kept", ReadInChild([&] {
              dup2(open((dir / "input").c_str(), O_RDONLY), STDIN_FILENO);
              DosHoldClosedStreams();
            }));
}

// A closed standard output or error is held too, and still refuses a write as a closed one does:
// the next file opened takes a number above 2, and what is written to the stream reaches no file.
TEST(StandardInput, ClosedOutputAndErrorAreHeldAndStillRefuseWrites) {
  struct Case {
    const char* Name;
    std::vector<int> Closed;
  } const cases[] = {
      {"output", {STDOUT_FILENO}},
      {"error", {STDERR_FILENO}},
      {"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ScratchDir dir;
    const std::string file = dir / "file";
    const ChildResult result = RunInChild("/", [&] {
      const int report = dup(STDOUT_FILENO);
      for (int stream : c.Closed) close(stream);
      DosHoldClosedStreams();
      const int next = open(file.c_str(), O_RDWR | O_CREAT, 0600);
      std::string told = std::to_string(next > STDERR_FILENO);
      for (int stream : c.Closed) {
        if (stream == STDIN_FILENO) continue;
        errno = 0;
        const ssize_t written = write(stream, "x", 1);
        const bool refused = errno == EBADF;
        told += ' ';
        told += std::to_string(written);
        told += refused ? " EBADF" : " other";
      }
      if (write(report, told.data(), told.size()) < 0) _exit(91);
      _exit(0);
    });
    std::string want = "1";
    for (int stream : c.Closed) want += stream == STDIN_FILENO ? "" : " -1 EBADF";
    EXPECT_EQ(want, result.Stdout);
    EXPECT_EQ("", ReadFileBytes(dir / "file"));
  }
}

// An input that cannot be read names the read and the system's reason.
TEST(StandardInput, AFailedReadNamesTheCall) {
  EXPECT_EQ("5 standard input: read: Is a directory",
            ReadInChild([] { dup2(open("/", O_RDONLY | O_DIRECTORY), STDIN_FILENO); }));
}

}  // namespace
}  // namespace kovra::test
