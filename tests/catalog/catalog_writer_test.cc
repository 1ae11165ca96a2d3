#include "catalog/catalog_writer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "catalog/catalog_fixture.h"
#include "platform/dos_errors.h"
#include "platform/stop_cause.h"
#include "support/run_binary.h"

namespace kovra::test {
namespace {

class CatalogWriterTest : public CatalogTest {
 public:
  // Every name in the directory but the catalog's: a write that is done or refused leaves no copy.
  std::string OtherNames() const {
    std::string names;
    for (const auto& [name, bytes] : SnapshotTree(dir.Path()))
      if (name != "DELKAR.DIR") names += name + " ";
    return names;
  }
};

const std::string Head = "Catalog of sounds\r\n";
const std::string Before = CatalogLineText("wind", "    ", "README");
const std::string After = CatalogLineText("wind", "    ", "readme");
const std::string Kept = CatalogLineText("rain", " >> ", "SUB");
const std::string Tail = "the end\r\n";

// Rewrites DELKAR.DIR through the writer as the update pass does when its second line changes into
// after: the begin at that line, then every other line kept.
void RewriteSecondLine(std::string_view after) {
  TextFile source;
  CatalogWriter writer;
  AttrLine line;
  OpenTextRead(source, "DELKAR.DIR");
  WatchForShape(source);
  PrepareRewrite(writer, "DELKAR.DIR", 4096);
  ReadAttrLine(source, line);
  const std::uint64_t second = TextReadOffset(source);
  ReadAttrLine(source, line);
  BeginRewrite(writer, source, second, line, Text(after));
  ChangeLine(writer, 2, line, after);
  while (!AtDataEnd(source)) {
    KeepShortLines(writer, source);
    if (AtDataEnd(source)) break;
    ReadAttrLine(source, line);
    KeepLine(writer, line);
  }
  FinishRewrite(writer, source);
  ReleaseWriter(writer);
}

void AppendTwoLines() {
  CatalogWriter writer;
  TextFile source;
  BeginSection(writer, source, "DELKAR.DIR", false);
  KeepCatalogData(writer, source);
  AppendSectionLine(writer, "L1");
  AppendSectionLine(writer, "L2");
  FinishSection(writer, source);
}

TEST_F(CatalogWriterTest, ARewriteKeepsEveryOtherLineAndItsPreviewShowsTheChangeAndWritesNothing) {
  const std::string was = Head + Before + "\r\n" + Kept + "\r\n" + Tail;
  Write("DELKAR.DIR", was);
  ChildResult preview = RunInChild(dir.Path(), [] {
    ChooseWriteMode(WriteMode::Preview);
    RewriteSecondLine(After);
  });
  EXPECT_EQ(0, preview.Status) << preview.Stderr;
  EXPECT_EQ(Path("DELKAR.DIR") + ":2\r\n-" + Before + "\r\n+" + After + "\r\n", preview.Stdout);
  EXPECT_EQ(was, Read("DELKAR.DIR"));
  EXPECT_EQ("", OtherNames());

  RewriteSecondLine(After);
  EXPECT_EQ(Head + After + "\r\n" + Kept + "\r\n" + Tail, Read("DELKAR.DIR"));
  EXPECT_EQ("", OtherNames());
}

// The last line has no line end, and a mark near the end hides old text: the write ends the line,
// drops what stands behind the mark, and appends; the preview shows both instead.
TEST_F(CatalogWriterTest, TheSectionBeginsALineOfItsOwnAndItsPreviewShowsWhatItDropsAndAppends) {
  const std::string was = Head + "no line end\x1A" + "old\r\n";
  Write("DELKAR.DIR", was);
  ChildResult preview = RunInChild(dir.Path(), [] {
    ChooseWriteMode(WriteMode::Preview);
    AppendTwoLines();
  });
  EXPECT_EQ(0, preview.Status) << preview.Stderr;
  const std::string path = Path("DELKAR.DIR");
  EXPECT_EQ(path + ":2\r\n-old\r\n" + path + ":3\r\n+L1\r\n+L2\r\n", preview.Stdout);
  EXPECT_EQ(was, Read("DELKAR.DIR"));

  AppendTwoLines();
  EXPECT_EQ(Head + "no line end\r\nL1\r\nL2\r\n", Read("DELKAR.DIR"));
  EXPECT_EQ("", OtherNames());
}

// A read-only catalog: each write stops before anything is written, and its preview stops at the
// same point with the same lines, though it opens nothing for writing.
TEST_F(CatalogWriterTest, APreviewStopsWhereTheWriteStopsWithTheSameLines) {
  const std::string was = Head + Before + "\r\n";
  struct Case {
    const char* what;
    void (*write)();
  } const cases[] = {
      {"rewrite", [] { RewriteSecondLine(After); }},
      {"section", AppendTwoLines},
      {"whole catalog",
       [] {
         TextFile file;
         OpenTextRead(file, "DELKAR.DIR");
         const DosFileVersion read = file.Version;
         CloseText(file);
         StopOnError(ReplaceCatalog("DELKAR.DIR", read, "new\r\n"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("DELKAR.DIR", was);
    ASSERT_EQ(0, chmod(Path("DELKAR.DIR").c_str(), 0444));
    ChildResult results[2];
    for (int preview = 0; preview < 2; ++preview) {
      results[preview] = RunInChild(dir.Path(), [&] {
        if (preview) ChooseWriteMode(WriteMode::Preview);
        c.write();
      });
      EXPECT_EQ(was, Read("DELKAR.DIR"));
      EXPECT_EQ("", OtherNames());
    }
    EXPECT_EQ(5, results[0].Status);
    EXPECT_EQ("Runtime error 5\r\n", results[0].Stdout);
    EXPECT_NE("", results[0].Stderr);
    EXPECT_EQ(results[0].Status, results[1].Status);
    EXPECT_EQ(results[0].Stdout, results[1].Stdout);
    EXPECT_EQ(results[0].Stderr, results[1].Stderr);
    ASSERT_EQ(0, chmod(Path("DELKAR.DIR").c_str(), 0644));
  }
}

// Another program saved the catalog after it was read: its save is kept, in either mode.
TEST_F(CatalogWriterTest, AWholeReplaceKeepsAnotherProgramsSave) {
  for (const WriteMode mode : {WriteMode::Preview, WriteMode::Write}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ChooseWriteMode(mode);
    Write("DELKAR.DIR", "ours\r\n");
    TextFile file;
    OpenTextRead(file, "DELKAR.DIR");
    const DosFileVersion read = file.Version;
    CloseText(file);
    Write("DELKAR.DIR", "saved meanwhile by another program\r\n");
    EXPECT_EQ(DosSharingViolation, ReplaceCatalog("DELKAR.DIR", read, "new\r\n"));
    EXPECT_EQ("saved meanwhile by another program\r\n", Read("DELKAR.DIR"));
    EXPECT_EQ("", OtherNames());
    ForgetFailure();
  }
}

TEST_F(CatalogWriterTest, AnEmptyCatalogIsMadeOnlyByAWriteAndNeverOverAFile) {
  struct Case {
    WriteMode mode;
    bool taken;
    DosError error;
    bool made;
  } const cases[] = {
      {WriteMode::Write, false, DosOk, true},
      {WriteMode::Preview, false, DosOk, false},
      {WriteMode::Write, true, DosFileExists, false},
      {WriteMode::Preview, true, DosFileExists, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + (c.taken ? " taken" : " free"));
    ChooseWriteMode(c.mode);
    if (c.taken) Write("ZEL.DIR", "the user's\r\n");
    ForgetNameMaps();
    bool made = !c.made;
    EXPECT_EQ(c.error, StartEmptyCatalog("ZEL.DIR", &made));
    ForgetFailure();
    EXPECT_EQ(c.made, made);
    EXPECT_EQ(c.taken || c.made, PathPresent(Path("ZEL.DIR")));
    if (c.taken) {
      EXPECT_EQ("the user's\r\n", Read("ZEL.DIR"));
    }
    if (PathPresent(Path("ZEL.DIR"))) {
      ASSERT_EQ(0, unlink(Path("ZEL.DIR").c_str()));
    }
  }
}

}  // namespace
}  // namespace kovra::test
