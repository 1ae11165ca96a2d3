#include "catalog/catalog_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog_fixture.h"

namespace kovra::test {
namespace {

class CatalogText : public CatalogTest {};

TEST_F(CatalogText, NoTextIsNoCharacterButBlanksAndLineEndsInTheData) {
  struct Case {
    std::string Bytes;
    bool NoText;
  } const cases[] = {
      {"", true},
      {"\r\n\r\n", true},
      {" \t\r\n\n\r", true},
      {"\x02\x0E  \x02\x80\r\n", true},  // colours of blanks
      {"\x02\x1A\r\n", true},            // a code's 0x1A is an attribute, not the end of the data
      {"\r\n\x1A" "behind", true},       // behind the end of the data
      {"\x02", true},
      {"\r\n.\r\n", false},
      {std::string(1, '\0'), false},
      {"\x02\x0E\x02\x41", true},   // two codes, the second of attribute 0x41
      {"\x02\x0E" "A", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.NoText, HoldsNoText(c.Bytes)) << testing::PrintToString(c.Bytes);
}

// Each remark as "LINE:COLUMN" with a "!" for one that forbids the write.
std::vector<std::string> Judged(const std::string& was, const std::string& bytes) {
  std::vector<std::string> out;
  for (const CatalogRemark& remark : JudgeNewCatalog(was, bytes))
    out.push_back(std::to_string(remark.Line) + ":" + std::to_string(remark.Column) + (remark.Refused ? "!" : ""));
  return out;
}

TEST_F(CatalogText, OnlyChangedLinesAreJudgedEachAgainstTheLineItWasMadeFrom) {
  const std::string entry = CatalogLineText("report", "    ", "report.txt") + "\r\n";
  const std::string other = CatalogLineText("notes", "    ", "notes.txt") + "\r\n";
  const std::string pushed = CatalogLineText("report for the year", "    ", "report.txt").insert(0, 4, ' ') + "\r\n";
  const std::string unbarred = std::string(63, ' ') + "      report.txt\r\n";  // the bars taken out
  const std::string wide_free = std::string(70, 'w') + "\r\n";              // free text, no bars ever
  const std::string long_line = std::string(256, 'l') + "\r\n";
  struct Case {
    const char* Name;
    std::string Was, Bytes;
    std::vector<std::string> Remarks;
  } const cases[] = {
      {"the bars pushed aside", entry + other, pushed + other, {"1:64!"}},
      {"the bars taken out", entry + other, unbarred + other, {"1:64!"}},
      {"free text inserted before the line that lost its bars", entry + other, wide_free + unbarred + other,
       {"1:64", "2:64!"}},
      {"free text in place of a line that had no bars", "free\r\n" + other, wide_free + other, {"1:64"}},
      {"odd lines left as they were, moved and repeated", pushed + long_line + entry,
       entry + long_line + pushed + pushed, {"2:256"}},
      {"a long line added", entry, entry + long_line, {"2:256!"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Remarks, Judged(c.Was, c.Bytes)) << c.Name;
}

// The lines judged are those a run reads: behind the 255th character a 0x02 takes no CR, so a line
// of 255 characters and a code ends at its CR, and is not too long.
TEST_F(CatalogText, LinesAreJudgedAsTheRunSplitsThem) {
  const std::string full(255, 'l');
  EXPECT_EQ(std::vector<std::string>{"1:64"}, Judged("", full + "\x02\r\nnext\r\n"));
  EXPECT_EQ(std::vector<std::string>{"1:256!"}, Judged("", full + "\x02\x07" "l\r\nnext\r\n"));
  // One character earlier the code takes the CR, and the LF joins the next line to it.
  EXPECT_EQ((std::vector<std::string>{"1:256!", "1:1!"}), Judged("", std::string(254, 'l') + "\x02\r\nnext\r\n"));
}

TEST_F(CatalogText, WithDosRulesALongLineIsWrittenAndTold) {
  kovra::Catalog.DosRules = true;
  EXPECT_EQ(std::vector<std::string>{"1:256"}, Judged("", std::string(300, 'l') + "\r\n"));
}

}  // namespace
}  // namespace kovra::test
