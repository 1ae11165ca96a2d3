#include "catalog/catalog_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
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

TEST_F(CatalogText, TheWholeIsHeldToWhatTheNextRunWouldRefuseAndUtf8IsTold) {
  const std::string padding(200, 'p');
  struct Case {
    const char* Name;
    std::string Was, Bytes;
    std::vector<std::string> Remarks;
  } const cases[] = {
      {"LF line ends", "a\r\nb\r\n", "a\nb\n", {"1:1!"}},
      {"one LF among CR LF lines", "a\r\nb\r\n", "a\r\nb\nc\r\nd\r\n", {}},
      {"a second catalog behind a mark far from the end", "a\r\n", "a\r\n\x1A" + padding, {"2:1!"}},
      {"text put behind a mark near the end", "a\r\n\x1A", "a\r\n\x1Anew", {"2:1!"}},
      {"the text behind a mark near the end as it was", "a\r\n\x1Aold", "b\r\n\x1Aold", {}},
      {"padding behind the mark", "a\r\n", "a\r\n\x1A\x1A\x1A", {}},
      {"UTF-8 text, told only", "", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n", {"1:1"}},
      {"code page 866 text", "", "\x8F\xE0\xA8\xA2\xA5\xE2\r\n", {}},
      // Lines as the format reads them: a code takes the byte after it, a TAB reaches the next
      // multiple of 8. Each line has its bars in 64 and 69 only so counted.
      {"a code takes the CR after it", "",
       std::string(30, 'd') + "\x02\r" + std::string(33, 'd') + "\xB3    \xB3" + std::string(40, 'n') + "\r\n", {}},
      {"a code takes the 0x1A after it", "", std::string("a\x02\x1A\r\n").append(256, 'l').append("\r\n"), {"2:256!"}},
      {"a TAB", "", std::string("\t").append(55, 'd').append("\xB3    \xB3").append(40, 'n').append("\r\n"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Remarks, Judged(c.Was, c.Bytes)) << c.Name;
  // With --dos-rules the next run reads them the DOS way, and nothing in them is refused.
  kovra::Catalog.DosRules = true;
  for (const Case& c : cases) {
    for (const CatalogRemark& remark : JudgeNewCatalog(c.Was, c.Bytes)) EXPECT_FALSE(remark.Refused) << c.Name;
  }
}

TEST_F(CatalogText, BarsOutOfPlaceAreToldWhereTheyStandAndWhatToDo) {
  struct Case {
    const char* Name;
    std::string Line;
    int Column;
    bool Refused;
    const char* Where;
    const char* Remedy;
  } const cases[] = {
      {"bars five apart before column 64", std::string(59, 'd') + "\xB3    \xB3name.txt", 64, true,
       "columns 60 and 65, not in 64 and 69", "fill the description with blanks up to column 63"},
      {"bars five apart after column 64", std::string(65, 'd') + "\xB3    \xB3name.txt", 64, true,
       "columns 66 and 71, not in 64 and 69", "shorten the description to end before column 64"},
      {"one bar elsewhere", std::string(49, 'd') + "\xB3" + std::string(30, 'x'), 64, false,
       "the first stands in column 50", "the description takes columns 1-63"},
      {"the first bar in place, the second not", std::string(63, 'd') + "\xB3" + std::string(10, 'x'), 69, false,
       "belong in columns 64 and 69", "the description takes columns 1-63"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<CatalogRemark> remarks = JudgeNewCatalog("", c.Line + "\r\n");
    ASSERT_EQ(1u, remarks.size());
    EXPECT_EQ(1u, remarks[0].Line);
    EXPECT_EQ(c.Column, remarks[0].Column);
    EXPECT_EQ(c.Refused, remarks[0].Refused);
    EXPECT_NE(std::string::npos, remarks[0].What.find(c.Where)) << remarks[0].What;
    EXPECT_NE(std::string::npos, remarks[0].What.find(c.Remedy)) << remarks[0].What;
  }
}

TEST_F(CatalogText, ReadingTakesEveryByteAndTheVersionTheHandleShowed) {
  std::string big;
  for (int i = 0; i < 300000; ++i) big += static_cast<char>(i * 7 % 256);  // 0x1A, NUL, CR and LF among them
  for (const std::string& bytes : {std::string(), std::string("a\r\n\x1A" "behind"), big}) {
    SCOPED_TRACE(bytes.size());
    Write("DELKAR.DIR", bytes);
    std::string read = "left from before";
    DosFileVersion version;
    ReadCatalogBytes("DELKAR.DIR", &read, &version);
    EXPECT_TRUE(read == bytes);
    struct stat status = {};
    ASSERT_EQ(0, stat(Path("DELKAR.DIR").c_str(), &status));
    EXPECT_EQ(static_cast<std::uint64_t>(status.st_ino), version.Inode);
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), version.Size);
  }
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
