// Catalog lines that name Linux files by their real names: long names, Cyrillic names in code page
// 866, other letter cases and case twins. Each line must find its file, keep pointing at it run after
// run, and leave nothing to be appended as new; the same directory named by its DOS names alone must
// come out as it always did.
#include <string>
#include <string_view>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "platform/dos_names.h"
#include "text/names.h"

namespace kovra::test {
namespace {

// One line of the catalog and the entry it is about. Texts are UTF-8 here and code page 866 in the
// catalog; the entry is made before the run (a final "/" makes a directory holding a ZEL.DIR).
struct NamedEntry {
  const char* what;
  std::string_view entry;  // the host name made, or "" for none
  std::string_view line;   // the name as the line writes it; "": the entry's DOS name, in upper case
  std::string_view after;  // the name as the run leaves it; "": the entry's DOS name, in lower case
  std::string_view mark;   // the marker the run leaves
};

const NamedEntry LinuxNamed[] = {
    {"a long Linux name keeps its spelling", "changelog.Debian.gz", "changelog.Debian.gz", "changelog.Debian.gz", "    "},
    {"a name of more than 12 bytes", "abcdefgh.tar.gz", "abcdefgh.tar.gz", "abcdefgh.tar.gz", "    "},
    // Not taken by the line above: its first reference gets DOS case.
    {"beside a file of its first 12", "abcdefgh.tar", "ABCDEFGH.TAR", "abcdefgh.tar", "    "},
    {"a Cyrillic name in code page 866", "Заметки.txt", "Заметки.txt", "Заметки.txt", "    "},
    {"the same as a path", "", ".\\Заметки.txt", ".\\Заметки.txt", "    "},
    {"a Cyrillic 8.3 name", "ПОРТ.TXT", "ПОРТ.TXT", "ПОРТ.TXT", "    "},
    {"another Cyrillic 8.3 name", "ОТЧЕТ.TXT", "ОТЧЕТ.TXT", "ОТЧЕТ.TXT", "    "},
    // The case tables would turn it into a name of nothing.
    {"a Cyrillic path keeps its case", "", ".\\ПОРТ.TXT", ".\\ПОРТ.TXT", "    "},
    {"a name in another letter case", "Read.Me.First", "READ.ME.FIRST", "READ.ME.FIRST", "    "},
    {"one case twin", "Big.Report.txt", "Big.Report.txt", "Big.Report.txt", "    "},
    {"the other case twin", "big.report.txt", "big.report.txt", "big.report.txt", "    "},
    // In lower case it would name the other twin.
    {"a twin by its path", "", ".\\Big.Report.txt", ".\\Big.Report.txt", "    "},
    {"a deleted file by its Linux name", "", "old.Linux.notes.txt", "old.Linux.notes.txt", " -- "},
    {"a directory by its Linux name", "My.Projects/", "My.Projects", "My.Projects", " >> "},
    {"a nested catalog by its Linux name", "changes.2024.dir", "changes.2024.dir", "changes.2024.dir", "    "},
    {"a name with a blank, by its DOS name", "my report.txt", "", "", "    "},
    {"an 8.3 name as always", "readme.txt", "ReadMe.Txt", "readme.txt", "    "},
};

// Named only in the nested catalog, so that it is appended unless that catalog is followed.
constexpr std::string_view NamedInNested = "notes.from.2024.txt";

// The DOS name that the listing gives a host name of this directory (no two of its generated names
// clash).
std::string DosNameOf(std::string_view host) {
  const std::string upper = UpperAscii(host);
  return KeepsPlainName(host) ? upper : GeneratedDosName(host, 0);
}

std::string Catalog(const std::vector<std::string>& names, const std::vector<std::string>& marks) {
  std::string text = Cp866("Записи") + CRLF;
  for (std::size_t i = 0; i < names.size(); ++i) text += CatLine("line " + std::to_string(i), marks[i], names[i], " x");
  return text;
}

void MakeEntries(const ScratchDir& dir, std::string_view nested_line) {
  for (const NamedEntry& e : LinuxNamed) {
    if (e.entry.empty()) continue;
    const std::string host(e.entry);
    if (host.back() == '/') {
      WriteFileBytes(dir / (host + "ZEL.DIR"), "");
    } else {
      WriteFileBytes(dir / host, host.ends_with(".dir") ? CatLine("", " ?? ", nested_line) : "data");
    }
  }
  WriteFileBytes(dir / NamedInNested, "");
}

TEST(LinuxNames, EachLineFindsItsFileAndKeepsPointingAtItRunAfterRun) {
  ScratchDir dir;
  MakeEntries(dir, NamedInNested);
  std::vector<std::string> lines, after, marks, marks_after;
  for (const NamedEntry& e : LinuxNamed) {
    const std::string dos = e.line.empty() ? DosNameOf(e.entry) : "";
    lines.push_back(e.line.empty() ? dos : Cp866(e.line));
    after.push_back(e.after.empty() ? std::string(View(LocaseString(dos))) : Cp866(e.after));
    marks.push_back("    ");
    marks_after.push_back(std::string(e.mark));
  }
  WriteFileBytes(dir / "DELKAR.DIR", Catalog(lines, marks));

  const std::string want = Catalog(after, marks_after);
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const ChildResult result = RunOn(dir.Path());
    // Every file named by its real name is listed, so no section of new entries follows.
    EXPECT_EQ(want, ReadFileBytes(dir / "DELKAR.DIR"));
    EXPECT_EQ(CatLine("", "    ", NamedInNested), ReadFileBytes(dir / "changes.2024.dir"));
    EXPECT_EQ(Opening(dir.Path()) + Lines({run == 1 ? "Пропавших файлов - 1" : "Серьезных изменений нет"}), result.Stdout);
    EXPECT_EQ(run == 1 ? 1 : 0, result.Status);
  }
}

TEST(LinuxNames, TheSameDirectoryNamedByItsDosNamesComesOutAsBefore) {
  ScratchDir dir;
  MakeEntries(dir, UpperAscii(DosNameOf(NamedInNested)));
  // Every entry once by its DOS name: files written in upper case, directories in lower case.
  std::vector<std::string> lines, after, marks, marks_after;
  for (const NamedEntry& e : LinuxNamed) {
    if (e.entry.empty()) continue;
    const bool is_dir = e.entry.back() == '/';
    const std::string dos = DosNameOf(is_dir ? e.entry.substr(0, e.entry.size() - 1) : e.entry);
    lines.push_back(is_dir ? std::string(View(LocaseString(dos))) : dos);
    after.push_back(std::string(View(is_dir ? UpcaseString(dos) : LocaseString(dos))));
    marks.push_back(" ?? ");
    marks_after.push_back(is_dir ? " >> " : "    ");
  }
  WriteFileBytes(dir / "DELKAR.DIR", Catalog(lines, marks));

  const std::string want = Catalog(after, marks_after);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const ChildResult result = RunOn(dir.Path());
    EXPECT_EQ(want, ReadFileBytes(dir / "DELKAR.DIR"));
    EXPECT_EQ(CatLine("", "    ", std::string(View(LocaseString(DosNameOf(NamedInNested))))),
              ReadFileBytes(dir / "changes.2024.dir"));
    EXPECT_EQ(Opening(dir.Path()) + Lines({"Серьезных изменений нет"}), result.Stdout);
    EXPECT_EQ(0, result.Status);
  }
}

}  // namespace
}  // namespace kovra::test
