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
    DosHoldClosedInput();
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
              DosHoldClosedInput();
            }));
}

// An input that cannot be read names the read and the system's reason.
TEST(StandardInput, AFailedReadNamesTheCall) {
  EXPECT_EQ("5 standard input: read: Is a directory",
            ReadInChild([] { dup2(open("/", O_RDONLY | O_DIRECTORY), STDIN_FILENO); }));
}

}  // namespace
}  // namespace kovra::test
