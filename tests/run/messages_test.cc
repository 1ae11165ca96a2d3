// kovra's words on standard error in the user's language: a stop of the program's own in Russian,
// chosen as any GNU program chooses, and in English in the C locale; standard output the same bytes
// in either.
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "run/run_fixture.h"
#include "support/russian_locale.h"

namespace kovra::test {
namespace {

struct MessagesTest : ::testing::Test {
  void SetUp() override {
    LocalePath = RussianLocalePath(&Skip);
    if (LocalePath.empty()) GTEST_SKIP() << Skip;
  }
  std::vector<std::string> Environment(const std::vector<std::string>& variables, bool catalogs = true) const {
    return WithLocale(LocalePath, variables, catalogs);
  }
  std::string LocalePath, Skip;
};

TEST_F(MessagesTest, AStopOfKovrasOwnSpeaksTheLanguageTheLocaleChooses) {
  const std::string russian = "kovra: не задан каталог\nПопробуйте 'kovra --help'.\n";
  const std::string english = "kovra: missing directory operand\nTry 'kovra --help'.\n";
  struct Case {
    std::vector<std::string> variables;
    std::vector<std::string> args;
    std::string err;
  } const cases[] = {
      {{"LC_ALL=ru_RU.UTF-8"}, {}, russian},
      {{"LC_ALL=ru_RU.UTF-8", "LANGUAGE="}, {}, russian},
      {{"LANG=ru_RU.UTF-8"}, {}, russian},
      {{"LANG=C", "LC_MESSAGES=ru_RU.UTF-8", "LC_CTYPE=C.UTF-8"}, {}, russian},
      {{"LC_ALL=C"}, {}, english},
      // LANGUAGE counts only where the messages' locale is not C, as for every GNU program.
      {{"LC_ALL=C", "LANGUAGE=ru"}, {}, english},
      {{"LANG=ru_RU.UTF-8", "LC_MESSAGES=C"}, {}, english},
      // Standard error goes out in the character set of standard output, code page 866 here.
      {{"LANG=ru_RU.UTF-8"}, {"--charset=cp866"}, Cp866FromUtf8("kovra: не задан каталог") + "\n" +
                                                       Cp866FromUtf8("Попробуйте 'kovra --help'.") + "\n"},
      {{"LC_ALL=ru_RU.UTF-8"}, {"--color=often"}, "kovra: неверный аргумент 'often' для '--color'\n"
                                                    "Допустимые аргументы:\n  - 'auto'\n  - 'always'\n  - 'never'\n"
                                                    "Попробуйте 'kovra --help'.\n"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variables.back());
    const ChildResult told = RunKovra(c.args, dir.Path(), Environment(c.variables));
    EXPECT_EQ(3, told.Status);
    EXPECT_EQ(c.err, told.Stderr);
    // The report is the program's own text: the catalogs change no byte of it.
    const ChildResult plain = RunKovra(c.args, dir.Path(), Environment(c.variables, false));
    EXPECT_EQ(plain.Stdout, told.Stdout);
    EXPECT_EQ(plain.Status, told.Status);
  }
}

TEST_F(MessagesTest, AStopNamingAFileKeepsTheFileAndTranslatesTheWords) {
  ScratchDir dir;
  WriteFileBytes(dir / "empty/A.TXT", "a");
  const ChildResult ru = RunKovra({"--show", "empty"}, dir.Path(), Environment({"LC_ALL=ru_RU.UTF-8"}));
  EXPECT_EQ(2, ru.Status);
  EXPECT_EQ("kovra: empty: здесь нет файла каталога (DELKAR.DIR или ZEL.DIR)\n", ru.Stderr);
  const ChildResult c = RunKovra({"--show", "empty"}, dir.Path(), Environment({"LC_ALL=C"}));
  EXPECT_EQ("kovra: empty: no catalog file here (DELKAR.DIR or ZEL.DIR)\n", c.Stderr);
  EXPECT_EQ(RunKovra({"--show", "empty"}, dir.Path(), Environment({"LC_ALL=ru_RU.UTF-8"}, false)).Stdout, ru.Stdout);
}

}  // namespace
}  // namespace kovra::test
