#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_dirs.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/dos_process.h"
#include "platform/fault_plan.h"
#include "run/command_run.h"
#include "run/new_entries.h"
#include "run/run_fixture.h"
#include "run/run_state.h"

namespace kovra::test {
namespace {

// A top catalog with description text, an attribute code and a line that names NOTES.TXT.
std::string TopCatalogText() {
  return Cp866("Каталог ") + "\x02\x0E" + Cp866("архивов") + CRLF +
         std::string(63, ' ') + "\xB3    \xB3" + "notes.txt" + CRLF;
}

// The group of the section each entry of the order test belongs in: 0 directories, 1 catalog files,
// 2 files, -1 none (the top catalog and the file it names).
int GroupOf(const std::string& name) {
  if (name == "SUB" || name == "PLAIN" || name == "ARCH.DIR") return 0;
  if (name == "X.DIR" || name == "Y.DIR") return 1;
  if (name == "B" || name == "A" || name == "C") return 2;
  return -1;
}

std::string Lower(std::string name) {
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return name;
}

TEST(NewEntrySection, DirectoriesThenCatalogsThenFilesEachInListingOrder) {
  ScratchDir dir;
  WriteFileBytes(dir / "DELKAR.DIR", TopCatalogText());
  WriteFileBytes(dir / "NOTES.TXT", "");
  for (std::string_view name : {"B", "A", "C"}) WriteFileBytes(dir / name, "");
  WriteFileBytes(dir / "X.DIR", "");
  WriteFileBytes(dir / "Y.DIR", "");
  WriteFileBytes(dir / "SUB/ZEL.DIR", "");
  WriteFileBytes(dir / "PLAIN/README", "");
  WriteFileBytes(dir / "ARCH.DIR/README", "");
  std::vector<std::string> listing = HostListingOrder(dir.Path());

  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) +
                Lines({"Новых каталогов DOS - 3", "Новых каталогов ZEL - 2", "Новых файлов - 3"}),
            result.Stdout);
  EXPECT_EQ(1, result.Status);

  std::string want = TopCatalogText() + FixedHeaderLine();
  for (int group = 0; group < 3; ++group) {
    for (const std::string& name : listing) {
      if (GroupOf(name) != group) continue;
      want += EntryLine(name == "SUB" ? " >> " : "    ", group == 0 ? name : Lower(name));
    }
  }
  EXPECT_EQ(want, ReadFileBytes(dir / "DELKAR.DIR"));

  // Every entry is named now: a second run changes nothing.
  result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Серьезных изменений нет"}), result.Stdout);
  EXPECT_EQ(0, result.Status);
  EXPECT_EQ(want, ReadFileBytes(dir / "DELKAR.DIR"));
}

// The bytes in front of the append position, what the header follows, by the catalog's last bytes.
// A catalog that is refused as a Linux text file or a joined one is written so with --dos-rules.
TEST(NewEntrySection, StartsOnALineOfItsOwnAtTheAppendPosition) {
  const std::string overlong = std::string(63, ' ') + "\xB3    \xB3" + std::string(255 - 69, ' ');
  struct Case {
    const char* what;
    std::string catalog, kept;
    bool dos_rules = false;
  } const cases[] = {
      {"empty", "", ""},
      {"ends in CR LF", "abc\r\n", "abc\r\n"},
      {"ends in CR", "abc\r", "abc\r"},
      {"ends in a character", "abc", "abc\r\n"},
      {"ends in a lone LF", "abc\n", "abc\n\r\n", true},
      {"CR LF then 0x1A", "abc\r\n\x1A", "abc\r\n"},
      {"0x1A cut with what follows", "abc\r\n\x1Ajunk\r\n", "abc\r\n"},
      {"first of two 0x1A", "abc\r\n\x1Ajunk\x1Amore", "abc\r\n"},
      {"0x1A in the middle of a line", "abc\x1A\r\n", "abc\r\n"},
      {"0x1A as the only byte", "\x1A", ""},
      {"0x1A far from the end", "abc\r\n\x1A" + std::string(300, 'j'), "abc\r\n", true},
      {"attribute byte 0x1A among the last bytes", "abc\x02\x1A" "def\r\n", "abc\x02\x1A" "def\r\n"},
      {"attribute byte 0x1A, then the end", "abc\x02\x1A" "d\r\n\x1Ajunk", "abc\x02\x1A" "d\r\n"},
      {"CR that is an attribute byte", "abc\x02\r", "abc\x02\r\r\n"},
      // Its LF is a character, and ends its one line as an LF line end would.
      {"CR LF after an attribute escape", "abc\x02\r\n", "abc\x02\r\n\r\n", true},
      {"attribute code left open", "abc\x02", "abc\x02\x80\r\n"},
      {"code at a line start", "abc\r\n\x02\x1F", "abc\r\n\x02\x1F\r\n"},
      {"plain 0x02 beyond 255 characters", overlong + "x\x02\r", overlong + "x\x02\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFileBytes(dir / "DELKAR.DIR", c.catalog);
    WriteFileBytes(dir / "NEW.TXT", "");
    ChildResult result =
        c.dos_rules ? RunKovra({"--dos-rules", dir.Path()}, "/", FixedDate) : RunOn(dir.Path());
    EXPECT_EQ(Opening(dir.Path()) + Lines({"Новых файлов - 1"}), result.Stdout);
    EXPECT_EQ(c.kept + FixedHeaderLine() + EntryLine("    ", "new.txt"), ReadFileBytes(dir / "DELKAR.DIR"));
  }
}

// Where a DOS name was generated, the Linux name follows it after a blank, in code page 866 with "?"
// for what code page 866 lacks, for bytes that are not UTF-8 and for control bytes, cut so that the
// line keeps within 255 characters; a second run keeps every such line as it is.
TEST(NewEntrySection, AGeneratedNameIsFollowedByTheLinuxName) {
  const std::string long_name = std::string(200, 'x') + ".txt";
  struct Case {
    std::string Host;
    bool Dir;
    std::string Tail;  // what follows the name and its blank; none for a plain name
  } const cases[] = {
      {"readme.txt", false, ""},
      {"NOTES", false, ""},
      {"notes", false, "notes"},  // the twin that gave up the plain name
      {"Мои заметки.txt", false, Cp866("Мои заметки.txt")},
      {"Long directory", true, "Long directory"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80.txt", false, "caf? ?.txt"},  // no code page 866 form
      {"a\x01" "b\x1B[1m\x7F.txt", false, "a?b?[1m?.txt"},        // control bytes
      {"\xFF\xC3x.txt", false, "??x.txt"},                        // no UTF-8
      {long_name, false, long_name.substr(0, 255 - 69 - 12 - 1)},
  };
  ScratchDir dir;
  WriteFileBytes(dir / "DELKAR.DIR", "");
  for (const Case& c : cases) WriteFileBytes(c.Dir ? dir / c.Host + "/file" : dir / c.Host, "");
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Новых каталогов DOS - 1", "Новых файлов - 8"}), RunOn(dir.Path()).Stdout);
  const std::string catalog = ReadFileBytes(dir / "DELKAR.DIR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Host);
    const bool plain = c.Tail.empty();
    std::string name = plain ? c.Host : GeneratedDosName(c.Host, 0);
    name = c.Dir ? name : Lower(name);
    if (!plain) name += " " + c.Tail;
    const std::string line = EntryLine("    ", name);
    EXPECT_NE(std::string::npos, catalog.find(line)) << line;
    EXPECT_LE(line.size(), 255u + CRLF.size());
  }
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Серьезных изменений нет"}), RunOn(dir.Path()).Stdout);
  EXPECT_EQ(catalog, ReadFileBytes(dir / "DELKAR.DIR"));
}

// A 0x1A far from the end ends the data for every reader: with --dos-rules (without, such a catalog
// is refused) the section goes where it stood, so the next run reads the new line and appends nothing.
TEST(NewEntrySection, GoesWhereAFarEndOfDataStoodAndIsNotAppendedTwice) {
  ScratchDir dir;
  const std::string kept = TopCatalogText();
  WriteFileBytes(dir / "DELKAR.DIR", kept + "\x1A" + std::string(200, 'j') + CRLF + "\x1A" + "more" + CRLF);
  WriteFileBytes(dir / "NOTES.TXT", "");
  WriteFileBytes(dir / "NEW.TXT", "");
  const std::string want = kept + FixedHeaderLine() + EntryLine("    ", "new.txt");

  ChildResult first = RunKovra({"--dos-rules", dir.Path()}, "/", FixedDate);
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Новых файлов - 1"}), first.Stdout);
  EXPECT_EQ(1, first.Status);
  EXPECT_EQ(want, ReadFileBytes(dir / "DELKAR.DIR"));

  ChildResult second = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Серьезных изменений нет"}), second.Stdout);
  EXPECT_EQ(0, second.Status);
  EXPECT_EQ(want, ReadFileBytes(dir / "DELKAR.DIR"));
}

// True when section is a header line of today and one plain file line for each of names, in any
// order.
bool IsWholeSection(const std::string& section, std::vector<std::string> names) {
  const std::string header =
      std::string(43, '\xC4') + " " + std::string(View(DateStamp())) + " \xC4\xC4 \xB3    \xB3";
  const std::string line_start = std::string(63, ' ') + "\xB3    \xB3";
  std::vector<std::string> lines, written;
  for (std::size_t at = 0; at < section.size();) {
    std::size_t end = section.find(CRLF, at);
    if (end == std::string::npos) return false;
    lines.push_back(section.substr(at, end - at));
    at = end + 2;
  }
  if (lines.empty() || lines[0] != header) return false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].compare(0, line_start.size(), line_start) != 0) return false;
    written.push_back(lines[i].substr(line_start.size()));
  }
  std::sort(names.begin(), names.end());
  std::sort(written.begin(), written.end());
  return names == written;
}

// Every write, flush, close and replace of a run fails in turn, or the run is killed there: the top
// catalog then holds the whole section or none of it.
TEST(NewEntrySection, IsAppendedWholeOrNotAtAll) {
  std::vector<std::string> new_files;
  for (int i = 1; i <= 840; ++i) new_files.push_back("new" + std::to_string(i) + ".txt");
  struct Kind {
    DosCall call;
    int host_errno;
  } const kinds[] = {{DosCall::Write, ENOSPC}, {DosCall::Flush, EIO}, {DosCall::Close, EIO},
                     {DosCall::Rename, EACCES}};
  for (const Kind& kind : kinds) {
    for (bool kill : {false, true}) {
      int faults_met = 0;
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(testing::Message() << "call kind " << static_cast<int>(kind.call) << ", call " << nth
                                        << (kill ? ", killed" : ", failed"));
        ScratchDir dir;
        WriteFileBytes(dir / "DELKAR.DIR", TopCatalogText());
        WriteFileBytes(dir / "NOTES.TXT", "");
        // More than one buffer of 64 KiB (the size the top catalog's copy gets), so that the section
        // reaches the disk in several writes.
        for (const std::string& name : new_files) WriteFileBytes(dir / name, "");
        ChildResult result = RunInProcess(dir.Path(), [&] {
          if (kill) {
            PlanKill(kind.call, nth);
          } else {
            PlanFault(kind.call, nth, kind.host_errno);
          }
        });
        std::string top = ReadFileBytes(dir / "DELKAR.DIR");
        if (result.Status == 1) {  // the run got past every call of this kind
          EXPECT_TRUE(IsWholeSection(top.substr(TopCatalogText().size()), new_files));
          break;
        }
        ++faults_met;
        bool none = top == TopCatalogText();
        bool whole = top.compare(0, TopCatalogText().size(), TopCatalogText()) == 0 &&
                     IsWholeSection(top.substr(TopCatalogText().size()), new_files);
        EXPECT_TRUE(none || whole) << result.Stdout;
        if (nth > 50) {
          ADD_FAILURE() << "the run never got past the fault";
          break;
        }
      }
      EXPECT_GT(faults_met, 0);
    }
  }
}

TEST(NewEntrySection, AReadOnlyTopCatalogStopsTheRunAndNothingIsLeftBehind) {
  ScratchDir dir;
  WriteFileBytes(dir / "DELKAR.DIR", TopCatalogText());
  chmod((dir / "DELKAR.DIR").c_str(), 0444);
  WriteFileBytes(dir / "NOTES.TXT", "");
  WriteFileBytes(dir / "NEW.TXT", "");
  std::map<std::string, std::string> before = SnapshotTree(dir.Path());
  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + "Runtime error 5" + CRLF, result.Stdout);
  EXPECT_EQ(5, result.Status);
  EXPECT_EQ(before, SnapshotTree(dir.Path()));
}

TEST(NewEntrySection, TwoRunsAtOnceAppendOneSection) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ScratchDir dir;
    WriteFileBytes(dir / "DELKAR.DIR", TopCatalogText());
    WriteFileBytes(dir / "NOTES.TXT", "");
    WriteFileBytes(dir / "NEW.TXT", "");
    ChildResult first, second;
    std::thread other([&] { second = RunOn(dir.Path()); });
    first = RunOn(dir.Path());
    other.join();
    // One run finds NEW.TXT new and appends it; the other then finds it named.
    EXPECT_EQ(1, first.Status + second.Status);
    EXPECT_EQ(TopCatalogText() + FixedHeaderLine() + EntryLine("    ", "new.txt"),
              ReadFileBytes(dir / "DELKAR.DIR"));
  }
}

}  // namespace
}  // namespace kovra::test
