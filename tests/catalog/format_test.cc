#include "catalog/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalog/catalog_fixture.h"
#include "text/codec/line_codec.h"

namespace kovra::test {
namespace {

struct Split {
  std::string_view desc, mark, gap, name, tail;
};

Split SplitOf(std::string_view chars) {
  static CatalogFields fields;
  SplitCatalogLine(chars, fields);
  return {View(fields.DescField), View(fields.MarkField), View(fields.Gap), View(fields.NameToken),
          View(fields.Tail)};
}

TEST(SplitCatalogLine, ColumnsFromSixtyNineCharactersOn) {
  std::string desc(63, 'd');
  struct Case {
    std::string line;
    std::string_view gap, name, tail;
  } const cases[] = {
      {desc + "|MARK|", "", "", ""},                         // 69: bars only, empty name
      {desc + "|MARK|N", "", "N", ""},                       // 70: name in column 70
      {desc + "|MARK|  name.txt", "  ", "name.txt", ""},     // gap before the name
      {desc + "|MARK|name\\ tail  x", "", "name\\", " tail  x"},
      {desc + "|MARK|   ", "   ", "", ""},                 // blanks only
      {desc + "|MARK|\x01x y", "", "\x01x", " y"},          // control bytes are not blanks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Split s = SplitOf(c.line);
    EXPECT_EQ(desc, s.desc);
    EXPECT_EQ("MARK", s.mark);
    EXPECT_EQ(c.gap, s.gap);
    EXPECT_EQ(c.name, s.name);
    EXPECT_EQ(c.tail, s.tail);
  }
}

TEST(JoinCatalogLine, PutsTheBarsBackAndKeepsTheLength) {
  std::string line = std::string(63, 'd') + "xMARKy  name tail";
  CatalogFields fields;
  SplitCatalogLine(line, fields);
  Str255 joined;
  JoinCatalogLine(fields, joined);
  EXPECT_EQ(std::string(63, 'd') + "\xB3MARK\xB3  name tail", View(joined));
}

// The join from the line's own bytes gives what the field by field join gives, whatever the name's
// case or marker became, falls back to it when the fields no longer fit the line, and says whether
// the characters changed.
TEST(RejoinCatalogLine, SameAsTheJoin) {
  const std::string desc(63, 'd');
  const std::string lines[] = {desc + "|MARK|", desc + "xMARKy  Name.Txt tail  ", desc + "\xB3 >> \xB3\x01x y",
                               desc + "\xB3    \xB3 name", desc + "|MARK|" + std::string(186, 'n'),
                               // short names near the end of the longest line, with and without a tail
                               desc + "|MARK|" + std::string(150, ' ') + "Ab.c tail", desc + "|MARK|" + std::string(175, ' ') + "Ab.c"};
  for (const std::string& text : lines) {
    AttrLine line;
    line.Len = static_cast<std::uint8_t>(text.size());
    std::memcpy(line.Chars, text.data(), text.size());
    for (int respelt = 0; respelt < 4; ++respelt) {
      SCOPED_TRACE(text + " / " + std::to_string(respelt));
      CatalogFields fields;
      SplitCatalogLine(text, fields);
      if (respelt & 1) Assign(fields.MarkField, " >> ");
      if (respelt & 2) {
        for (char& c : fields.NameToken.Bytes) c = static_cast<char>(c ^ 0x20);
      }
      for (int longer = 0; longer < 2; ++longer) {
        if (longer) Append(fields.NameToken, '\\');
        Str255 joined, rejoined;
        JoinCatalogLine(fields, joined);
        // Compared over the line's own length, as the update writes the line that long.
        EXPECT_EQ(View(joined).substr(0, text.size()) != text, RejoinCatalogLine(line, fields, rejoined));
        EXPECT_EQ(View(joined), View(rejoined));
      }
    }
  }
}

class FieldsOfReadLines : public CatalogTest {};

// TABs are blanks by the time a line is split: in the description they move the later columns, between
// the bar and the name they are part of the gap.
TEST_F(FieldsOfReadLines, TabsCountAsTheBlanksTheyStandFor) {
  std::string desc_with_tab = "ab\tc" + std::string(63 - 9, ' ');  // c in column 9
  Write("LINES", desc_with_tab + "\xB3    \xB3\tname\r\n");
  TextFile file;
  OpenTextRead(file, "LINES");
  static AttrLine line;
  static EncodedLine encoded;
  ReadAttrLine(file, line, encoded);
  CloseText(file);
  Split s = SplitOf(Chars(line));
  EXPECT_EQ("ab      c" + std::string(63 - 9, ' '), s.desc);
  EXPECT_EQ("   ", s.gap);
  EXPECT_EQ("name", s.name);
}

}  // namespace
}  // namespace kovra::test
