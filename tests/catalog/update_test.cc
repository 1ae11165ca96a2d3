#include <sys/stat.h>

#include "catalog/catalog_fixture.h"
#include "platform/name_map.h"
#include "support/run_binary.h"

namespace kovra::test {
namespace {

// The directory every outcome case starts from: files, directories with and without a catalog file of
// their own, a nested catalog file, and a directory whose name ends in .DIR.
void MakeOutcomeDirectory(CatalogTest& t) {
  t.Write("README", "read me\r\n");
  t.Write("NOTES.TXT", "");
  t.Write("NESTED.DIR", CatalogLineText("", "    ", "notes.txt") + "\r\n");
  t.Write("SUB/DELKAR.DIR", "");
  t.Write("SUB/FILE.TXT", "");
  t.Write("SUB/INNER/ZEL.DIR", "");
  t.Write("PLAIN/x", "");
  t.Write("ARCHIVE.DIR/x", "");
}

struct Outcome {
  const char* what;
  std::string_view mark_in;
  std::string_view name_in;
  EntryState preset;  // state given to the named entry before the update (Unlisted: as listed)
  std::string_view mark_out;
  std::string_view name_out;
  std::int16_t links_up, missing, found;
};

TEST_F(CatalogTest, EveryOutcomeOfACatalogLine) {
  const Outcome cases[] = {
      {"no name, known marker cleared", " ?? ", "", EntryState::Unlisted, "    ", "", 0, 0, 0},
      {"no name, missing marker cleared", " -- ", "", EntryState::Unlisted, "    ", "", 0, 0, 0},
      {"path on drive a, not probed", " >> ", "a:\\setup", EntryState::Unlisted, "    ", "a:\\setup", 0, 0, 0},
      {"path on drive B, not probed", " -- ", "B:\\X", EntryState::Unlisted, "    ", "B:\\X", 0, 0, 0},
      {"colon at 3, not probed", MarkLoop, "ab:c", EntryState::Unlisted, "    ", "ab:c", 0, 0, 0},
      {"path to a directory with a catalog", " -- ", "sub\\inner", EntryState::Unlisted, " >> ", "SUB\\INNER", 0, 0, 1},
      {"path to a directory without one", " >> ", ".\\plain", EntryState::Unlisted, "    ", ".\\PLAIN", 0, 0, 0},
      {"path to a file", " \xC4\xC4 ", "Sub\\File.TXT", EntryState::Unlisted, "    ", "sub\\file.txt", 0, 0, 1},
      {"path on drive C", "    ", "c:\\tmp\\", EntryState::Unlisted, "    ", "C:\\TMP\\", 0, 0, 0},
      {"path that is gone", "    ", "sub\\gone", EntryState::Unlisted, " -- ", "sub\\gone", 0, 1, 0},
      {"path still gone", " -- ", "..\\gone-for-good", EntryState::Unlisted, " -- ", "..\\gone-for-good", 0, 0, 0},
      {"path gone, old marker", " \xC4\xC4 ", "sub\\gone", EntryState::Unlisted, " -- ", "sub\\gone", 0, 0, 0},
      {"entry not in the table", "ABCD", "gone.txt", EntryState::Unlisted, " -- ", "gone.txt", 0, 1, 0},
      {"directory with a catalog", "    ", "sub", EntryState::Unlisted, " >> ", "SUB", 0, 0, 0},
      {"directory without one, was missing", " -- ", "Plain", EntryState::Unlisted, "    ", "PLAIN", 0, 0, 1},
      {"directory named .DIR", "    ", "archive.dir", EntryState::Unlisted, "    ", "ARCHIVE.DIR", 0, 0, 0},
      {"file", " >> ", "ReadMe", EntryState::Unlisted, "    ", "readme", 0, 0, 0},
      {"file with a trailing dot", "    ", "README.", EntryState::Unlisted, "    ", "readme.", 0, 0, 0},
      {"nested catalog file", " -- ", "NESTED.DIR", EntryState::Unlisted, "    ", "nested.dir", 0, 0, 1},
      {"the top catalog itself", " >> ", "DelKar.Dir", EntryState::Unlisted, MarkLoop, "DelKar.Dir", 1, 0, 0},
      {"a catalog of the leftover pass", "    ", "NESTED.DIR", EntryState::NewCatalog, "    ", "NESTED.DIR", 0, 0, 0},
      {"an entry already listed", " >> ", "Sub", EntryState::Listed, "    ", "Sub", 0, 0, 0},
      {"listed, was missing", " -- ", "Sub", EntryState::Listed, "    ", "Sub", 0, 0, 1},
      {"a marker of the user's own", "new!", "readme", EntryState::Unlisted, "new!", "readme", 0, 0, 0},
      {"the user's marker on a missing entry", "new!", "nothing", EntryState::Unlisted, " -- ", "nothing", 0, 1, 0},
  };
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCatalogAndBelow();
    MakeOutcomeDirectory(*this);
    std::string line_in = CatalogLineText("  description", c.mark_in, "  " + std::string(c.name_in) + " tail");
    if (c.name_in.empty()) line_in = CatalogLineText("  description", c.mark_in, "");
    Write("DELKAR.DIR", line_in + "\r\n");
    ListDirectory();
    std::int16_t slot = 0;
    ASSERT_TRUE(FindEntry("DELKAR.DIR", &slot));
    kovra::Catalog.EntryTable[slot]->State = EntryState::Open;
    if (c.preset != EntryState::Unlisted && FindEntry(c.name_in, &slot)) kovra::Catalog.EntryTable[slot]->State = c.preset;
    UpdateCatalog("DELKAR.DIR");

    std::string want = CatalogLineText("  description", c.mark_out, "  " + std::string(c.name_out) + " tail");
    if (c.name_in.empty()) want = CatalogLineText("  description", c.mark_out, "");
    EXPECT_EQ(want + "\r\n", Read("DELKAR.DIR"));
    EXPECT_EQ(c.links_up, kovra::Catalog.Counters.LinksUp);
    EXPECT_EQ(c.missing, kovra::Catalog.Counters.Missing);
    EXPECT_EQ(c.found, kovra::Catalog.Counters.Found);
    EXPECT_FALSE(PathPresent(Path("DELKAR.tmp")));
  }
}

TEST_F(CatalogTest, EntryStatesAfterTheFirstReference) {
  MakeOutcomeDirectory(*this);
  Write("DELKAR.DIR", CatalogLineText("", "    ", "sub\\") + "\r\n" + CatalogLineText("", "    ", "nested.dir") +
                          "\r\n" + CatalogLineText("", "    ", "sub\\file.txt") + "\r\n");
  UpdateAsTop("DELKAR.DIR");
  EXPECT_EQ(EntryState::Listed, StateOf("SUB"));
  EXPECT_EQ(EntryState::Listed, StateOf("NESTED.DIR"));
  // The nested catalog named notes.txt; a path reference never moves a state.
  EXPECT_EQ(EntryState::Listed, StateOf("NOTES.TXT"));
  EXPECT_EQ(EntryState::Unlisted, StateOf("README"));
  EXPECT_EQ(EntryState::Open, StateOf("DELKAR.DIR"));
}

TEST_F(CatalogTest, ADirectoryNamedTwiceGetsItsCaseAndMarkerOnlyOnce) {
  MakeOutcomeDirectory(*this);
  Write("DELKAR.DIR", CatalogLineText("first", "    ", "sub\\ x") + "\r\n" +
                          CatalogLineText("second", " >> ", "sub\\ y") + "\r\n");
  UpdateAsTop("DELKAR.DIR");
  EXPECT_EQ(CatalogLineText("first", " >> ", "SUB\\ x") + "\r\n" + CatalogLineText("second", "    ", "sub\\ y") + "\r\n",
            Read("DELKAR.DIR"));
}

TEST_F(CatalogTest, LinesUpTo68CharactersAreFreeText) {
  std::string free68 = std::string(63, 'x') + "\xB3 -- ";  // a bar and a marker, but only 68 characters
  ASSERT_EQ(68u, free68.size());
  std::string line69 = std::string(63, 'y') + "| ?? |";
  std::string wrong_bars = CatalogLineText("z", "    ", "readme");
  wrong_bars[63] = 'L';
  wrong_bars[68] = 'R';
  Write("README", "");
  Write("DELKAR.DIR", free68 + "\r\n" + line69 + "\r\n" + wrong_bars + "\r\n");
  UpdateAsTop("DELKAR.DIR");
  EXPECT_EQ(free68 + "\r\n" + CatalogLineText(std::string(63, 'y'), "    ", "") + "\r\n" +
                CatalogLineText("z", "    ", "readme") + "\r\n",
            Read("DELKAR.DIR"));
}

TEST_F(CatalogTest, ALoneBackslashIsWrittenBackAndLookedUpNowhere) {
  Write("DELKAR.DIR", CatalogLineText("", " -- ", "  \\  note") + "\r\n");
  UpdateAsTop("DELKAR.DIR");
  EXPECT_EQ(CatalogLineText("", "    ", "  \\  note") + "\r\n", Read("DELKAR.DIR"));
  EXPECT_EQ(0, kovra::Catalog.Counters.Missing);
  EXPECT_EQ(0, kovra::Catalog.Counters.Found);
}

TEST_F(CatalogTest, AttributesAndTabsSurviveARewrite) {
  // The description's first word in attribute 0x0E, a TAB in the gap; the name changes case, so the
  // file is rewritten: the codes come back where the attribute changes, the TAB as blanks.
  Write("README", "");
  std::string desc = "\x02\x0E" "Word\x02\x80" " rest";
  std::string in = desc + std::string(63 - 9, ' ') + "\xB3    \xB3\tREADME\r\n";
  Write("DELKAR.DIR", in);
  UpdateAsTop("DELKAR.DIR");
  std::string gap(3, ' ');  // the TAB after column 69 fills columns 70 to 72
  EXPECT_EQ(desc + std::string(63 - 9, ' ') + "\xB3    \xB3" + gap + "readme\r\n", Read("DELKAR.DIR"));
}

TEST_F(CatalogTest, ACatalogDifferingOnlyInTabsOrCodesIsNotRewritten) {
  Write("README", "");
  // Already right in every character, but written with a TAB, a code that changes nothing, a CR
  // without LF and bytes behind the end of the data: a rewrite would change the bytes, so none is made.
  std::string bytes = "\x02\x80" "free\ttext\r\n" + CatalogLineText("desc", "    ", "readme") + "\r\x1A trailing";
  Write("DELKAR.DIR", bytes);
  struct stat before {};
  ASSERT_EQ(0, stat(Path("DELKAR.DIR").c_str(), &before));
  UpdateAsTop("DELKAR.DIR");
  EXPECT_EQ(bytes, Read("DELKAR.DIR"));
  struct stat after {};
  ASSERT_EQ(0, stat(Path("DELKAR.DIR").c_str(), &after));
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(PathPresent(Path("DELKAR.tmp")));
}

// The copy is made only at the first line that changes; every line in front of it then comes out
// as a rewrite writes it, not as it was read, exactly as if the copy had been made from the start.
TEST_F(CatalogTest, LinesInFrontOfTheFirstChangeAreWrittenAsARewriteWritesThem) {
  const std::string changed_in = CatalogLineText("c", "    ", "  CHANGE.TXT") + "\r\n";
  const std::string changed_out = CatalogLineText("c", "    ", "  change.txt") + "\r\n";
  const std::string long_line = CatalogLineText("long", "    ", "  readme " + std::string(255 - 78, 'y'));
  // More than any buffer holds, so that the lines in front are read from the file again.
  std::string many_in, many_out;
  for (int i = 0; i < 6000; ++i) {
    many_in += "tab\t" + std::to_string(i) + "\r\n";
    many_out += "tab     " + std::to_string(i) + "\r\n";
  }
  struct Case {
    const char* what;
    std::string in, out;
  } const cases[] = {
      {"a TAB", "free\ttext\r\n", "free    text\r\n"},
      {"codes that change nothing", "\x02\x80" "free\x02\x80" "text\x02\x0E\r\n", "freetext\r\n"},
      {"a colour code kept", "\x02\x0E" "word\x02\x0E" "s\r\n", "\x02\x0E" "words\r\n"},
      // A lone LF is a character of its line to the reader; a lone CR ends the line and gets its LF.
      {"LF-only and CR-only ends", "one\ntwo\r\nthree\rfour\r\n", "one\ntwo\r\nthree\r\nfour\r\n"},
      {"a line of 255 characters", long_line + "\r\n", long_line + "\r\n"},
      {"a code behind its 255th character, dropped", long_line + "\x02\r\n", long_line + "\r\n"},
      {"lines in front that fill more than a buffer", many_in, many_out},
      {"a catalog line with a TAB in its gap", CatalogLineText("t", "    ", "\treadme") + "\r\n",
       CatalogLineText("t", "    ", "   readme") + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCatalogAndBelow();
    Write("README", "");
    Write("CHANGE.TXT", "");
    Write("DELKAR.DIR", c.in + changed_in + "after\ttab\r\n");
    UpdateAsTop("DELKAR.DIR");
    EXPECT_EQ(c.out + changed_out + "after   tab\r\n", Read("DELKAR.DIR"));
  }
}

// A nested update runs in front of the first change of the catalog that names it: the nested file
// is replaced first, and the outer copy made afterwards still gets every line in front.
TEST_F(CatalogTest, TheFirstChangeAfterANestedUpdateKeepsTheLinesInFront) {
  Write("NOTES.TXT", "");
  Write("CHANGE.TXT", "");
  Write("NESTED.DIR", "in\tnested\r\n" + CatalogLineText("", "    ", "  NOTES.TXT") + "\r\n");
  Write("DELKAR.DIR", "top\ttab\r\n" + CatalogLineText("n", "    ", "  nested.dir") + "\r\n" +
                          CatalogLineText("c", "    ", "  CHANGE.TXT") + "\r\n");
  UpdateAsTop("DELKAR.DIR");
  EXPECT_EQ("in      nested\r\n" + CatalogLineText("", "    ", "  notes.txt") + "\r\n", Read("NESTED.DIR"));
  EXPECT_EQ("top     tab\r\n" + CatalogLineText("n", "    ", "  nested.dir") + "\r\n" +
                CatalogLineText("c", "    ", "  change.txt") + "\r\n",
            Read("DELKAR.DIR"));
}

// A line that names a nested catalog file and changes itself gets its catalog's copy before the
// nested update runs: the lines in front, the line and the lines after come out as a rewrite writes
// them, whatever the nested file does; a catalog whose lines stay as they are is left untouched.
TEST_F(CatalogTest, ALineNamingANestedCatalogKeepsEveryLineAroundIt) {
  const std::string nested_changes = CatalogLineText("", "    ", "  NOTES.TXT") + "\r\n";
  const std::string nested_stays = CatalogLineText("", "    ", "  notes.txt") + "\r\n";
  struct Case {
    const char* what;
    std::string nested, naming_in, naming_out;
  } const cases[] = {
      {"name in upper case", nested_changes, "  NESTED.DIR", "  nested.dir"},
      {"name with a trailing backslash", nested_changes, "  Nested.Dir\\ tail", "  nested.dir\\ tail"},
      {"nested file unchanged", nested_stays, "  NESTED.DIR", "  nested.dir"},
      {"only the marker changes", nested_changes, "  nested.dir", "  nested.dir"},
      {"nothing changes", nested_stays, "  nested.dir", "  nested.dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCatalogAndBelow();
    Write("NOTES.TXT", "");
    Write("NESTED.DIR", c.nested);
    const bool mark_changes = std::string_view(c.what) == "only the marker changes";
    const std::string top = "top\ttab\r\n" + CatalogLineText("n", mark_changes ? " -- " : "    ", c.naming_in) +
                            "\r\nafter\ttab\r\n";
    Write("DELKAR.DIR", top);
    struct stat top_before {}, nested_before {};
    ASSERT_EQ(0, stat(Path("DELKAR.DIR").c_str(), &top_before));
    ASSERT_EQ(0, stat(Path("NESTED.DIR").c_str(), &nested_before));
    UpdateAsTop("DELKAR.DIR");
    EXPECT_EQ(nested_stays, Read("NESTED.DIR"));
    struct stat top_after {}, nested_after {};
    ASSERT_EQ(0, stat(Path("DELKAR.DIR").c_str(), &top_after));
    ASSERT_EQ(0, stat(Path("NESTED.DIR").c_str(), &nested_after));
    EXPECT_EQ(c.nested == nested_stays, nested_before.st_ino == nested_after.st_ino);
    if (std::string_view(c.what) == "nothing changes") {
      EXPECT_EQ(top, Read("DELKAR.DIR"));
      EXPECT_EQ(top_before.st_ino, top_after.st_ino);
      EXPECT_EQ(top_before.st_mtim.tv_nsec, top_after.st_mtim.tv_nsec);
    } else {
      EXPECT_EQ("top     tab\r\n" + CatalogLineText("n", "    ", c.naming_out) + "\r\nafter   tab\r\n",
                Read("DELKAR.DIR"));
    }
    EXPECT_EQ(EntryState::Listed, StateOf("NESTED.DIR"));
  }
}

TEST_F(CatalogTest, NestedCatalogsAreUpdatedDepthFirstAndLoopsMarked) {
  // DELKAR.DIR -> A.DIR -> B.DIR -> (A.DIR: loop, DELKAR.DIR: loop, C.TXT)
  Write("C.TXT", "");
  Write("A.DIR", CatalogLineText("a", "    ", "B.DIR") + "\r\n");
  Write("B.DIR", CatalogLineText("b1", "    ", "A.DIR") + "\r\n" + CatalogLineText("b2", "    ", "delkar.dir") +
                     "\r\n" + CatalogLineText("b3", "    ", "C.TXT") + "\r\n");
  Write("DELKAR.DIR", CatalogLineText("top", "    ", "A.DIR") + "\r\n" + CatalogLineText("top2", "    ", "c.txt") +
                          "\r\n");
  UpdateAsTop("DELKAR.DIR");
  EXPECT_EQ(CatalogLineText("b1", MarkLoop, "A.DIR") + "\r\n" + CatalogLineText("b2", MarkLoop, "delkar.dir") + "\r\n" +
                CatalogLineText("b3", "    ", "c.txt") + "\r\n",
            Read("B.DIR"));
  EXPECT_EQ(CatalogLineText("a", "    ", "b.dir") + "\r\n", Read("A.DIR"));
  // C.TXT was named first inside B.DIR: the top catalog's later line keeps the case as written.
  EXPECT_EQ(CatalogLineText("top", "    ", "a.dir") + "\r\n" + CatalogLineText("top2", "    ", "c.txt") + "\r\n",
            Read("DELKAR.DIR"));
  EXPECT_EQ(2, kovra::Catalog.Counters.LinksUp);
  EXPECT_EQ(EntryState::Listed, StateOf("A.DIR"));
  EXPECT_EQ(EntryState::Listed, StateOf("B.DIR"));
}

TEST_F(CatalogTest, AnEmptyCatalogIsLeftAlone) {
  Write("DELKAR.DIR", "");
  UpdateAsTop("DELKAR.DIR");
  EXPECT_EQ("", Read("DELKAR.DIR"));
  EXPECT_FALSE(PathPresent(Path("DELKAR.tmp")));
}

TEST_F(CatalogTest, AFileBearingTheTemporaryNameSurvives) {
  Write("README", "");
  Write("delkar.TMP", "the user's own file\r\n");
  Write("DELKAR.DIR", CatalogLineText("", "    ", "README") + "\r\n");
  UpdateAsTop("DELKAR.DIR");
  EXPECT_EQ("the user's own file\r\n", Read("delkar.TMP"));
  EXPECT_EQ(CatalogLineText("", "    ", "readme") + "\r\n", Read("DELKAR.DIR"));
  EXPECT_FALSE(PathPresent(Path("DELKAR.t01")));
}

TEST_F(CatalogTest, TheRewriteKeepsTheHostNameAndMode) {
  Write("README", "");
  Write("Delkar.dir", CatalogLineText("", "    ", "README") + "\r\n");
  ASSERT_EQ(0, chmod(Path("Delkar.dir").c_str(), 0640));
  UpdateAsTop("DELKAR.DIR");
  EXPECT_EQ(CatalogLineText("", "    ", "readme") + "\r\n", Read("Delkar.dir"));
  struct stat st {};
  ASSERT_EQ(0, stat(Path("Delkar.dir").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  EXPECT_FALSE(PathPresent(Path("DELKAR.DIR")));
}

TEST_F(CatalogTest, AReadOnlyCatalogThatMustChangeStopsTheRun) {
  Write("README", "");
  std::string bytes = CatalogLineText("", "    ", "README") + "\r\n";
  Write("DELKAR.DIR", bytes);
  ASSERT_EQ(0, chmod(Path("DELKAR.DIR").c_str(), 0444));
  ChildResult result = RunInChild(dir.Path(), [&] { UpdateAsTop("DELKAR.DIR"); });
  EXPECT_EQ("Runtime error 5\r\n", result.Stdout);
  EXPECT_EQ(5, result.Status);
  EXPECT_EQ(bytes, Read("DELKAR.DIR"));
}

}  // namespace
}  // namespace kovra::test
