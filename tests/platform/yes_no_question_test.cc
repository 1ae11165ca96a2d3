#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/yes_no_question.h"
#include "support/run_binary.h"

namespace kovra::test {
namespace {

// The question is asked on standard error until the answer read from standard input is y or n; the
// end of the input is a no, and ends the question's line.
TEST(YesNoQuestion, AsksUntilTheAnswerIsYesOrNo) {
  const std::string q = "Replace it? [y/n] ";
  const struct {
    std::string Typed;
    int Answer;  // 1 for yes, 0 for no
    std::string Asked;
  } cases[] = {
      {"y\n", 1, q},
      {"Y\n", 1, q},
      {"yes\nn\n", 1, q},
      {"n\n", 0, q},
      {"N\n", 0, q},
      {"no\ny\n", 0, q},
      {"y", 1, q},  // the last line need not end
      {"maybe\n\nyes\n", 1, q + q + q},
      {"", 0, q + "\n"},
      {"perhaps", 0, q + q + "\n"},
  };
  for (const auto& c : cases) {
    const ChildResult asked = RunInChild("/", [&] {
      int typed[2];
      if (pipe(typed) != 0) _exit(90);
      if (write(typed[1], c.Typed.data(), c.Typed.size()) < 0) _exit(91);
      close(typed[1]);
      dup2(typed[0], STDIN_FILENO);
      _exit(DosAskYesNo(q) ? 1 : 0);
    });
    EXPECT_EQ(c.Answer, asked.Status) << c.Typed;
    EXPECT_EQ(c.Asked, asked.Stderr) << c.Typed;
  }
}

}  // namespace
}  // namespace kovra::test
