#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "edit_fixture.h"
#include "platform/edit_file.h"
#include "platform/editor.h"
#include "support/run_binary.h"

namespace kovra::test {
namespace {

class Editor : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    ASSERT_EQ(DosOk, DosCreateEditFile("DELKAR.DIR", "old\r\n", &path));
  }

  // Runs the editor in a child with VISUAL and EDITOR as given (nullptr: not set) and PATH the
  // scratch directory's bin/ and the system's; the child ends with the editor's status, and writes
  // the command it ran to standard output.
  ChildResult Run(const char* visual, const char* editor) {
    return RunInChild("/", [&] {
      for (const auto& [name, value] : {std::pair{"VISUAL", visual}, std::pair{"EDITOR", editor}}) {
        if (value != nullptr) {
          setenv(name, value, 1);
        } else {
          unsetenv(name);
        }
      }
      setenv("PATH", (dir / "bin:/usr/bin:/bin").c_str(), 1);
      std::string command;
      const int status = DosRunEditor(&command);
      if (write(STDOUT_FILENO, command.data(), command.size()) < 0) _exit(91);
      _exit(status);
    });
  }

  std::string path;
};

// $VISUAL, else $EDITOR, else vi is the command, which the shell splits (so that it may carry
// options) and which gets the edit file as an argument of its own; its exit status is the answer,
// and an editor that a signal ends gives 128 and the signal's number.
TEST_F(Editor, RunsTheUsersChoiceOnTheEditFile) {
  WriteFileBytes(dir / "bin/vi", "#!/bin/sh\nprintf 'by vi' >\"$1\"\n");
  ASSERT_EQ(0, chmod((dir / "bin/vi").c_str(), 0755));
  const struct {
    const char* Visual;
    const char* Editor;
    const char* Ran;
    int Status;
    const char* Text;  // the edit file's after it
  } cases[] = {
      {"printf 'visual %s' x >", "printf editor >", "printf 'visual %s' x >", 0, "visual x"},
      {"", "printf editor >", "printf editor >", 0, "editor"},
      {nullptr, "printf editor >", "printf editor >", 0, "editor"},
      {nullptr, nullptr, "vi", 0, "by vi"},
      {"", "", "vi", 0, "by vi"},
      {"exit 3; :", nullptr, "exit 3; :", 3, "old\r\n"},
      {"kill -TERM $$; :", nullptr, "kill -TERM $$; :", 128 + SIGTERM, "old\r\n"},
      {"no-such-editor-here", nullptr, "no-such-editor-here", 127, "old\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ran);
    WriteFileBytes(path, "old\r\n");
    const ChildResult ran = Run(c.Visual, c.Editor);
    EXPECT_EQ(c.Status, ran.Status);
    EXPECT_EQ(c.Ran, ran.Stdout);
    EXPECT_EQ(c.Text, ReadFileBytes(path));
  }
}

// An interrupt or a quit typed while the editor runs reaches the editor alone, and the command's
// own handling of them is back once it has ended.
TEST_F(Editor, AnInterruptWhileTheEditorRunsIsTheEditorsAlone) {
  const ChildResult ran = RunInChild("/", [&] {
    setenv("VISUAL", "kill -INT $PPID; kill -QUIT $PPID; printf kept >", 1);
    std::string command;
    const int status = DosRunEditor(&command);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    _exit(status == 0 && now.sa_handler == SIG_DFL ? 0 : 1);
  });
  EXPECT_EQ(0, ran.Status);
  EXPECT_EQ("kept", ReadFileBytes(path));
}

}  // namespace
}  // namespace kovra::test
