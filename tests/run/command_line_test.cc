/*
 * Runs the program as a child process and checks its exit status, standard output and standard
 * error against tables of cases. The option and charset tests work on directories a run leaves
 * unchanged, so the expected text varies only with the arguments and the locale. The last test
 * instead provokes refusals with a missing directory, a plain file and a directory without
 * permissions. Expected output is built as code page 866 text with CRLF line ends, and the UTF-8
 * form is derived from it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/cp866.h"
#include "run/run_fixture.h"

namespace kovra::test {
namespace {

const std::string TryHelp = "Try 'kovra --help'.\n";
// Besides being the expected first line, this value is a marker: the case loop compares by prefix
// when a case's output equals it.
const std::string UsageStart = "Usage: kovra [OPTION]... DIRECTORY\r\n";

// A scratch directory holding up-to-date directories "work", "--help" and "-n": a run on one of
// them changes nothing, so any change to the tree is a fault.
struct UpToDateDirs {
  ScratchDir Dir;
  UpToDateDirs() {
    // Two of the names are spelled like options, so the cases can show that "--" or a leading "./"
    // turns such a word into a directory operand.
    for (const char* name : {"work", "--help", "-n"}) {
      WriteFileBytes(Dir / name + "/A.TXT", "a");
      // The catalog already lists the only other file with a blank mark, so a run finds nothing
      // missing and nothing new.
      WriteFileBytes(Dir / name + "/DELKAR.DIR", EntryLine("    ", "a.txt"));
    }
  }
};

// Opening echoes the argument as typed, so "./--help" and "--help" expect different text for the
// same directory.
std::string UpToDateRun(const std::string& argument) { return Opening(argument) + Lines({"Серьезных изменений нет"}); }

TEST(CommandLine, OptionsAreReadAnywhereAndAWrongOneStopsBeforeAnything) {
  UpToDateDirs dirs;
  // Taken once for the whole table: a case that changes the tree makes the cases after it fail as
  // well.
  const auto before = SnapshotTree(dirs.Dir.Path());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // a help text is compared by its first line
    std::string err;
  } const cases[] = {
      {{"--help"}, 0, UsageStart, ""},
      {{"-h"}, 0, UsageStart, ""},
      {{"--he"}, 0, UsageStart, ""},
      {{"-hV"}, 0, UsageStart, ""},
      {{"work", "--help"}, 0, UsageStart, ""},
      {{"-V"}, 0, "kovra ", ""},
      {{"work", "--version"}, 0, "kovra ", ""},
      {{"--x"}, 3, "", "kovra: unrecognized option '--x'\n" + TryHelp},
      {{"-q", "work"}, 3, "", "kovra: invalid option -- 'q'\n" + TryHelp},
      {{"work", "--dry-run"}, 0, UpToDateRun("work"), ""},
      {{"--dry", "work"}, 0, UpToDateRun("work"), ""},
      {{"-n", "--", "-n"}, 0, UpToDateRun("-n"), ""},
      {{"--help=1"}, 3, "", "kovra: option '--help' doesn't allow an argument\n" + TryHelp},
      {{"work", "--charset"}, 3, "", "kovra: option '--charset' requires an argument\n" + TryHelp},
      {{"--charset=koi8-r", "work"},
       3,
       "",
       "kovra: invalid argument 'koi8-r' for '--charset'\nValid arguments are:\n  - 'locale'\n  - 'utf-8'\n"
       "  - 'cp866'\n" +
           TryHelp},
      {{}, 3, Lines({"KOVRA версия 17.8м", "Аргумент не указан"}), "kovra: missing directory operand\n" + TryHelp},
      {{"--"}, 3, Lines({"KOVRA версия 17.8м", "Аргумент не указан"}), "kovra: missing directory operand\n" + TryHelp},
      {{"--", "--help"}, 0, UpToDateRun("--help"), ""},
      {{"./--help"}, 0, UpToDateRun("./--help"), ""},
      {{"--", "-n"}, 0, UpToDateRun("-n"), ""},
      {{"work", "--", "-x"},
       0,
       Lines({"KOVRA версия 17.8м", "Лишние аргументы отброшены", "Обновляю подкаталог \"work\"",
              "Серьезных изменений нет"}),
       ""},
      {{"work", "--charset=cp866"}, 0, UpToDateRun("work"), ""},
      {{"--wait=0", "work"}, 0, UpToDateRun("work"), ""},
      {{"work", "--wait", "forever"}, 0, UpToDateRun("work"), ""},
      {{"--wa=1", "-n", "work"}, 0, UpToDateRun("work"), ""},
      {{"--wait=-1", "work"},
       3,
       "",
       "kovra: invalid argument '-1' for '--wait'\nValid arguments are:\n  - a number of seconds, 0 for none\n"
       "  - 'forever'\n" +
           TryHelp},
      {{"work", "--wait"}, 3, "", "kovra: option '--wait' requires an argument\n" + TryHelp},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const ChildResult result = RunKovra(c.args, dirs.Dir.Path());
    EXPECT_EQ(c.status, result.Status);
    // Help and version output is matched by its start only, so the rest of either text can change
    // freely. An empty expectation takes the exact branch, which proves that a refused option
    // prints nothing on standard output.
    if (c.out == UsageStart || c.out == "kovra ") {
      EXPECT_TRUE(result.Stdout.starts_with(c.out)) << result.Stdout;
    } else {
      EXPECT_EQ(c.out, result.Stdout);
    }
    EXPECT_EQ(c.err, result.Stderr);
    EXPECT_EQ(before, SnapshotTree(dirs.Dir.Path()));
  }
}

// The same run in each form, on a pipe and on a terminal: the locale or --charset chooses, never the
// kind of output.
TEST(CommandLine, TheOutputIsInTheLocalesCharsetOnAPipeAndOnATerminal) {
  UpToDateDirs dirs;
  const std::string work = dirs.Dir / "work";
  const std::string cp866 = UpToDateRun(work);
  std::string utf8 = Utf8FromCp866(cp866);
  // Drops the CR of each CRLF. After the erase, the position holds the LF, so the search resumes
  // there: "a\r\nb" is found at 1, becomes "a\nb", and the next search starts at 1.
  for (std::size_t at = utf8.find("\r\n"); at != std::string::npos; at = utf8.find("\r\n", at)) utf8.erase(at, 1);
  using Vars = std::vector<std::pair<const char*, const char*>>;
  // A null charset means the option is left out and the locale alone decides. LC_ALL set to C
  // outweighs a UTF-8 LANG, hence the code page 866 result in that case.
  struct Case {
    Vars locale;
    const char* charset;
    std::string out;
  } const cases[] = {
      {{}, nullptr, cp866},
      {{{"LANG", "C.UTF-8"}}, nullptr, utf8},
      {{{"LC_CTYPE", "ru_RU.UTF-8"}}, "--charset=locale", utf8},
      {{{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, nullptr, cp866},
      {{{"LANG", "C.UTF-8"}}, "--charset=cp866", cp866},
      {{{"LC_ALL", "C"}}, "--charset=utf-8", utf8},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {work};
    if (c.charset != nullptr) args.push_back(c.charset);
    // The child is started through env, so the variables reach it without changing the test's own
    // environment.
    std::vector<std::string> env = {"env"};
    std::string shown;
    for (const auto& [name, value] : c.locale) {
      env.push_back(std::string(name) + "=" + value);
      shown += env.back() + " ";
    }
    SCOPED_TRACE(shown + (c.charset != nullptr ? c.charset : ""));
    const ChildResult piped = RunKovra(args, "/", env);
    EXPECT_EQ(c.out, piped.Stdout);
    EXPECT_EQ("", piped.Stderr);
    EXPECT_EQ(0, piped.Status);
    EXPECT_EQ(c.out, ShownOnTerminal(c.locale, [&] {
      // With a null charset the argument list already ends there, and the final null is not read.
      execl(KOVRA_BINARY, "kovra", work.c_str(), c.charset, static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit skips the exit handlers and does not flush stdio
      // buffers.
      _exit(127);
    }));
  }
}

// Statuses 2 and 3 say why on standard error, naming the directory as it was given; standard
// output keeps the program's own line.
TEST(CommandLine, AStopWithStatus3SaysWhyOnStandardError) {
  ScratchDir dir;
  WriteFileBytes(dir / "A.TXT", "a");
  WriteFileBytes(dir / "closed/DELKAR.DIR", "");
  // Lets another user pass through the scratch directory, so that the refusal comes from "closed"
  // itself.
  ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
  ASSERT_EQ(0, chmod((dir / "closed").c_str(), 0));
  struct Case {
    std::string argument;
    bool as_user;  // root enters any directory
    std::string err;
  } const cases[] = {
      {"NOWHERE", false, "kovra: NOWHERE: No such file or directory\n"},
      {"C:\\NOWHERE", false, "kovra: C:\\NOWHERE: No such file or directory\n"},
      {"A.TXT", false, "kovra: A.TXT: Not a directory\n"},
      {"A.TXT/x", false, "kovra: A.TXT/x: Not a directory\n"},
      {"closed", true, "kovra: closed: Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    std::vector<std::string> wrapper;
    if (c.as_user) {
      std::string skip;
      wrapper = AsOrdinaryUser({}, &skip);
      // Skips this one case and says why, while the rest of the table still runs.
      if (!skip.empty()) {
        std::printf("skipped %s: %s\n", c.argument.c_str(), skip.c_str());
        continue;
      }
    }
    const ChildResult result = RunKovra({c.argument}, dir.Path(), wrapper);
    // Standard output is the same for every cause; only standard error tells them apart.
    EXPECT_EQ(Lines({"KOVRA версия 17.8м", "Аргумент - не подкаталог"}), result.Stdout);
    EXPECT_EQ(c.err, result.Stderr);
    EXPECT_EQ(3, result.Status);
  }
  // Access is restored so the catalog inside can be read and shown to be still empty.
  ASSERT_EQ(0, chmod((dir / "closed").c_str(), 0755));
  EXPECT_EQ("", ReadFileBytes(dir / "closed/DELKAR.DIR"));
}

}  // namespace
}  // namespace kovra::test
