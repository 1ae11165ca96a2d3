#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_dirs.h"
#include "platform/dos_errors.h"
#include "platform/dos_process.h"
#include "platform/fault_plan.h"
#include "run/command_run.h"
#include "run/run_fixture.h"
#include "run/run_state.h"

namespace kovra::test {
namespace {

void MakeFiles(const ScratchDir& dir, int count) {
  // Built by append: a literal + a temporary string trips a false -Wrestrict of GCC 12 at -O3.
  for (int i = 1; i <= count; ++i) WriteFileBytes(dir / std::string("F").append(std::to_string(i)), "");
}

TEST(CommandRun, WithoutAnArgumentStopsBeforeTouchingAnything) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {""}}) {
    ScratchDir dir;
    ChildResult result = RunKovra(args, dir.Path());
    EXPECT_EQ(Lines({"KOVRA версия 17.8м", "Аргумент не указан"}), result.Stdout);
    EXPECT_EQ(3, result.Status);
    EXPECT_TRUE(SnapshotTree(dir.Path()).empty());
  }
}

TEST(CommandRun, ExtraArgumentsAreDroppedAfterAWarning) {
  ScratchDir dir;
  WriteFileBytes(dir / "A.TXT", "");
  ChildResult result = RunKovra({dir.Path(), "ignored", "also"}, "/", FixedDate);
  EXPECT_EQ(Lines({"KOVRA версия 17.8м", "Лишние аргументы отброшены",
                   "Обновляю подкаталог \"" + dir.Path() + "\"", "Новых файлов - 1"}),
            result.Stdout);
  EXPECT_EQ(1, result.Status);
  // The catalog created in this run receives the section from its first byte.
  EXPECT_EQ(FixedHeaderLine() + EntryLine("    ", "a.txt"), ReadFileBytes(dir / "ZEL.DIR"));
}

// The argument is a host path: on a pipe it goes out in code page 866 like the rest of the line,
// with "?" for what code page 866 lacks and for control bytes.
TEST(CommandRun, TheEchoedArgumentIsInCodePage866OnAPipe) {
  ScratchDir dir;
  const std::string music = "\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0";  // Музыка
  const std::string odd = "caf\xC3\xA9\x1B[2J";
  WriteFileBytes(dir / music + "/DELKAR.DIR", "");
  WriteFileBytes(dir / odd + "/DELKAR.DIR", "");
  EXPECT_EQ(Opening(dir.Path() + "/Музыка") + Lines({"Серьезных изменений нет"}),
            RunKovra({dir / music}, "/").Stdout);
  EXPECT_EQ(Opening(dir.Path() + "/caf??[2J") + Lines({"Серьезных изменений нет"}), RunKovra({dir / odd}, "/").Stdout);
}

// On a terminal that takes UTF-8 the argument goes out as typed, among the other texts shown as
// UTF-8; LANG says so even where that locale is not installed (here only C.UTF-8 is).
TEST(CommandRun, TheEchoedArgumentIsAsTypedOnAUtf8Terminal) {
  ScratchDir dir;
  const std::string music = dir / "\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0";  // Музыка
  WriteFileBytes(music + "/DELKAR.DIR", "");
  const std::string shown = ShownOnTerminal({{"LANG", "ru_RU.UTF-8"}}, [&] {
    ResetRun();
    RunCommandOn(music);
  });
  EXPECT_EQ("KOVRA версия 17.8м\nОбновляю подкаталог \"" + music + "\"\nСерьезных изменений нет\n", shown);
}

TEST(CommandRun, UsesTheWholeArgumentHoweverLong) {
  ScratchDir dir;
  std::string first_67;
  for (int level = 0; level < 7; ++level) first_67 += "AAAAAAAA\\";
  first_67 += "BBBB";
  ASSERT_EQ(67u, first_67.size());
  std::string host = dir.Path() + "/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/BBBB";
  WriteFileBytes(host + "/BBBBCCCCCCCCCCC/X/Y", "");

  // The first 67 bytes name BBBB; the whole argument names a directory that does not exist.
  const std::string argument = first_67 + "CCCCCCCCCCC\\X";
  ASSERT_EQ(80u, argument.size());
  ChildResult result = RunKovra({argument}, dir.Path());
  EXPECT_EQ(Lines({"KOVRA версия 17.8м", "Аргумент - не подкаталог"}), result.Stdout);
  EXPECT_EQ(3, result.Status);
  EXPECT_FALSE(PathPresent(host + "/ZEL.DIR"));
  EXPECT_FALSE(PathPresent(host + "/BBBBCCCCCCCCCCC/X/ZEL.DIR"));

  // Once it exists, it is the directory updated, and the echo shows all of the argument.
  const std::string named = dir.Path() + "/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/BBBBCCCCCCCCCCC/X";
  WriteFileBytes(named + "/Z", "");
  result = RunKovra({argument}, dir.Path());
  EXPECT_EQ(Opening(argument) + Lines({"Новых файлов - 1"}), result.Stdout);
  EXPECT_EQ(1, result.Status);
  EXPECT_TRUE(PathPresent(named + "/ZEL.DIR"));
  EXPECT_FALSE(PathPresent(host + "/ZEL.DIR"));
}

TEST(CommandRun, AHostPathWhoseFirst67BytesNameAnotherDirectoryIsTakenWhole) {
  ScratchDir dir;
  std::string parent = dir.Path();
  while (parent.size() < 60) parent += "/deeper";
  const std::string cut = parent.substr(0, 67 - std::string("/photos").size()) ;
  WriteFileBytes(cut + "/photos/old.jpg", "old");
  WriteFileBytes(cut + "/photos2024/new.jpg", "new");
  const std::string argument = cut + "/photos2024";
  ASSERT_GT(argument.size(), 67u);
  ASSERT_EQ(cut + "/photos", argument.substr(0, 67));

  ChildResult result = RunOn(argument);
  EXPECT_EQ(Opening(argument) + Lines({"Новых файлов - 1"}), result.Stdout);
  EXPECT_EQ(1, result.Status);
  EXPECT_EQ((std::map<std::string, std::string>{{"old.jpg", "old"}}), SnapshotTree(cut + "/photos"));
  EXPECT_EQ(FixedHeaderLine() + EntryLine("    ", "new.jpg"), ReadFileBytes(cut + "/photos2024/ZEL.DIR"));
}

TEST(CommandRun, AnArgumentThatIsNoDirectoryStopsWithStatus3) {
  ScratchDir dir;
  WriteFileBytes(dir / "A.TXT", "text");
  for (std::string argument : {"A.TXT", "NOWHERE", "NOWHERE\\DEEPER", "D:\\", "D:", "1:"}) {
    SCOPED_TRACE(argument);
    ChildResult result = RunKovra({argument}, dir.Path());
    EXPECT_EQ(Lines({"KOVRA версия 17.8м", "Аргумент - не подкаталог"}), result.Stdout);
    EXPECT_EQ(3, result.Status);
    EXPECT_EQ((std::map<std::string, std::string>{{"A.TXT", "text"}}), SnapshotTree(dir.Path()));
  }
}

TEST(CommandRun, ADriveLetterIsMadeCurrentFirst) {
  ScratchDir dir;
  std::string dos_path = "C:" + dir.Path();
  for (char& c : dos_path) c = c == '/' ? '\\' : c;
  std::string lower_drive = dos_path;
  lower_drive[0] = 'c';
  struct Case {
    std::string argument, cwd;
  } const cases[] = {
      {"C:", dir.Path()},         // the drive only: its own current directory is worked on
      {"c:", dir.Path()},
      {dos_path, "/"},
      {lower_drive, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    RemoveTree(dir / "ZEL.DIR");
    ChildResult result = RunKovra({c.argument}, c.cwd);
    EXPECT_EQ(Opening(c.argument) + Lines({"Серьезных изменений нет"}), result.Stdout);
    EXPECT_EQ(0, result.Status);
    EXPECT_EQ("", ReadFileBytes(dir / "ZEL.DIR"));
  }
}

TEST(CommandRun, WithoutCatalogsAnEmptyZelDirIsCreatedAndLeftEmpty) {
  ScratchDir dir;
  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Серьезных изменений нет"}), result.Stdout);
  EXPECT_EQ(0, result.Status);
  EXPECT_EQ((std::map<std::string, std::string>{{"ZEL.DIR", ""}}), SnapshotTree(dir.Path()));
}

TEST(CommandRun, DelkarDirIsTheTopCatalogAndZelDirANewCatalog) {
  ScratchDir dir;
  const std::string top = Cp866("Мой каталог") + CRLF;
  WriteFileBytes(dir / "DELKAR.DIR", top);
  WriteFileBytes(dir / "ZEL.DIR", "");
  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Новых каталогов ZEL - 1"}), result.Stdout);
  EXPECT_EQ(1, result.Status);
  EXPECT_EQ(top + FixedHeaderLine() + EntryLine("    ", "zel.dir"), ReadFileBytes(dir / "DELKAR.DIR"));
  EXPECT_EQ("", ReadFileBytes(dir / "ZEL.DIR"));
}

TEST(CommandRun, ReportsEveryNonZeroCounterInItsOrder) {
  ScratchDir dir;
  // One line names the top catalog itself (a link up), one an entry that is gone (missing), one
  // marked missing an entry that is there (found); and one of each kind of new entry.
  std::string line_up = std::string(63, ' ') + "\xB3    \xB3" + "delkar.dir";
  std::string line_gone = std::string(63, ' ') + "\xB3    \xB3" + "gone.txt";
  std::string line_back = std::string(63, ' ') + "\xB3 -- \xB3" + "back.txt";
  WriteFileBytes(dir / "DELKAR.DIR", line_up + CRLF + line_gone + CRLF + line_back + CRLF);
  WriteFileBytes(dir / "BACK.TXT", "");
  WriteFileBytes(dir / "OTHER.DIR", "");
  WriteFileBytes(dir / "SUB/X", "");
  WriteFileBytes(dir / "NEW.TXT", "");
  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Ссылок наверх - 1", "Пропавших файлов - 1", "Найденных файлов - 1",
                                         "Новых каталогов DOS - 1", "Новых каталогов ZEL - 1",
                                         "Новых файлов - 1"}),
            result.Stdout);
  EXPECT_EQ(1, result.Status);
}

TEST(CommandRun, ADirectoryOfExactly4000EntriesIsReadInFull) {
  ScratchDir dir;
  WriteFileBytes(dir / "DELKAR.DIR", "");
  MakeFiles(dir, 3999);
  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Новых файлов - 3999"}), result.Stdout);
  EXPECT_EQ(1, result.Status);
  std::string top = ReadFileBytes(dir / "DELKAR.DIR");
  EXPECT_EQ(0u, top.find(FixedHeaderLine()));
  std::size_t lines = 0;
  for (std::size_t at = top.find(CRLF); at != std::string::npos; at = top.find(CRLF, at + 2)) ++lines;
  EXPECT_EQ(4000u, lines);
}

TEST(CommandRun, OneEntryMoreThan4000StopsWithStatus2) {
  ScratchDir dir;
  MakeFiles(dir, 4000);  // the ZEL.DIR the run creates is the 4001st entry
  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Более 4000 файлов в подкаталоге"}), result.Stdout);
  EXPECT_EQ("kovra: " + dir.Path() + ": more than 4000 entries\n", result.Stderr);
  EXPECT_EQ(2, result.Status);
  EXPECT_EQ("", ReadFileBytes(dir / "ZEL.DIR"));
}

TEST(CommandRun, AnEntryRecordThatCannotBeAllocatedStopsWithStatus2) {
  ScratchDir dir;
  WriteFileBytes(dir / "DELKAR.DIR", "keep\r\n");
  MakeFiles(dir, 300);
  ChildResult result =
      RunInProcess(dir.Path(), [] { PlanAllocationFailure(AllocKind::EntryRecord, 251); });
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Не хватает памяти - считано 250 файлов"}), result.Stdout);
  EXPECT_EQ("kovra: " + dir.Path() + ": out of memory after 250 entries\n", result.Stderr);
  EXPECT_EQ(2, result.Status);
  EXPECT_EQ("keep\r\n", ReadFileBytes(dir / "DELKAR.DIR"));
}

TEST(CommandRun, AListingCutShortByAFaultStopsBeforeAnyCatalogIsRead) {
  // A listing that ended early would make the entries behind the cut look gone and mark their lines.
  ScratchDir dir;
  const std::string catalog = EntryLine("    ", "a.txt") + EntryLine("    ", "b.txt");
  WriteFileBytes(dir / "DELKAR.DIR", catalog);
  WriteFileBytes(dir / "A.TXT", "");
  WriteFileBytes(dir / "B.TXT", "");
  ChildResult result = RunInProcess(dir.Path(), [] { PlanFault(DosCall::Search, 3, EIO); });
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Runtime error 100"}), result.Stdout);
  EXPECT_EQ(100, result.Status);
  EXPECT_EQ(catalog, ReadFileBytes(dir / "DELKAR.DIR"));
}

TEST(CommandRun, AZelDirThatCannotBeReadIsNeverEmptied) {
  // Each open of the run is refused in turn, that of ZEL.DIR among them: the run may stop, but the
  // user's ZEL.DIR keeps its bytes rather than being created anew.
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    ScratchDir dir;
    WriteFileBytes(dir / "ZEL.DIR", "the user's catalog\r\n");
    ChildResult result = RunInProcess(dir.Path(), [nth] { PlanFault(DosCall::Open, nth, EACCES); });
    if (result.Status != 0) {  // the refused open was one the run needs
      EXPECT_EQ(5, result.Status);
      EXPECT_TRUE(result.Stdout.ends_with(std::string("Runtime error 5") + CRLF)) << result.Stdout;
    }
    EXPECT_EQ((std::map<std::string, std::string>{{"ZEL.DIR", "the user's catalog\r\n"}}),
              SnapshotTree(dir.Path()));
  }
}

}  // namespace
}  // namespace kovra::test
