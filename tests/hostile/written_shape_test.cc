// Catalogs a Linux user makes whose reading a write would keep for good: saved with LF line ends (the
// reader takes each LF for a character and runs the lines together), a line added with `echo >>`,
// two catalogs joined behind the first one's end-of-file mark. Where a rewrite or the section would
// write such a catalog, the run (and its preview) stops before anything of it is written; where
// nothing must be written it is read as always; with --dos-rules it is written as the format reads
// it. Each row: the whole run through the binary, its status, stderr and every byte of the tree.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace kovra::test {
namespace {

std::string LinuxRefusal(int line) {
  return ": line " + std::to_string(line) +
         ": LF line ends without CR: the DOS program reads each LF as a character and runs the lines together, "
         "and a write would keep them so; convert the file first with: " + LfConversion("@FILE@") + "; or give "
         "--dos-rules to write it as the DOS program reads it\n";
}

// The refusal of a line past 255 characters whose LFs are characters, as a rewrite meets it.
const std::string LongLfRefusal =
    ": line 1: LF line ends without CR: a rewrite would cut the file's lines at 255 characters; convert the file "
    "first with: " + LfConversion("@FILE@") + "; or give --dos-rules to cut them as the DOS program does\n";

std::string JoinedRefusal(int line, std::size_t byte, const std::string& file) {
  const std::string at = std::to_string(byte);
  return ": line " + std::to_string(line) + ": text behind an end-of-file mark (0x1A) at byte " + at +
         ": it may be another catalog, or sections that runs of the DOS program appended again and again, unseen "
         "behind the mark, and a write would drop it; to drop it, cut the file there (truncate -s " + at + " " +
         file + "); to keep it, remove the mark; or give --dos-rules to drop it as the DOS program does\n";
}

// A catalog of lines lines as a Linux editor saves it, each ended by LF alone: the first names
// gone.txt (no such file) with the marker mark, the others are notes that begin with blanks, so that
// to the reader the whole file is one catalog line whose name is "gone.txt\n".
std::string LfCatalog(int lines, std::string_view mark) {
  std::string text = CatLine("first", mark, "gone.txt");
  text.resize(text.size() - 2);
  text += "\n";
  for (int i = 2; i <= lines; ++i) text += "  note " + std::to_string(i) + "\n";
  return text;
}

// What a rewrite by the format's rules makes of LfCatalog(lines, "    "): the one line marked
// missing, cut at 255 characters, ended by CR LF.
std::string LfRewritten(int lines) {
  std::string line = LfCatalog(lines, "    ");
  line.replace(64, 4, " -- ");
  if (line.size() > 255) line.resize(255);
  return line + CRLF;
}

std::string Section() { return FixedHeaderLine() + EntryLine("    ", "new.txt"); }

TEST(WrittenShape, ACatalogAWriteWouldKeepMisreadIsRefusedUnlessTheDosRulesAreAsked) {
  // A CR LF catalog with a line of its own that needs a rewrite (NOTES.TXT into lower case).
  const std::string crlf = CatLine("first", "    ", "NOTES.TXT") + CatLine("second", " -- ", "gone.txt");
  const std::string crlf_done = CatLine("first", "    ", "notes.txt") + CatLine("second", " -- ", "gone.txt");
  // A stray LF inside a description: one LF character among three CR line ends.
  const std::string stray = CatLine("one\ntwo", "    ", "NOTES.TXT") + CatLine("three", " -- ", "gone.txt") + "end\r\n";
  const std::string stray_done =
      CatLine("one\ntwo", "    ", "notes.txt") + CatLine("three", " -- ", "gone.txt") + "end\r\n";
  const std::string echoed = crlf + "added by echo\n";
  // Joined: the first catalog ends in its mark, the second (three lines, past 128 bytes) follows.
  const std::string second_half =
      CatLine("second half 1", "    ", "a.txt") + CatLine("second half 2", "    ", "b.txt") + "last words\r\n";
  const std::string joined = crlf + "\x1A" + second_half;
  const std::string joined_section = crlf_done + "\x1A" + second_half;
  const std::string near_mark = crlf + "\x1A" + "old junk\r\n";
  const std::string padded = crlf + "\x1A" + std::string(200, '\0') + "\x1A\x1A";
  const std::string shown_half = "-last words";

  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string before;
    bool new_file;          // NEW.TXT, which no line names, so that a section is due
    bool notes;             // NOTES.TXT, which the CR LF lines name
    int status;
    std::string stderr_tail;  // after "kovra: DIR/DELKAR.DIR", or none
    std::string after;        // empty: the bytes as before
    std::string shown = "";   // a line the preview's standard output holds
  };
  const std::string file = "@FILE@";  // the catalog's path, as the refusal names it
  std::vector<Case> cases = {
      // LF ends, a rewrite due (the merged line is marked missing).
      {"2 LF lines, rewrite", {}, LfCatalog(2, "    "), false, false, 13, LinuxRefusal(1), ""},
      {"2 LF lines, rewrite, -n", {"-n"}, LfCatalog(2, "    "), false, false, 13, LinuxRefusal(1), ""},
      {"2 LF lines, rewrite, --dos-rules", {"--dos-rules"}, LfCatalog(2, "    "), false, false, 1, "", LfRewritten(2)},
      {"3 LF lines, rewrite", {}, LfCatalog(3, "    "), false, false, 13, LinuxRefusal(1), ""},
      {"3 LF lines, rewrite, -n", {"-n"}, LfCatalog(3, "    "), false, false, 13, LinuxRefusal(1), ""},
      {"3 LF lines, rewrite, --dos-rules", {"--dos-rules"}, LfCatalog(3, "    "), false, false, 1, "", LfRewritten(3)},
      {"30 LF lines, rewrite", {}, LfCatalog(30, "    "), false, false, 13, LongLfRefusal, ""},
      {"30 LF lines, rewrite, -n", {"-n"}, LfCatalog(30, "    "), false, false, 13, LongLfRefusal, ""},
      {"30 LF lines, rewrite, --dos-rules", {"--dos-rules"}, LfCatalog(30, "    "), false, false, 1, "",
       LfRewritten(30)},
      // LF ends, only the section due.
      {"2 LF lines, section", {}, LfCatalog(2, " -- "), true, false, 13, LinuxRefusal(1), ""},
      {"2 LF lines, section, -n", {"-n"}, LfCatalog(2, " -- "), true, false, 13, LinuxRefusal(1), ""},
      {"2 LF lines, section, --dos-rules", {"--dos-rules"}, LfCatalog(2, " -- "), true, false, 1, "",
       LfCatalog(2, " -- ") + CRLF + Section()},
      {"3 LF lines, section", {}, LfCatalog(3, " -- "), true, false, 13, LinuxRefusal(1), ""},
      {"3 LF lines, section, -n", {"-n"}, LfCatalog(3, " -- "), true, false, 13, LinuxRefusal(1), ""},
      {"3 LF lines, section, --dos-rules", {"--dos-rules"}, LfCatalog(3, " -- "), true, false, 1, "",
       LfCatalog(3, " -- ") + CRLF + Section()},
      {"30 LF lines, section", {}, LfCatalog(30, " -- "), true, false, 13, LinuxRefusal(1), ""},
      {"30 LF lines, section, -n", {"-n"}, LfCatalog(30, " -- "), true, false, 13, LinuxRefusal(1), ""},
      {"30 LF lines, section, --dos-rules", {"--dos-rules"}, LfCatalog(30, " -- "), true, false, 1, "",
       LfCatalog(30, " -- ") + CRLF + Section()},
      // LF ends, nothing to write: read as always.
      {"2 LF lines, nothing to write", {}, LfCatalog(2, " -- "), false, false, 0, "", ""},
      {"3 LF lines, nothing to write", {}, LfCatalog(3, " -- "), false, false, 0, "", ""},
      {"30 LF lines, nothing to write", {}, LfCatalog(30, " -- "), false, false, 0, "", ""},
      {"2 LF lines, nothing to write, -n", {"-n"}, LfCatalog(2, " -- "), false, false, 0, "", ""},
      // One LF character in a CR LF catalog: rewritten as always.
      {"CR LF with a stray LF", {}, stray, false, true, 0, "", stray_done},
      // A line added with echo >>.
      {"echo >>, rewrite", {}, echoed, false, true, 13, LinuxRefusal(3), ""},
      {"echo >>, rewrite, -n", {"-n"}, echoed, false, true, 13, LinuxRefusal(3), ""},
      {"echo >>, rewrite, --dos-rules", {"--dos-rules"}, echoed, false, true, 0, "",
       crlf_done + "added by echo\n" + CRLF},
      {"echo >>, section", {}, crlf_done + "added by echo\n", true, true, 13, LinuxRefusal(3), ""},
      {"echo >>, section, -n", {"-n"}, crlf_done + "added by echo\n", true, true, 13, LinuxRefusal(3), ""},
      {"echo >>, section, --dos-rules", {"--dos-rules"}, crlf_done + "added by echo\n", true, true, 1, "",
       crlf_done + "added by echo\n" + CRLF + Section()},
      {"echo >>, nothing to write", {}, crlf_done + "added by echo\n", false, true, 0, "", ""},
      // Text behind a mark before the last 128 bytes.
      {"joined, rewrite", {}, joined, false, true, 13, JoinedRefusal(3, crlf.size(), file), ""},
      {"joined, rewrite, -n", {"-n"}, joined, false, true, 13, JoinedRefusal(3, crlf.size(), file), ""},
      {"joined, rewrite, --dos-rules", {"--dos-rules"}, joined, false, true, 0, "", crlf_done},
      {"joined, rewrite, -n --dos-rules", {"-n", "--dos-rules"}, joined, false, true, 0, "", "", shown_half},
      {"joined, section", {}, joined_section, true, true, 13, JoinedRefusal(3, crlf.size(), file), ""},
      {"joined, section, -n", {"-n"}, joined_section, true, true, 13, JoinedRefusal(3, crlf.size(), file), ""},
      {"joined, section, --dos-rules", {"--dos-rules"}, joined_section, true, true, 1, "", crlf_done + Section()},
      {"joined, section, -n --dos-rules", {"-n", "--dos-rules"}, joined_section, true, true, 1, "", "",
       shown_half},
      {"joined, nothing to write", {}, joined_section, false, true, 0, "", ""},
      // A mark within the last 128 bytes, and one followed by padding alone: dropped as always.
      {"mark near the end", {}, near_mark, false, true, 0, "", crlf_done},
      {"mark near the end, -n", {"-n"}, near_mark, false, true, 0, "", "", "-old junk"},
      {"mark near the end, section", {}, crlf_done + "\x1A" + "old junk\r\n", true, true, 1, "",
       crlf_done + Section()},
      {"mark and padding", {}, padded, false, true, 0, "", crlf_done},
      {"mark and padding, section", {}, crlf_done + padded.substr(crlf.size()), true, true, 1, "",
       crlf_done + Section()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFileBytes(dir / "DELKAR.DIR", c.before);
    std::map<std::string, std::string> want_tree = {{"DELKAR.DIR", c.after.empty() ? c.before : c.after}};
    if (c.notes) WriteFileBytes(dir / "NOTES.TXT", "n"), want_tree["NOTES.TXT"] = "n";
    if (c.new_file) WriteFileBytes(dir / "NEW.TXT", ""), want_tree["NEW.TXT"] = "";

    std::vector<std::string> args = c.options;
    args.push_back(dir.Path());
    ChildResult result = RunKovra(args, "/", FixedDate);
    EXPECT_EQ(c.status, result.Status) << result.Stdout;
    std::string want_err = c.stderr_tail.empty() ? "" : "kovra: " + dir.Path() + "/DELKAR.DIR" + c.stderr_tail;
    if (const std::size_t at = want_err.find(file); at != std::string::npos)
      want_err.replace(at, file.size(), dir.Path() + "/DELKAR.DIR");
    EXPECT_EQ(want_err, result.Stderr);
    if (c.status == 13) {
      EXPECT_EQ(Opening(dir.Path()) + "Runtime error 13" + CRLF, result.Stdout);
    }
    if (!c.shown.empty()) {
      EXPECT_NE(std::string::npos, result.Stdout.find(c.shown + CRLF)) << result.Stdout;
    }
    EXPECT_EQ(want_tree, SnapshotTree(dir.Path()));
  }
}

// The remedies the refusals print, followed as written, give a catalog the next run writes whole.
TEST(WrittenShape, TheRemediesTheRefusalsNameMendTheCatalog) {
  ScratchDir dir;
  WriteFileBytes(dir / "NOTES.TXT", "n");
  const std::string first = CatLine("first", "    ", "NOTES.TXT");
  const std::string second_half = CatLine("second half", "    ", "notes.txt") + std::string(60, '=') + CRLF;
  WriteFileBytes(dir / "DELKAR.DIR", first + "\x1A" + second_half);
  ASSERT_EQ(13, RunOn(dir.Path()).Status);
  // Cut there: the first half alone.
  ASSERT_EQ(0, truncate((dir / "DELKAR.DIR").c_str(), static_cast<off_t>(first.size())));
  ChildResult cut = RunOn(dir.Path());
  EXPECT_EQ(0, cut.Status) << cut.Stderr;
  EXPECT_EQ(CatLine("first", "    ", "notes.txt"), ReadFileBytes(dir / "DELKAR.DIR"));

  // The mark removed: both halves.
  WriteFileBytes(dir / "DELKAR.DIR", first + second_half);
  ChildResult unmarked = RunOn(dir.Path());
  EXPECT_EQ(0, unmarked.Status) << unmarked.Stderr;
  EXPECT_EQ(CatLine("first", "    ", "notes.txt") + second_half, ReadFileBytes(dir / "DELKAR.DIR"));

  // LF ends converted by the command the refusal prints, run as printed: an LF that a colour code
  // takes as its attribute (0x0A, light green) stays one, and a CR that a code takes stays too.
  std::string notes = CatLine("notes", "    ", "NOTES.TXT");
  notes.resize(notes.size() - 2);
  const std::string notes_done = CatLine("notes", "    ", "notes.txt");
  struct Case {
    const char* what;
    std::string before;
    std::string after;  // as the next run leaves it
  } const cases[] = {
      {"plain LF ends", "head\n" + notes + "\n", "head" + CRLF + notes_done},
      {"a light green title", "\x02\x0AGreen\n" + notes + "\n", "\x02\x0AGreen" + CRLF + notes_done},
      // The rewrite drops a code that no character follows, as ever.
      {"a colour code whose attribute is 0x02 at a line's end", "head\x02\x02\n" + notes + "\n",
       "head" + CRLF + notes_done},
      // The reader takes CR CR LF for a line ended by CR and an empty line: both stay.
      {"an empty line after a CR", "head\r\r\n" + notes + "\n", "head" + CRLF + CRLF + notes_done},
      {"a colour code whose attribute is a CR", "head\x02\r\nnext\n" + notes + "\n",
       "head\x02\r\nnext" + CRLF + notes_done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dir / "DELKAR.DIR", c.before);
    const ChildResult refused = RunOn(dir.Path());
    ASSERT_EQ(13, refused.Status);
    const std::string from = "convert the file first with: ";
    const std::size_t start = refused.Stderr.find(from);
    ASSERT_NE(std::string::npos, start) << refused.Stderr;
    const std::size_t end = refused.Stderr.find("; or give", start);
    const std::string command = refused.Stderr.substr(start + from.size(), end - start - from.size());
    EXPECT_EQ(0, RunKovra({}, "/", {"sh", "-c", command, "sh"}).Status) << command;
    ChildResult converted = RunOn(dir.Path());
    EXPECT_EQ(0, converted.Status) << converted.Stderr;
    EXPECT_EQ(c.after, ReadFileBytes(dir / "DELKAR.DIR"));
  }
}

}  // namespace
}  // namespace kovra::test
