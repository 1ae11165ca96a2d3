// Catalogs as Linux users make them: saved with LF ends, in UTF-8, with lines longer than a rewrite
// keeps, with text where the bars go. A rewrite never drops a character of a line: where it would,
// the catalog is refused whole (error 13) and says which line; text under the bars is told.
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace kovra::test {
namespace {

const std::string LfRefusal =
    ": LF line ends without CR: a rewrite would cut the file's lines at 255 characters; convert the file first "
    "with: " + LfConversion("@") + "; or give --dos-rules to cut them as the DOS program does\n";
const std::string LongRefusal =
    ": more than 255 characters (TABs expanded): a rewrite would cut it; shorten the line or split it in two, "
    "or give --dos-rules to cut it as the DOS program does\n";
const std::string LinuxRefusal =
    ": LF line ends without CR: the DOS program reads each LF as a character and runs the lines together, and a "
    "write would keep them so; convert the file first with: " + LfConversion("@") + "; or give --dos-rules to "
    "write it as the DOS program reads it\n";
// "@" stands for the catalog's path.
const std::string Utf8Refusal =
    ": line 1: UTF-8 text, which a run would write over as code page 866; convert it with: kovra --import @ <@; or, "
    "to read it as code page 866 as the DOS program did, run with --dos-rules\n";
const std::string EmojiLacks =
    ":1:7: the character U+1F4DD (\xF0\x9F\x93\x9D) has no code page 866 form; the command below puts \"?\" in its place\n";
const std::string EmojiRefusal =
    ": line 1: UTF-8 text, which a run would write over as code page 866; convert it with: sed "
    "'s|\xF0\x9F\x93\x9D|?|g' @ | kovra --import @ (put other text in place of the characters above as you like); "
    "or, to read it as code page 866 as the DOS program did, run with --dos-rules\n";
const std::string UnderBars = ": text under the bars at columns 64-69\n";

// A catalog line as CatLine makes it, ended by end instead of CR LF.
std::string LineEndedBy(std::string_view desc, std::string_view name, std::string_view tail, std::string_view end) {
  std::string line = CatLine(desc, "    ", name, tail);
  return line.substr(0, line.size() - 2) + std::string(end);
}

TEST(KeptText, WhatARewriteCannotKeepIsRefusedAndWhatItOverwritesIsTold) {
  // Thirty lines a Linux editor saved: one line of the whole file to the reader.
  std::string lf_changes, lf_unchanged;
  for (int i = 0; i < 30; ++i) lf_changes += LineEndedBy("description " + std::to_string(i), "NOTES.TXT", "", "\n");
  lf_unchanged = LineEndedBy("notes", "notes.txt", " kept", "\n") + lf_changes;
  const std::string tail300 = " " + std::string(300 - 80, 'x');
  const std::string tabs = std::string(34, '\t') + "word";
  const std::string head = "head" + CRLF;
  // UTF-8 as an editor writes it: Cyrillic, box drawing, an emoji.
  const std::string utf8_bars = "notes" + std::string(58, ' ') + "│    │  NOTES.TXT\n";
  const std::string utf8_cyrillic = "Заметки к выпуску\n" + utf8_bars;
  std::string utf8_long;  // 144 characters in 270 bytes
  for (int i = 0; i < 18; ++i) utf8_long += "Заметки ";
  utf8_long += "\n" + utf8_bars;
  const std::string utf8_emoji = "notes \xF0\x9F\x93\x9D\r\n" + std::string(63, ' ') + "|    |  notes.txt\r\n";
  // Code page 866 that is valid UTF-8 by chance ("рад тип"), and a coloured Cyrillic description.
  const std::string cp866_words = Cp866("рад тип") + CRLF;
  // 23 columns of coloured Cyrillic and 40 blanks: the codes take no column.
  const std::string coloured =
      "\x02\x0E" + Cp866("Архиваторы") + "\x02\x80" + Cp866(" и упаковщики") + std::string(40, ' ');
  auto coloured_line = [&](std::string_view mark, std::string_view name) {
    return coloured + Bar + std::string(mark) + Bar + "  " + std::string(name) + CRLF;
  };
  const std::string heading = "=== " + std::string(75, '=') + " ===";  // 83 columns of text

  struct Case {
    const char* what;
    std::string before;
    bool new_file;           // NEW.TXT, which no line names, so that a section is due
    int status;
    std::vector<std::string> stderr_tails;  // each stderr line after "kovra: DIR/DELKAR.DIR"
    std::string after;       // empty: the bytes as before
    bool notes = true;       // NOTES.TXT, which the lines name
  } const cases[] = {
      {"bare LF ends", lf_changes, false, 13, {": line 1" + LfRefusal}, ""},
      {"a line of 300 characters", head + CatLine("notes", "    ", "NOTES.TXT", tail300), false, 13,
       {": line 2" + LongRefusal}, ""},
      {"a TAB past the 255th column", head + tabs + CRLF + CatLine("notes", "    ", "NOTES.TXT"), false, 13,
       {": line 2" + LongRefusal}, ""},
      {"bare LF ends, no line changes", lf_unchanged, true, 13, {": line 1" + LinuxRefusal}, ""},
      {"a line of 300 characters, no line changes", head + CatLine("notes", "    ", "notes.txt", tail300), true, 1,
       {}, head + CatLine("notes", "    ", "notes.txt", tail300) + FixedHeaderLine() + EntryLine("    ", "new.txt")},
      {"a TAB past the 255th column, no line changes", CatLine("notes", "    ", "notes.txt", " " + tabs), true, 1,
       {}, CatLine("notes", "    ", "notes.txt", " " + tabs) + FixedHeaderLine() + EntryLine("    ", "new.txt")},
      {"CR-only ends", "head\r" + LineEndedBy("notes", "NOTES.TXT", "", "\r"), false, 0, {},
       head + CatLine("notes", "    ", "notes.txt")},
      {"UTF-8 Cyrillic", utf8_cyrillic, false, 13, {Utf8Refusal}, ""},
      {"UTF-8 box drawing", utf8_bars, false, 13, {Utf8Refusal}, ""},
      {"UTF-8 Cyrillic past 255 bytes, not characters", utf8_long, false, 13, {Utf8Refusal}, ""},
      {"UTF-8 emoji, nothing to change but a section", utf8_emoji, true, 13, {EmojiLacks, EmojiRefusal}, ""},
      {"code page 866 that is valid UTF-8 by chance", cp866_words, true, 1, {},
       cp866_words + FixedHeaderLine() + EntryLine("    ", "new.txt"), false},
      {"code page 866 with Cyrillic, box drawing and colours", coloured_line(" >> ", "NOTES.TXT"), false, 0, {},
       coloured_line("    ", "notes.txt")},
      // Its word in column 70 names no entry: the heading is marked missing, as any such line is.
      {"a heading over the bars", heading + CRLF + CatLine("notes", "    ", "notes.txt"), false, 1,
       {": line 1" + UnderBars},
       heading.substr(0, 63) + Bar + " -- " + Bar + heading.substr(69) + CRLF + CatLine("notes", "    ", "notes.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFileBytes(dir / "DELKAR.DIR", c.before);
    if (c.notes) WriteFileBytes(dir / "NOTES.TXT", "n");
    if (c.new_file) WriteFileBytes(dir / "NEW.TXT", "");

    ChildResult result = RunOn(dir.Path());
    EXPECT_EQ(c.status, result.Status) << result.Stdout;
    std::string want_err;
    const std::string path = dir.Path() + "/DELKAR.DIR";
    for (std::string tail : c.stderr_tails) {
      for (std::size_t at = tail.find('@'); at != std::string::npos; at = tail.find('@', at + path.size()))
        tail.replace(at, 1, path);
      want_err += "kovra: " + path + tail;
    }
    EXPECT_EQ(want_err, result.Stderr);
    if (c.status == 13) {
      EXPECT_EQ(Opening(dir.Path()) + "Runtime error 13" + CRLF, result.Stdout);
    }
    EXPECT_EQ(c.after.empty() ? c.before : c.after, ReadFileBytes(dir / "DELKAR.DIR"));
    for (const auto& [name, bytes] : SnapshotTree(dir.Path())) EXPECT_FALSE(IsTempCopyName(name)) << name;
  }
}

// A line naming a nested catalog is rebuilt ahead of the nested update, which the copy begins
// with: its text under the bars is told all the same, and once, by a run as by its preview.
TEST(KeptText, TextUnderTheBarsOfALineNamingANestedCatalogIsTold) {
  const std::string line = std::string("nested notes").append(51, ' ') + "ABCDEF" + "NESTED.DIR" + CRLF;
  const std::string nested = CatLine("notes", "    ", "notes.txt");
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-n"}}) {
    SCOPED_TRACE(options.empty() ? "run" : "preview");
    ScratchDir dir;
    WriteFileBytes(dir / "DELKAR.DIR", line);
    WriteFileBytes(dir / "NESTED.DIR", nested);
    WriteFileBytes(dir / "NOTES.TXT", "n");
    std::vector<std::string> args = options;
    args.push_back(dir.Path());
    ChildResult result = RunKovra(args, dir.Path());
    EXPECT_EQ(0, result.Status) << result.Stdout;  // a line put right is no change the status counts
    EXPECT_EQ("kovra: " + dir.Path() + "/DELKAR.DIR: line 1" + UnderBars, result.Stderr);
    const std::string want = options.empty() ? line.substr(0, 63) + Bar + "BCDE" + Bar + "nested.dir" + CRLF : line;
    EXPECT_EQ(want, ReadFileBytes(dir / "DELKAR.DIR"));
  }
}

// Two short lines merged into one by a stray 0x02 before the CR: the merged line is a catalog line
// by its length, gets the bars and a marker over its text, and the user is told.
TEST(KeptText, LinesMergedByAStrayCodeGetTheBarsAndAWarning) {
  ScratchDir dir;
  const std::string first = "first half of a note that was typed\x02\r";
  const std::string before = first + "\nand its second half, which is long enough\r\n" +
                             CatLine("notes", "    ", "notes.txt");
  WriteFileBytes(dir / "DELKAR.DIR", before);
  WriteFileBytes(dir / "NOTES.TXT", "n");
  ChildResult result = RunOn(dir.Path());
  // Its word in column 70 names no entry: the line is marked missing, as any such line is.
  EXPECT_EQ(1, result.Status) << result.Stdout;
  EXPECT_EQ("kovra: " + dir.Path() + "/DELKAR.DIR: line 1" + UnderBars, result.Stderr);
  // Columns 64 to 69 stand two bytes further on, behind the code; the code itself is kept.
  std::string want = before;
  want.replace(63 + 2, 6, Bar + " -- " + Bar);
  EXPECT_EQ(want, ReadFileBytes(dir / "DELKAR.DIR"));
}

// A second run on what a refusal left refuses again, the same way: nothing was half done.
// The description of line i ("d0", "d1", ...), appended rather than added to a literal, which GCC 12
// at -O3 takes for an overlapping copy (-Wrestrict).
std::string Desc(int i) {
  std::string d = "d";
  d += std::to_string(i);
  return d;
}

TEST(KeptText, ARefusedCatalogIsRefusedAgainUntilItIsMended) {
  ScratchDir dir;
  std::string lf;
  for (int i = 0; i < 5; ++i) lf += LineEndedBy(Desc(i), "NOTES.TXT", "", "\n");
  WriteFileBytes(dir / "DELKAR.DIR", lf);
  WriteFileBytes(dir / "NOTES.TXT", "n");
  for (int run = 0; run < 2; ++run) {
    ChildResult result = RunOn(dir.Path());
    EXPECT_EQ(13, result.Status);
    EXPECT_EQ(lf, ReadFileBytes(dir / "DELKAR.DIR"));
  }
  // Mended as the message says, the catalog is updated like any other.
  std::string crlf, want;
  for (int i = 0; i < 5; ++i) {
    crlf += LineEndedBy(Desc(i), "NOTES.TXT", "", "\r\n");
    // Only the first line that names an entry puts it in its case.
    want += CatLine(Desc(i), "    ", i == 0 ? "notes.txt" : "NOTES.TXT");
  }
  WriteFileBytes(dir / "DELKAR.DIR", crlf);
  ChildResult mended = RunOn(dir.Path());
  EXPECT_EQ(0, mended.Status) << mended.Stdout << mended.Stderr;
  EXPECT_EQ("", mended.Stderr);
  EXPECT_EQ(want, ReadFileBytes(dir / "DELKAR.DIR"));
}

}  // namespace
}  // namespace kovra::test
