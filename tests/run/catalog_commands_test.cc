// --show, --edit, --export and --import on the built binary: scripted editors stand in for a person,
// a pseudo-terminal for the screen.
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_process.h"
#include "platform/fault_plan.h"
#include "run/catalog_commands.h"
#include "run/run_fixture.h"
#include "run/usage.h"
#include "support/run_binary.h"

namespace kovra::test {
namespace {

// A catalog with a coloured description, a line of free text and the bytes a careless conversion
// loses: a redundant code, a bare LF, a CR without LF, and a 0x1A with bytes behind it.
std::string Described(std::string_view description) {
  // Code page 866 gives each character one byte, so line.size() counts screen columns, which the
  // UTF-8 source text would not: "Отчёт за" is 8 bytes here and 15 there. The 8 take 55 blanks to
  // fill columns 1-63, which puts the bars in columns 64 and 69. A description longer than 63
  // would make the unsigned count wrap.
  const std::string line = Cp866(description);
  return line + std::string(63 - line.size(), ' ') + "\xB3    \xB3report.txt" + CRLF;
}
// The visible description is 11 columns (5 + 1 + 4 + 1), hence 63 - 11 blanks; the two-byte colour
// codes take no column. The second 02 80 changes nothing on the screen, yet must survive a round
// trip. "\x1A" stands apart from "behind" because b and e are hex digits and would be read as part
// of the escape.
const std::string HardBytes = "\x02\x0E" + Cp866("Архив") + "\x02\x80 " + Cp866("года") + "\x02\x80 " +
                              std::string(63 - 11, ' ') + "\xB3    \xB3report.txt" + CRLF + "free\ntext\rCR" +
                              CRLF + "\x1A" + "behind\x02";

// The inode tells what a comparison of bytes cannot: a catalog replaced by a new file with the
// same content has another number. A write in place would keep it.
struct Stat {
  ino_t Inode = 0;
  mode_t Mode = 0;
};
Stat StatOf(const std::string& path) {
  // The word struct is needed, as the function stat hides the type of the same name. The braces
  // zero the result, so a failed call, which only marks the test as failed, returns zeros rather
  // than garbage.
  struct stat st {};
  EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so
  // modes compare as chmod takes them.
  return {st.st_ino, st.st_mode & 07777};
}

// A directory with one catalog, a private $TMPDIR, and a place for editor scripts outside both.
struct EditScene {
  // Three separate directories, so that an editor script or a text to import is never counted
  // among what a command left in Work or Tmp. They stand before Catalog, whose initializer uses
  // Work.
  ScratchDir Work, Tmp, Tools;
  std::string Catalog = Work / "DELKAR.DIR";
  explicit EditScene(const std::string& bytes) {
    // The file that the catalog line describes. With the catalog it makes the two entries
    // WorkHoldsOnlyItsFiles counts.
    WriteFileBytes(Work / "report.txt", "r");
    WriteFileBytes(Catalog, bytes);
    // An unusual mode: under the common umask 022 a newly made file would get 0644, so a
    // replacement that forgot to carry the mode over shows.
    chmod(Catalog.c_str(), 0640);
  }
  // An editor: a shell script whose body gets the text file as $1.
  std::string Editor(const std::string& body) {
    // The counter gives each script a name of its own (editor1, editor2), so one scene can serve
    // several editors without overwriting a script.
    const std::string path = Tools / ("editor" + std::to_string(++editors_));
    WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  ChildResult Edit(const std::string& editor) {
    // VISUAL is taken out of the environment, as programs commonly prefer it to EDITOR and the
    // tester's own editor would then open. TMPDIR leads the edit's text into the scene, where
    // LeftInTmp can look.
    return RunKovra({"--edit", Work.Path()}, "/", {"env", "-u", "VISUAL", "EDITOR=" + editor, "TMPDIR=" + Tmp.Path()});
  }
  // Whatever was left in $TMPDIR, a directory only where it holds nothing (a kept text is one entry,
  // the file in the edit's directory), and whether the work directory holds only what it held.
  std::map<std::string, std::string> LeftInTmp() const {
    std::map<std::string, std::string> left = SnapshotTree(Tmp.Path());
    // The map is sorted, so a directory's first entry comes after the directory itself: for "d"
    // and "d/text", upper_bound("d") is "d/text", and "d" is dropped. Going forward, a parent is
    // judged while its children are still in the map. An empty directory stays and so counts as
    // something left behind.
    std::erase_if(left, [&](const auto& entry) {
      const auto next = left.upper_bound(entry.first);
      return entry.second == "<dir>" && next != left.end() && next->first.starts_with(entry.first + "/");
    });
    return left;
  }
  // Only the number is checked: the catalog and report.txt. A temporary copy or a backup left
  // beside them makes it three.
  bool WorkHoldsOnlyItsFiles() const { return SnapshotTree(Work.Path()).size() == 2; }

 private:
  int editors_ = 0;
};

// With standard input fed from file.
ChildResult RunFed(const std::vector<std::string>& args, const std::string& file) {
  // The word after the script becomes $0, here the file to read, and the words of kovra's command
  // line become "$@". With exec the shell gives way to kovra, so the status is kovra's own.
  return RunKovra(args, "/", {"sh", "-c", "exec \"$@\" <\"$0\"", file});
}

TEST(CatalogCommands, ExportImportRoundTripIsExactAndAnUnchangedTextWritesNothing) {
  EditScene scene(HardBytes);
  const ChildResult exported = RunKovra({"--export", scene.Catalog}, "/");
  ASSERT_EQ(0, exported.Status) << exported.Stderr;
  // The prefix is measured in UTF-8 bytes. The blank after the first {plain} is at offset 25, so a
  // search from 30 passes it and finds the one after the second {plain}, at 41; 42 bytes are
  // compared. Both {plain} must be there, the redundant one too.
  EXPECT_EQ("{yellow}Архив{plain} года{plain} ", exported.Stdout.substr(0, exported.Stdout.find(' ', 30) + 1));
  // Each odd byte has a visible form: the bare LF stays inside its line as {^J}, a line ended by a
  // CR alone shows {^M} before the line feed, and the missing last line end is spelled out.
  // Without these marks an import could not restore the bytes.
  EXPECT_NE(std::string::npos, exported.Stdout.find("free{^J}text{^M}\nCR\n{^Z}behind{^B}{no line end}\n"));

  const Stat before = StatOf(scene.Catalog);
  WriteFileBytes(scene.Tools / "same.txt", exported.Stdout);
  // The operand here is the directory and in the second import the catalog file itself, so both
  // ways of naming the catalog are used.
  const ChildResult same = RunFed({"--import", scene.Work.Path()}, scene.Tools / "same.txt");
  EXPECT_EQ(0, same.Status) << same.Stderr;
  EXPECT_EQ(HardBytes, ReadFileBytes(scene.Catalog));
  EXPECT_EQ(before.Inode, StatOf(scene.Catalog).Inode) << "an unchanged text must not rewrite the catalog";

  std::string edited = exported.Stdout;
  // No {plain} follows the new colour, so the expected bytes hold an opening code and no closing
  // one. The rest of the text is left as exported, so every other byte must come back unchanged.
  edited.replace(edited.find("free"), 4, "{white on red}своб");
  WriteFileBytes(scene.Tools / "edited.txt", edited);
  const ChildResult changed = RunFed({"--import", scene.Catalog}, scene.Tools / "edited.txt");
  EXPECT_EQ(0, changed.Status) << changed.Stderr;
  std::string expected = HardBytes;
  expected.replace(expected.find("free"), 4, "\x02\x4F" + Cp866("своб"));
  EXPECT_EQ(expected, ReadFileBytes(scene.Catalog));
  // The inode is not compared this time: a changed catalog may be a new file, but it must have the
  // old mode.
  EXPECT_EQ(before.Mode, StatOf(scene.Catalog).Mode);
  EXPECT_TRUE(scene.WorkHoldsOnlyItsFiles());
}

TEST(CatalogCommands, ImportOfTextThatCp866LacksWritesNothing) {
  EditScene scene(HardBytes);
  WriteFileBytes(scene.Tools / "bad.txt", "Первая\nВторая — строка\n");
  const ChildResult bad = RunFed({"--import", scene.Work.Path()}, scene.Tools / "bad.txt");
  EXPECT_EQ(13, bad.Status);
  // The position counts characters, not bytes: "Вторая" is 6, the blank 7, the dash 8, while in
  // UTF-8 bytes it would be 14. The lone "-" is the name given to standard input. The good first
  // line must not be written either.
  EXPECT_NE(std::string::npos, bad.Stderr.find("kovra: -:2:8: the character U+2014 (—) has no code page 866 form\n"))
      << bad.Stderr;
  EXPECT_EQ(HardBytes, ReadFileBytes(scene.Catalog));
  EXPECT_TRUE(scene.WorkHoldsOnlyItsFiles());
}

TEST(CatalogCommands, EditThatChangesNothingOrFailsWritesNothingAndLeavesNothing) {
  EditScene scene(HardBytes);
  const Stat before = StatOf(scene.Catalog);
  struct Case {
    std::string Body;
    int Status;
  } const cases[] = {
      {"true", 0},
      {"sed -i 's/x/x/' \"$1\"", 0},  // the file replaced by one of the same text
      {"exit 1", 31},
      {"sed -i 's/free/FREE/' \"$1\"; exit 2", 31},  // a failed editor's text is kept, never used
  };
  // One scene serves all the cases, because none may change the catalog. The order matters: the
  // last case leaves its text in Tmp, and any case after it would find the directory not empty.
  for (const Case& c : cases) {
    const ChildResult edit = scene.Edit(scene.Editor(c.Body));
    EXPECT_EQ(c.Status, edit.Status) << c.Body << ": " << edit.Stderr;
    EXPECT_EQ(HardBytes, ReadFileBytes(scene.Catalog)) << c.Body;
    EXPECT_EQ(before.Inode, StatOf(scene.Catalog).Inode) << c.Body;
    EXPECT_TRUE(scene.WorkHoldsOnlyItsFiles()) << c.Body;
    const auto left = scene.LeftInTmp();
    // Only the body that puts FREE into the text and then fails has something worth keeping; the
    // others leave the text as it was, so nothing may remain.
    if (c.Body.find("FREE") == std::string::npos) {
      EXPECT_TRUE(left.empty()) << c.Body;
    } else {
      // An assertion that stops the test, as the next lines read the first entry of left and there
      // must be one.
      ASSERT_EQ(1u, left.size());
      EXPECT_NE(std::string::npos, left.begin()->second.find("FREE"));
      EXPECT_NE(std::string::npos, edit.Stderr.find(scene.Tmp / left.begin()->first)) << edit.Stderr;
    }
  }
}

// Where a directory has no catalog, an import or an edit starts the one a run would make: ZEL.DIR,
// made as the run makes it and then given the text; a text that writes nothing makes nothing.
TEST(CatalogCommands, AnImportOrEditWhereNoCatalogIsStartsTheOneARunWouldMake) {
  // The tools and the edit's temporary files live outside the work directory, whose full list of
  // names is compared below.
  ScratchDir tools, tmp;
  WriteFileBytes(tools / "text.txt", "Отчёт\nfree text\n");
  WriteFileBytes(tools / "blank.txt", " \n\n");
  // The doubled backslashes leave \n for the shell's printf to turn into line ends. The script
  // writes the whole text itself, whatever it was given, so it matches text.txt and the edit and
  // the import can share one expected result.
  WriteFileBytes(tools / "editor", "#!/bin/sh\nprintf 'Отчёт\\nfree text\\n' >\"$1\"\n");
  WriteFileBytes(tools / "viewer", "#!/bin/sh\ntrue\n");
  chmod((tools / "editor").c_str(), 0755);
  chmod((tools / "viewer").c_str(), 0755);
  const std::string text = Cp866("Отчёт") + CRLF + "free text" + CRLF;
  const auto editing = [&](const std::string& editor) {
    return std::vector<std::string>{"env", "-u", "VISUAL", "EDITOR=" + (tools / editor), "TMPDIR=" + tmp.Path()};
  };
  // The mode a run gives the ZEL.DIR it makes, under the same umask.
  ScratchDir by_run;
  // The mode is taken from a real run instead of being written out as a number, so the test holds
  // under whatever umask it is started with.
  WriteFileBytes(by_run / "report.txt", "r");
  ASSERT_EQ(1, RunKovra({by_run.Path()}, "/").Status);
  const mode_t run_mode = StatOf(by_run / "ZEL.DIR").Mode;
  struct Case {
    const char* What;
    std::vector<std::string> Wrapper;  // what runs kovra, its standard input included
    const char* Command;
    int Status;
    std::string Made;  // ZEL.DIR afterwards; "-": none
    bool Told;         // stderr tells of the new catalog
  } const cases[] = {
      {"an import", {"sh", "-c", "exec \"$@\" <\"$0\"", tools / "text.txt"}, "--import", 0, text, true},
      {"an edit", editing("editor"), "--edit", 0, text, true},
      {"an import of nothing", {"sh", "-c", "exec \"$@\" <\"$0\"", tools / "blank.txt"}, "--import", 13, "-", false},
      {"an edit that leaves the empty text", editing("viewer"), "--edit", 0, "-", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh directory for each case: a ZEL.DIR made by one case would be the next one's catalog,
    // and nothing would have to be started.
    ScratchDir work;
    WriteFileBytes(work / "report.txt", "r");
    // A directory under the first name is no catalog, as for a run.
    WriteFileBytes(work / "DELKAR.DIR/IN.TXT", "i");
    const ChildResult result = RunKovra({c.Command, work.Path()}, "/", c.Wrapper);
    EXPECT_EQ(c.Status, result.Status) << result.Stderr;
    const std::string notice =
        "kovra: " + (work / "ZEL.DIR") + ": new catalog file: the directory had none (DELKAR.DIR or ZEL.DIR)\n";
    // Checked in both directions: a command that makes no catalog must not announce one either.
    EXPECT_EQ(c.Told, result.Stderr.find(notice) != std::string::npos) << result.Stderr;
    if (c.Made == "-") {
      EXPECT_FALSE(PathPresent(work / "ZEL.DIR"));
      continue;
    }
    EXPECT_EQ(notice, result.Stderr);
    EXPECT_EQ(c.Made, ReadFileBytes(work / "ZEL.DIR"));
    EXPECT_EQ(run_mode, StatOf(work / "ZEL.DIR").Mode);
    // SnapshotTree's map gives the names in byte order, so the expected list is written in that
    // order. It names every entry, and a temporary file would show as one too many.
    std::vector<std::string> names;
    for (const auto& entry : SnapshotTree(work.Path())) names.push_back(entry.first);
    EXPECT_EQ((std::vector<std::string>{"DELKAR.DIR", "DELKAR.DIR/IN.TXT", "ZEL.DIR", "report.txt"}), names)
        << "no copy left beside it";
    // The next run takes it as the directory's catalog and only adds what it lacks.
    const ChildResult next = RunKovra({work.Path()}, "/", FixedDate);
    // The given text does not mention report.txt, so the run has something to add and ends with 1.
    // Only the first text.size() bytes are compared, as the addition comes behind them.
    EXPECT_EQ(1, next.Status) << next.Stderr;
    EXPECT_EQ(text, ReadFileBytes(work / "ZEL.DIR").substr(0, text.size()));
  }
}

TEST(CatalogCommands, EditPutsCyrillicAndAColourInPlaceKeepingWhatGovernsAccess) {
  EditScene scene(Described("Отчёт за"));
  const Stat before = StatOf(scene.Catalog);
  std::string seen_mode = scene.Tools / "mode";
  // The script first notes the mode of the text file it was handed, then edits it. The new word
  // has as many letters as the old one, so the bars stay in columns 64 and 69.
  const ChildResult edit =
      scene.Edit(scene.Editor("stat -c %a \"$1\" >" + seen_mode + "; sed -i 's/Отчёт/{lightred}Итоги{plain}/' \"$1\""));
  EXPECT_EQ(0, edit.Status) << edit.Stderr;
  EXPECT_EQ("", edit.Stderr);
  // The text being edited is for its owner alone, although the catalog is 0640: the mode is not
  // copied to the temporary file.
  EXPECT_EQ("600\n", ReadFileBytes(seen_mode));
  // Described(" за") is 3 characters and 60 blanks; taking 5 blanks out at offset 3 makes room for
  // the 5 letters in front. 5 + 3 + 55 is 63 again, the two colour codes taking no column.
  EXPECT_EQ("\x02\x0C" + Cp866("Итоги") + "\x02\x80" + Described(" за").replace(3, 5, ""), ReadFileBytes(scene.Catalog));
  EXPECT_EQ(before.Mode, StatOf(scene.Catalog).Mode);
  EXPECT_TRUE(scene.LeftInTmp().empty());
  EXPECT_TRUE(scene.WorkHoldsOnlyItsFiles());
}

TEST(CatalogCommands, EditRefusesWhatCp866LacksKeepingTheText) {
  EditScene scene(Described("Отчёт за"));
  const std::string now = ReadFileBytes(scene.Catalog);
  const ChildResult dash = scene.Edit(scene.Editor("sed -i 's/за/— за/' \"$1\""));
  EXPECT_EQ(13, dash.Status);
  EXPECT_EQ(now, ReadFileBytes(scene.Catalog));
  const auto left = scene.LeftInTmp();
  ASSERT_EQ(1u, left.size());
  const std::string kept = scene.Tmp / left.begin()->first;
  EXPECT_NE(std::string::npos, left.begin()->second.find("— за"));
  // "Отчёт" and a blank are 6 characters, so the dash is the 7th. The message names the kept file,
  // where the user can go to that place, and not the catalog.
  EXPECT_NE(std::string::npos, dash.Stderr.find("kovra: " + kept + ":1:7: the character U+2014 (—)")) << dash.Stderr;
  EXPECT_NE(std::string::npos, dash.Stderr.find("the edited text is kept in " + kept + "\n")) << dash.Stderr;
  EXPECT_TRUE(scene.WorkHoldsOnlyItsFiles());
}

// A catalog line whose description is the given text and whose bars stand shift columns to the right
// of 64 and 69 (to the left where shift is negative).
std::string Shifted(std::string_view description, int shift) {
  const std::string line = Cp866(description);
  // With a shift of 4, "Отчёт за год" gets 63 + 4 - 12 = 55 blanks, as many as Described gives
  // "Отчёт за". So this is the line that comes of typing 4 more characters without taking blanks
  // away: bars in 68 and 73. The description must fit in 63 + shift characters.
  return line + std::string(63 + shift - line.size(), ' ') + "\xB3    \xB3report.txt" + CRLF;
}

// What an import or an edit that would lose text does: nothing written, and why, on standard error.
// Each case runs script through sh in the catalog's directory, "$@" being kovra, $T a directory of
// its own for files and $EDITOR the case's editor. In stderr, EDIT stands for the kept edit file.
TEST(CatalogCommands, AnImportOrEditThatWouldLoseTextWritesNothing) {
  const std::string before = Described("Отчёт за") + "free text" + CRLF;
  // The first line has its bars aside already, the second is in order. A command has to leave such
  // an old line alone and judge only what the new text changes.
  const std::string odd = Shifted("Отчёт за год", 4) + Described("Отчёт за");
  const std::string long_line = std::string(300, 'x') + CRLF;
  // 31 TABs reach column 248 and the 10 digits 258. The line is short in bytes, so only a check
  // that expands TABs finds it too long.
  const std::string tabbed_line = std::string(31, '\t') + "0123456789" + CRLF;  // 258 columns, 41 bytes
  const std::string empty_refused =
      "kovra: ./DELKAR.DIR: import: standard input holds nothing but blanks and line ends; nothing written (to "
      "empty the catalog, truncate the file yourself: truncate -s 0 ./DELKAR.DIR)\n";
  // The closing line of an import's refusal. The lines before it say where and why.
  const std::string misread = "kovra: ./DELKAR.DIR: import: a line the next run would misread or refuse; nothing written\n";
  const std::string kept = "; nothing written; the edited text is kept in EDIT\n";
  const std::string past_255 =
      ": more than 255 characters (TABs expanded): the next run would refuse to rewrite the catalog, or cut the "
      "line; shorten the line or split it in two, or give --dos-rules to write it all the same and have the rest "
      "cut as the DOS program did\n";
  // The sed edit adds " год", 4 characters, so 64 becomes 68 and 69 becomes 73.
  const std::string pushed =
      "kovra: ./DELKAR.DIR:1:64: the bars stand in columns 68 and 73, not in 64 and 69: the next run would write "
      "its own over the text there and take the wrong word for the name; shorten the description to end before "
      "column 64\n";
  struct Case {
    std::string Name;
    std::string Catalog;  // DELKAR.DIR before
    // The doubled backslashes reach printf as \n. A format such as %0300d with the argument 0
    // writes 300 zeros, a plain way to make a long line.
    std::string Script;
    std::string Editor;   // the body of $EDITOR
    // The status of the whole script. It is kovra's where kovra runs last; the 1 of the failing
    // recipe is sed's, whose && keeps the import from being started. In a pipe the import does
    // start, finds no input and has to refuse by itself.
    int Status;
    std::string Stderr;
    std::string After;    // DELKAR.DIR after
    bool Kept = false;    // the edited text is kept in $TMPDIR
  } const cases[] = {
      {"empty pipe", before, "printf '' | \"$@\" --import .", "", 13, empty_refused, before},
      {"/dev/null", before, "\"$@\" --import . </dev/null", "", 13, empty_refused, before},
      {"blanks, TABs, line ends and a colour", before, "printf '  \\n\\t\\n\\n{plain} {^M}\\n' | \"$@\" --import .",
       "", 13, empty_refused, before},
      {"sed that fails in the pipe", before,
       "\"$@\" --export . 2>/dev/null | sed 's/OLDNAME/newname' 2>/dev/null | \"$@\" --import .", "", 13,
       empty_refused, before},
      {"sed that fails in the recipe", before,
       "\"$@\" --export . >\"$T/text\" && sed -i 's/OLDNAME/newname' \"$T/text\" 2>/dev/null && "
       "\"$@\" --import . <\"$T/text\"",
       "", 1, "", before},
      {"editor that saves an empty file", before, "\"$@\" --edit .", ": >\"$1\"", 13,
       "kovra: ./DELKAR.DIR: edit: the text holds nothing but blanks and line ends; nothing written (to empty the "
       "catalog, truncate the file yourself: truncate -s 0 ./DELKAR.DIR)\n",
       before},
      {"edit that pushes the bars aside", before, "\"$@\" --edit .", "sed -i 's/Отчёт за/Отчёт за год/' \"$1\"", 13,
       pushed + "kovra: ./DELKAR.DIR: edit: a line the next run would misread or refuse" + kept, before, true},
      {"import that pulls the bars in", before,
       "\"$@\" --export . | sed 's/Отчёт за/Отчёт/' | \"$@\" --import .", "", 13,
       "kovra: ./DELKAR.DIR:1:64: the bars stand in columns 61 and 66, not in 64 and 69: the next run would write "
       "its own over the text there and take the wrong word for the name; fill the description with blanks up to "
       "column 63\n" + misread,
       before},
      {"import that takes the bars away", before,
       "\"$@\" --export . | sed 's/│    │/  --  /' | \"$@\" --import .", "", 13,
       "kovra: ./DELKAR.DIR:1:64: columns 64 and 69 lost the bars this line had there: the next run would write "
       "them over the text there; put them back (the description takes columns 1-63)\n" + misread,
       before},
      {"import of a line past 255", before,
       "\"$@\" --export . >\"$T/text\" && printf '%0300d\\n' 0 >>\"$T/text\" && \"$@\" --import . <\"$T/text\"", "",
       13, "kovra: ./DELKAR.DIR:3:256" + past_255 + misread, before},
      {"import of a line past 255 by its TABs", before,
       "\"$@\" --export . >\"$T/text\" && printf '" + std::string(31, '\t') + "0123456789\\n' >>\"$T/text\" && "
       "\"$@\" --import . <\"$T/text\"",
       "", 13, "kovra: ./DELKAR.DIR:3:256" + past_255 + misread, before},
      {"line past 255 with --dos-rules", before,
       "\"$@\" --export . >\"$T/text\" && printf '" + std::string(31, '\t') + "0123456789\\n' >>\"$T/text\" && "
       "\"$@\" --dos-rules --import . <\"$T/text\"",
       "", 0,
       "kovra: ./DELKAR.DIR:3:256: more than 255 characters (TABs expanded): written as given, for a run with "
       "--dos-rules to cut at 255 characters\n",
       before + tabbed_line},
      {"unchanged round trip of what would be refused", odd + long_line,
       "\"$@\" --export . >\"$T/text\" && \"$@\" --import . <\"$T/text\"", "", 0, "", odd + long_line},
      {"edit beside a line whose bars were already aside", odd + long_line, "\"$@\" --edit .",
       "sed -i '2s/Отчёт/Итоги/' \"$1\"", 0,
       "kovra: ./DELKAR.DIR:3:256: more than 255 characters (TABs expanded): the next run that must rewrite the "
       "catalog refuses it; shorten the line or split it in two\n",
       Shifted("Отчёт за год", 4) + Described("Итоги за") + long_line},
      {"import whose lines end in LF characters", before,
       "printf 'one{^J}two{^J}\\n' | \"$@\" --import .", "", 13,
       "kovra: ./DELKAR.DIR:1:1: LF characters ({^J}) stand in as many places as line ends, or end the last line: "
       "the next run would refuse the catalog as a Linux text file; end those lines with a line end instead\n" +
           misread,
       before},
      {"import with text behind an end-of-file mark", before,
       "\"$@\" --export . >\"$T/text\" && printf '{^Z}%0200d\\n' 0 >>\"$T/text\" && \"$@\" --import . <\"$T/text\"", "",
       13,
       "kovra: ./DELKAR.DIR:3:1: text behind an end-of-file mark ({^Z}) at byte " +
           std::to_string(before.size()) +
           ": the next run would refuse the catalog as two joined; take out the {^Z}, or what follows it\n" + misread,
       before},
      {"import with text behind an end-of-file mark near the end", before,
       "\"$@\" --export . >\"$T/text\" && printf 'x{^Z}behind\\n' >>\"$T/text\" && \"$@\" --import . <\"$T/text\"", "",
       13,
       "kovra: ./DELKAR.DIR:3:1: text behind an end-of-file mark ({^Z}) at byte " +
           std::to_string(before.size() + 1) +
           ": the next run that rewrites the catalog drops it; take out the {^Z}, or what follows it\n" + misread,
       before},
      {"import with LF characters and --dos-rules", before,
       "printf 'one{^J}two{^J}\\n' | \"$@\" --dos-rules --import .", "", 0, "", "one\ntwo\n" + CRLF},
      {"new free text longer than 68 characters is told, and written", before,
       "\"$@\" --export . >\"$T/text\" && printf '%070d\\n' 0 >>\"$T/text\" && \"$@\" --import . <\"$T/text\"", "", 0,
       "kovra: ./DELKAR.DIR:3:64: the bars belong in columns 64 and 69: the next run writes them there, over the "
       "text that stands there; the description takes columns 1-63\n",
       before + std::string(70, '0') + CRLF},
  };
  for (const Case& c : cases) {
    EditScene scene(c.Catalog);
    // No arguments are passed, as the script writes the options after "$@" and may run kovra
    // twice. The last "sh" fills $0; without it kovra's path would land there and "$@" would be
    // empty. Work is the current directory, so "." yields the ./DELKAR.DIR of the messages.
    const ChildResult run =
        RunKovra({}, scene.Work.Path(),
                 {"env", "-u", "VISUAL", "EDITOR=" + scene.Editor(c.Editor), "TMPDIR=" + scene.Tmp.Path(),
                  "T=" + scene.Tools.Path(), "sh", "-c", c.Script, "sh"});
    EXPECT_EQ(c.Status, run.Status) << c.Name << ": " << run.Stderr;
    std::string shown = run.Stderr;
    const auto left = scene.LeftInTmp();
    EXPECT_EQ(c.Kept ? 1u : 0u, left.size()) << c.Name;
    if (c.Kept && left.size() == 1) {
      const std::string path = scene.Tmp / left.begin()->first;
      // The kept file's path differs from run to run, so each mention becomes EDIT before the
      // comparison. The loop ends because the replacement does not contain the path.
      for (std::size_t at; (at = shown.find(path)) != std::string::npos;) shown.replace(at, path.size(), "EDIT");
    }
    EXPECT_EQ(c.Stderr, shown) << c.Name;
    // Exports in the scripts go to a file or a pipe, so standard output holds nothing but the
    // error line, and that only with status 13.
    EXPECT_EQ(c.Status == 13 ? "Runtime error 13" + CRLF : "", run.Stdout) << c.Name;
    EXPECT_EQ(c.After, ReadFileBytes(scene.Catalog)) << c.Name;
    EXPECT_TRUE(scene.WorkHoldsOnlyItsFiles()) << c.Name;
  }
}

// Runs kovra with args in cwd, its standard input a terminal on which typed was typed ahead, and the
// environment set as env gives (name, value).
ChildResult RunAtTerminal(const std::vector<std::string>& args, const std::string& cwd, const std::string& typed,
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
  int master = -1, slave = -1;
  EXPECT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
  // Written before the child exists: the terminal holds the input until the child reads it, so no
  // timing between the two is needed.
  EXPECT_EQ(static_cast<ssize_t>(typed.size()), write(master, typed.data(), typed.size()));
  const ChildResult result = RunInChild(cwd, [&] {
    dup2(slave, STDIN_FILENO);
    close(slave);
    close(master);
    // Set in the child, so the test process keeps its own environment. VISUAL is removed
    // afterwards and cannot be given through env.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    unsetenv("VISUAL");
    std::vector<std::string> words = {KOVRA_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete before this loop: adding to
    // it later could move them.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(KOVRA_BINARY, argv.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and buffered output the
    // child inherited from the test process.
    _exit(127);
  });
  // Both ends stay open until the child has ended; closing the master earlier would hang up its
  // terminal.
  close(slave);
  close(master);
  return result;
}

TEST(CatalogCommands, ImportAtATerminalSaysWhatItWaitsForAndCtrlDWithNothingWritesNothing) {
  EditScene scene(Described("Отчёт за"));
  const std::string before = ReadFileBytes(scene.Catalog);
  // The byte 04 is Ctrl-D: on an empty line the terminal turns it into an end of input, so the
  // import reads nothing at all.
  const ChildResult run = RunAtTerminal({"--import", "."}, scene.Work.Path(), "\x04");
  EXPECT_EQ(13, run.Status) << run.Stderr;
  EXPECT_EQ(
      "kovra: reading the catalog's text from the terminal, in the form --export writes; end it with Ctrl-D at the "
      "start of a line (Ctrl-C: nothing written)\n"
      "kovra: ./DELKAR.DIR: import: standard input holds nothing but blanks and line ends; nothing written (to "
      "empty the catalog, truncate the file yourself: truncate -s 0 ./DELKAR.DIR)\n",
      run.Stderr);
  EXPECT_EQ(before, ReadFileBytes(scene.Catalog));
}

TEST(CatalogCommands, AnEditThatPushesTheBarsAsideAsksOnATerminalToEditAgain) {
  struct Case {
    std::string Answer;
    int Status;
    std::string Description;  // in DELKAR.DIR after
  } const cases[] = {{"y\n", 0, "Итоги за"}, {"n\n", 13, "Отчёт за"}};
  for (const Case& c : cases) {
    // The file "once" in Tools is the script's memory between its two runs. The second run looks
    // for the lengthened text, so it works only if the refused edit was handed back and not the
    // catalog's old text. "Итоги за" has 8 characters as "Отчёт за" had, so the bars return to
    // their columns.
    EditScene scene(Described("Отчёт за"));
    // The first edit pushes the bars aside, the second puts them back.
    const std::string editor = scene.Editor("if [ -e \"" + scene.Tools / "once" + "\" ]; then sed -i 's/Отчёт за год/Итоги за/' \"$1\"; " +
                                            "else : >\"" + scene.Tools / "once" + "\"; sed -i 's/Отчёт за/Отчёт за год/' \"$1\"; fi");
    const ChildResult run = RunAtTerminal({"--edit", "."}, scene.Work.Path(), c.Answer,
                                          {{"EDITOR", editor}, {"TMPDIR", scene.Tmp.Path()}});
    EXPECT_EQ(c.Status, run.Status) << c.Answer << run.Stderr;
    // Position 0: the reason must be the first thing written, before the question whether to edit
    // again.
    EXPECT_EQ(0u, run.Stderr.find("kovra: ./DELKAR.DIR:1:64: the bars stand in columns 68 and 73, not in 64 and 69"))
        << run.Stderr;
    EXPECT_NE(std::string::npos, run.Stderr.find("\nkovra: edit again? (y/n) ")) << run.Stderr;
    EXPECT_EQ(Described(c.Description), ReadFileBytes(scene.Catalog)) << c.Answer;
    // After a yes the edit ends in the catalog and its text is removed; after a no the refused
    // text stays in $TMPDIR.
    EXPECT_EQ(c.Status == 0 ? 0u : 1u, scene.LeftInTmp().size()) << c.Answer;
  }
}

TEST(CatalogCommands, AnotherProgramsSaveDuringTheEditIsKeptAndSoIsTheEdit) {
  EditScene scene(Described("Отчёт за"));
  const std::string theirs = "their own save" + CRLF;
  // The script writes to the catalog while the edit is open, which is what another program's save
  // looks like. The edit then has a valid change to store, but the catalog is no longer the one it
  // was taken from.
  const ChildResult race = scene.Edit(scene.Editor("printf 'their own save\\r\\n' >" + scene.Catalog +
                                                   "; sed -i 's/Отчёт/Итоги/' \"$1\""));
  EXPECT_EQ(32, race.Status) << race.Stderr;
  EXPECT_EQ(theirs, ReadFileBytes(scene.Catalog));
  const auto left = scene.LeftInTmp();
  ASSERT_EQ(1u, left.size());
  EXPECT_NE(std::string::npos, left.begin()->second.find("Итоги"));
  // Neither version may be lost: theirs stays in the catalog, and the message must say where this
  // one was put.
  EXPECT_NE(std::string::npos, race.Stderr.find("kept in " + scene.Tmp / left.begin()->first)) << race.Stderr;
  EXPECT_NE(std::string::npos, race.Stderr.find("changed by another program")) << race.Stderr;
  EXPECT_TRUE(scene.WorkHoldsOnlyItsFiles());
}

// What --show writes to a terminal with the environment given (TERM, NO_COLOR), in a UTF-8 locale.
std::string ShownWith(const std::string& catalog, const char* term, const char* no_color,
                      const std::vector<std::string>& more = {}) {
  return ShownOnTerminal({{"LANG", "C.UTF-8"}}, [&] {
    // A null pointer means that the variable is unset. Both are settled here, in the child, so the
    // tester's own TERM and NO_COLOR cannot change the result.
    term != nullptr ? setenv("TERM", term, 1) : unsetenv("TERM");
    no_color != nullptr ? setenv("NO_COLOR", no_color, 1) : unsetenv("NO_COLOR");
    std::vector<std::string> words = {KOVRA_BINARY, "--show", catalog};
    words.insert(words.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(KOVRA_BINARY, argv.data());
    _exit(127);
  });
}

TEST(CatalogCommands, ShowGivesColoursOnATerminalUnlessToldOtherwiseAndTouchesNothing) {
  EditScene scene("\x02\x1E" + Cp866("Архив") + "\x02\x80\t" + "x" + "\x02\x8C!" + CRLF + "\x01" + CRLF + "\x1A" + "behind");
  const auto before = SnapshotTree(scene.Work.Path());
  // The TAB follows 5 columns and fills up to 8, hence three blanks; the colour codes before it do
  // not count. 02 80 becomes a reset, 02 8C bright red that blinks, the byte 01 its code page 866
  // picture, and what stands behind the 0x1A is not shown.
  const std::string coloured = "\x1b[0;93;44mАрхив\x1b[0m   x\x1b[0;91;40;5m!\x1b[0m\n☺\n";
  const std::string plain = "Архив   x!\n☺\n";
  EXPECT_EQ(coloured, ShownWith(scene.Work.Path(), "xterm", nullptr));
  EXPECT_EQ(plain, ShownWith(scene.Work.Path(), "xterm", "1"));
  EXPECT_EQ(plain, ShownWith(scene.Work.Path(), "dumb", nullptr));
  // The option beats the environment: colours appear although both TERM and NO_COLOR speak against
  // them. The next line is the opposite case, a terminal that could show them.
  EXPECT_EQ(coloured, ShownWith(scene.Catalog, "dumb", "1", {"--color=always"}));
  EXPECT_EQ(plain, ShownWith(scene.Catalog, "xterm", nullptr, {"--color=never"}));
  // With the same TERM and locale but a pipe for output, the colours are gone.
  const ChildResult piped = RunKovra({"--show", scene.Work.Path()}, "/", {"env", "TERM=xterm", "LANG=C.UTF-8"});
  EXPECT_EQ(plain, piped.Stdout);
  const ChildResult cp866 = RunKovra({"--show", scene.Work.Path()}, "/");
  // With no UTF-8 locale asked for, the output is code page 866 with CR LF, and the byte 01 comes
  // out as a question mark.
  EXPECT_EQ(Cp866("Архив   x!") + CRLF + "?" + CRLF, cp866.Stdout);
  EXPECT_EQ(before, SnapshotTree(scene.Work.Path()));
}

TEST(CatalogCommands, BadArgumentsAndMissingCatalogs) {
  ScratchDir dir;
  // The directory has a file but no catalog, so the last two cases reach the search for one and
  // fail there, with 2 instead of the 3 of a bad argument or path.
  WriteFileBytes(dir / "sub/A.TXT", "a");
  const auto before = SnapshotTree(dir.Path());
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Says;
  } const cases[] = {
      {{"--show"}, 3, "kovra: missing file operand\n"},
      {{"--show", "--edit", dir / "sub"}, 3, "only one of --show, --edit, --export and --import"},
      // A preview asked for beside a command that replaces the catalog: nothing is done.
      {{"-n", "--import", dir / "sub"}, 3, "kovra: --dry-run previews an update; --import and --edit replace"},
      {{"--edit", "--dry-run", dir / "sub"}, 3, "kovra: --dry-run previews an update; --import and --edit replace"},
      {{"--export", dir / "sub", dir / "sub"}, 3, "kovra: extra operand"},
      {{"--show", dir / "sub/NONE.DIR"}, 3, "/sub/NONE.DIR: No such file or directory\n"},
      {{"--show", "--color=sometimes", dir / "sub"}, 3, "invalid argument 'sometimes' for '--color'"},
      {{"--show", dir / "sub"}, 2, "/sub: no catalog file here (DELKAR.DIR or ZEL.DIR)\n"},
      {{"--export", dir / "sub"}, 2, "/sub: no catalog file here (DELKAR.DIR or ZEL.DIR)\n"},
  };
  for (const Case& c : cases) {
    const ChildResult run = RunKovra(c.Args, "/");
    EXPECT_EQ(c.Status, run.Status) << c.Args[0];
    EXPECT_NE(std::string::npos, run.Stderr.find(c.Says)) << run.Stderr;
  }
  // One comparison after all the cases: a catalog started by any of them, or one changed, would
  // show here.
  EXPECT_EQ(before, SnapshotTree(dir.Path()));
}

// Too little memory to tell whether DELKAR.DIR is there says nothing about it: the command stops on
// the error rather than work on the ZEL.DIR beside it.
TEST(CatalogCommands, ALackOfMemoryInChoosingTheCatalogStopsTheCommand) {
  ScratchDir dir;
  WriteFileBytes(dir / "DELKAR.DIR", Described("primary"));
  WriteFileBytes(dir / "ZEL.DIR", Described("second"));
  // The command runs from the code linked into the test and not from the binary, because a planned
  // fault works only inside the process that planned it.
  const ChildResult run = RunInChild("/", [&dir] {
    ResetRun();
    // Static, so that the words and the pointers to them last as long as the child, whoever keeps
    // them. argv ends in a null pointer that the count of 3 leaves out.
    static std::string words[] = {"kovra", "--export", dir.Path()};
    static char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    DosSetCommandLine(3, argv);
    ReadCommandOptions();
    // Planned after the options are read and right before the command, so that the failing call is
    // the one that looks for the catalog.
    PlanFault(DosCall::GetAttr, 1, ENOMEM);
    RunCatalogCommand();
  });
  EXPECT_EQ(8, run.Status) << run.Stderr;
  EXPECT_EQ("Runtime error 8\r\n", run.Stdout);
  // The message names DELKAR.DIR, the file that could not be judged. An export that went on to
  // ZEL.DIR would have ended with 0 and written that catalog's text.
  EXPECT_NE(std::string::npos, run.Stderr.find("/DELKAR.DIR: ")) << run.Stderr;
}

}  // namespace
}  // namespace kovra::test
