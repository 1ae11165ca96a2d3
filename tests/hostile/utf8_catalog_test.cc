// Catalogs a Linux user saved as UTF-8: each is refused with a command that converts it, and that
// command, run as printed, gives a code page 866 catalog that the next run reads as meant.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "platform/cp866.h"

namespace kovra::test {
namespace {

const std::string Bom = "\xEF\xBB\xBF";
const std::string Catalog = "./DELKAR.DIR";

// What the conversion's sed adds where a stand-in is longer than its character.
const std::string Realign = ";Tb;s|^\\([^│]\\{63\\}\\)  *│|\\1│|;:b";

// What it adds where a stand-in is shorter: blanks before a pair of bars that came too close.
const std::string Repad = ";Tb;:p;s|^\\([^│]\\{0,62\\}\\)│\\(....│\\)|\\1 │\\2|;tp;:b";

// The refusal's line, for the first line beyond ASCII and the conversion command.
std::string Refusal(int line, const std::string& command, bool lacking) {
  return "kovra: " + Catalog + ": line " + std::to_string(line) +
         ": UTF-8 text, which a run would write over as code page 866; convert it with: " + command +
         (lacking ? " (put other text in place of the characters above as you like)" : "") +
         "; or, to read it as code page 866 as the DOS program did, run with --dos-rules\n";
}

std::string Lacks(const std::string& where, const std::string& code, const std::string& utf8, const std::string& stand_in) {
  return "kovra: " + Catalog + ":" + where + ": the character " + code + (utf8.empty() ? "" : " (" + utf8 + ")") +
         " has no code page 866 form; the command below " +
         (stand_in.empty() ? "drops it" : "puts \"" + stand_in + "\" in its place") + "\n";
}

// The command of the refusal's line, as a user would copy it.
std::string CommandOf(const std::string& stderr_text) {
  const std::string from = "convert it with: ";
  const std::size_t start = stderr_text.find(from);
  if (start == std::string::npos) return "";
  std::size_t end = stderr_text.find(" (put other text", start);
  if (end == std::string::npos) end = stderr_text.find("; or, to read it", start);
  return stderr_text.substr(start + from.size(), end - start - from.size());
}

// Runs a shell command line in dir, the built kovra first on the PATH.
ChildResult RunShell(const std::string& dir, const std::string& command) {
  std::string bin = KOVRA_BINARY;
  bin.resize(bin.rfind('/'));
  return RunInChild(dir, [&] {
    const std::string path = bin + ":" + (getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
}

TEST(Utf8Catalog, IsRefusedWithAConversionThatTheNextRunReadsAsMeant) {
  struct Case {
    const char* what;
    std::string before;        // the catalog's bytes
    std::vector<std::string> dos_rules;  // extra arguments
    int status;
    std::string stderr_text;
    std::string converted;     // its bytes after the printed command ran, or empty where no refusal
  };
  const std::string notes = "notes" + std::string(58, ' ') + "│    │  notes.txt\r\n";
  const std::string notes866 = CatLine("notes", "    ", "notes.txt");
  const Case cases[] = {
      {"a byte-order mark", Bom + "Заметки\r\n" + notes, {}, 13,
       Refusal(1, "kovra --import " + Catalog + " <" + Catalog, false), Cp866FromUtf8("Заметки") + CRLF + notes866},
      {"No", "Счёт №5\r\n" + notes, {}, 13, Refusal(1, "kovra --import " + Catalog + " <" + Catalog, false),
       Cp866FromUtf8("Счёт №5") + CRLF + notes866},
      {"euro", "Price\r\nЦена 10 €\r\n" + notes, {}, 13,
       Lacks("2:9", "U+20AC", "€", "EUR") +
           Refusal(2, "LC_ALL=C.UTF-8 sed 's|€|EUR|g" + Realign + "' " + Catalog + " | kovra --import " + Catalog, true),
       "Price\r\n" + Cp866FromUtf8("Цена 10 EUR") + CRLF + notes866},
      {"Greek, a rouble and an arrow", "αβγ → 5 ₽\r\n" + notes, {}, 13,
       Lacks("1:1", "U+03B1", "α", "a") + Lacks("1:2", "U+03B2", "β", "b") + Lacks("1:3", "U+03B3", "γ", "g") +
           Lacks("1:5", "U+2192", "→", "->") + Lacks("1:9", "U+20BD", "₽", "RUB") +
           Refusal(1, "LC_ALL=C.UTF-8 sed 's|α|a|g;s|β|b|g;s|γ|g|g;s|→|->|g;s|₽|RUB|g" + Realign + "' " + Catalog + " | kovra --import " + Catalog, true),
       "abg -> 5 RUB\r\n" + notes866},
      {"Lodz", "Łódź\r\n" + notes, {}, 13,
       Lacks("1:1", "U+0141", "Ł", "L") + Lacks("1:2", "U+00F3", "ó", "o") + Lacks("1:4", "U+017A", "ź", "z") +
           Refusal(1, "sed 's|Ł|L|g;s|ó|o|g;s|ź|z|g' " + Catalog + " | kovra --import " + Catalog, true),
       "Lodz\r\n" + notes866},
      // A stand-in longer than its character keeps the bars of its line in columns 64 and 69.
      {"a euro in a description", "Цена 10 €" + std::string(54, ' ') + "│    │  notes.txt\r\n", {}, 13,
       Lacks("1:9", "U+20AC", "€", "EUR") +
           Refusal(1, "LC_ALL=C.UTF-8 sed 's|€|EUR|g" + Realign + "' " + Catalog + " | kovra --import " + Catalog, true),
       CatLine(Cp866FromUtf8("Цена 10 EUR"), "    ", "notes.txt")},
      {"an arrow and braces in a description", "{a} → b" + std::string(56, ' ') + "│    │  notes.txt\r\n", {}, 13,
       Lacks("1:5", "U+2192", "→", "->") +
           Refusal(1, "LC_ALL=C.UTF-8 sed 's|→|->|g" + Realign + ";s|{|{{|g' " + Catalog + " | kovra --import " + Catalog, true),
       CatLine("{a} -> b", "    ", "notes.txt")},
      {"a soft hyphen in a description", "Ко\u00ADмандир" + std::string(54, ' ') + "│    │  notes.txt\r\n", {}, 13,
       Lacks("1:3", "U+00AD", "", "") +
           Refusal(1, "LC_ALL=C.UTF-8 sed 's|\\xc2\\xad||g" + Repad + "' " + Catalog + " | kovra --import " + Catalog, true),
       CatLine(Cp866FromUtf8("Командир"), "    ", "notes.txt")},
      // Characters a terminal does not show are told by their code, and spelt by their bytes for a sed
      // in the C locale; a direction control would turn the line round.
      {"a zero-width space and a right-to-left override", "Заметки\u200B \u202Eabc\r\n" + notes, {}, 13,
       Lacks("1:8", "U+200B", "", "") + Lacks("1:10", "U+202E", "", "") +
           Refusal(1, "LC_ALL=C.UTF-8 sed 's|\\xe2\\x80\\x8b||g;s|\\xe2\\x80\\xae||g" + Repad + "' " + Catalog + " | kovra --import " + Catalog, true),
       Cp866FromUtf8("Заметки abc") + CRLF + notes866},
      // --import reads "{" as the start of a token: the conversion doubles it.
      {"braces", "Заметки {черновик}\r\n" + notes, {}, 13,
       Refusal(1, "sed 's|{|{{|g' " + Catalog + " | kovra --import " + Catalog, false),
       Cp866FromUtf8("Заметки {черновик}") + CRLF + notes866},
      {"LF line ends", "Заметки\n" + notes.substr(0, notes.size() - 2) + "\n", {}, 13,
       Refusal(1, "kovra --import " + Catalog + " <" + Catalog, false), Cp866FromUtf8("Заметки") + CRLF + notes866},
      // Code page 866 whose attribute code's byte is 0x1A: "ô" and then Cyrillic that no UTF-8 holds.
      {"02 1A in code page 866", "Menu \xC3\xB4\r\n\x02\x1AGames\r\n\xA8\xA3\xE0\xEB\r\n", {}, 0, "", ""},
      {"euro with --dos-rules", "Цена 10 €\r\n", {"--dos-rules"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFileBytes(dir / "DELKAR.DIR", c.before);
    if (!c.converted.empty()) WriteFileBytes(dir / "notes.txt", "n");
    std::vector<std::string> args = c.dos_rules;
    args.push_back(".");
    const ChildResult refused = RunKovra(args, dir.Path());
    EXPECT_EQ(c.status, refused.Status) << refused.Stdout;
    EXPECT_EQ(c.stderr_text, refused.Stderr);
    EXPECT_EQ(c.before, ReadFileBytes(dir / "DELKAR.DIR"));
    if (c.converted.empty()) continue;

    const ChildResult converted = RunShell(dir.Path(), CommandOf(refused.Stderr));
    EXPECT_EQ(0, converted.Status) << converted.Stderr;
    EXPECT_EQ(c.converted, ReadFileBytes(dir / "DELKAR.DIR"));
    const ChildResult next = RunKovra({"."}, dir.Path());
    EXPECT_EQ(0, next.Status) << next.Stderr;
    EXPECT_EQ("", next.Stderr);
    EXPECT_EQ(c.converted, ReadFileBytes(dir / "DELKAR.DIR"));
    for (const auto& [name, bytes] : SnapshotTree(dir.Path()))
      EXPECT_TRUE(name == "DELKAR.DIR" || name == "notes.txt") << name;
  }
}

// The command names the catalog as the user reached it, quoted for the shell where it must be.
TEST(Utf8Catalog, TheConversionQuotesThePathTheUserGave) {
  ScratchDir scratch;
  const std::string dir = "it's a dir";
  ASSERT_EQ(0, mkdir((scratch / dir).c_str(), 0755));
  WriteFileBytes(scratch / (dir + "/DELKAR.DIR"), "10 €\r\n");
  const ChildResult refused = RunKovra({dir}, scratch.Path());
  EXPECT_EQ(13, refused.Status);
  const std::string quoted = "'it'\\''s a dir/DELKAR.DIR'";
  EXPECT_EQ("LC_ALL=C.UTF-8 sed 's|€|EUR|g" + Realign + "' " + quoted + " | kovra --import " + quoted, CommandOf(refused.Stderr)) << refused.Stderr;
  EXPECT_EQ(0, RunShell(scratch.Path(), CommandOf(refused.Stderr)).Status);
  EXPECT_EQ("10 EUR\r\n", ReadFileBytes(scratch / (dir + "/DELKAR.DIR")));
}

}  // namespace
}  // namespace kovra::test
