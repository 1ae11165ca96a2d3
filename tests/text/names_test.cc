/*
 * Holds the text layer's name helpers to values written out by hand: case mapping, the two-word
 * lookup key, the ASCII check, repeated characters and the cutting of a tail. The two maps list
 * just the changing bytes from 0x80 up; plain letters are worked out by adding or taking away
 * 0x20. The later tests take whole strings, and the lookup key rests on the same upper-casing as
 * the first test checks byte by byte.
 */
#include "text/names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace kovra {
namespace {

// Every byte that the upper-case mapping changes, with its image; all other bytes stay.
const std::map<int, int> UpcaseChanges = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F}, {0x87, 0x80},
    {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92},
    {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41},
    {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F}};

// Every byte that the lower-case mapping changes, with its image; all other bytes stay.
const std::map<int, int> LocaseChanges = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
                                          {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4}};

TEST(CaseMapping, EveryByteAsTheTablesSay) {
  // The sizes guard the maps themselves: a key listed twice in the initializer would be dropped
  // without a word.
  ASSERT_EQ(27u, UpcaseChanges.size());
  ASSERT_EQ(8u, LocaseChanges.size());
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    int up = b >= 'a' && b <= 'z' ? b - 0x20 : UpcaseChanges.count(b) ? UpcaseChanges.at(b) : b;
    int down = b >= 'A' && b <= 'Z' ? b + 0x20 : LocaseChanges.count(b) ? LocaseChanges.at(b) : b;
    EXPECT_EQ(up, UpcaseChar(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(down, LocaseChar(static_cast<std::uint8_t>(b)));
    // The table starts at 0x81, so 0x83 is entry 2 and must give 0x41. A byte in this range that
    // the map leaves out, such as 0x9B, must have itself as its entry.
    if (b >= 0x81 && b <= 0xA7) {
      EXPECT_EQ(up, UpcaseTable[b - 0x81]);
    }
    if (b >= 0x80 && b <= 0xA5) {
      EXPECT_EQ(down, LocaseTable[b - 0x80]);
    }
  }
}

TEST(CaseMapping, StringsKeepTheirLengthAndMapEveryByte) {
  struct Case {
    std::string_view in, up, down;
  } const cases[] = {
      {"", "", ""},
      {"readme.TXT", "README.TXT", "readme.txt"},
      {"0.9\\ _", "0.9\\ _", "0.9\\ _"},
      // The accent is lost on the way up and stays lost on the way down.
      {"\x83"
       "b",
       "AB",
       "\x83"
       "b"},
      {"\x80\x87\xA0\xE6", "\x80\x80\x41\xE6", "\x87\x87\xA0\xE6"},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.up, View(UpcaseString(c.in)));
    EXPECT_EQ(c.down, View(LocaseString(c.in)));
    // One copy for each direction, as the in-place forms overwrite their argument.
    Str255 up = Text(c.in), down = Text(c.in);
    UpcaseInPlace(up);
    LocaseInPlace(down);
    EXPECT_EQ(c.up, View(up));
    EXPECT_EQ(c.down, View(down));
  }
  EXPECT_EQ("a", View(LocaseString(View(UpcaseString("\x83")))));
  // Longer input is cut, not refused: 300 bytes give 255.
  EXPECT_EQ(std::string(255, 'A'), View(UpcaseString(std::string(300, 'a'))));
}

// A lookup's key in two words: the first 12 bytes upper-cased, zero past them, the length on top.
TEST(UpcaseName, KeyInTwoWords) {
  // The first byte is the lowest of Low, the ninth the lowest of High, and the length sits from
  // bit 56. So in "abcdefgh.\x87" the '.' gives 0x2E and the upper-cased 0x87 gives 0x80 above it,
  // together 0x802E, with length 10. Sixteen letters count as 12, so names that differ only behind
  // the 12th byte share a key.
  struct Case {
    std::string_view in;
    std::uint64_t low, high;
  } const cases[] = {
      {"", 0, 0},
      {"a", 'A', 1ull << 56},
      {"abcdefgh", 0x4847464544434241ull, 8ull << 56},
      {"abcdefgh.\x87", 0x4847464544434241ull, 0x802Eull | 10ull << 56},
      {"abcdefghijklmnop", 0x4847464544434241ull, 0x4C4B4A49ull | 12ull << 56},
      {std::string_view("\xA0\0z", 3), 0x5A0041ull, 3ull << 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    const NameWords key = UpcaseName(c.in);
    EXPECT_EQ(c.low, key.Low);
    EXPECT_EQ(c.high, key.High);
  }
}

// A zero byte inside the text counts as ASCII and does not end the check.
TEST(IsAsciiText, EveryByteBelow0x80) {
  EXPECT_TRUE(IsAsciiText(""));
  EXPECT_TRUE(IsAsciiText(std::string_view("a\0\x7F", 3)));
  EXPECT_FALSE(IsAsciiText("readme.\x80"));
  EXPECT_FALSE(IsAsciiText("\xFF" "a"));
}

TEST(RepeatChar, GivesCountCopies) {
  EXPECT_EQ("", View(RepeatChar('x', 0)));
  EXPECT_EQ(std::string(255, ' '), View(RepeatChar(' ', 255)));
  EXPECT_EQ(std::string(43, '\xC4'), View(RepeatChar('\xC4', 43)));
}

// A count past the length gives the whole string, zero or less gives nothing. For "ZEL.DIR" and 4
// the first 3 bytes are left out.
TEST(RightPart, CountsFromTheEnd) {
  struct Case {
    std::string_view s;
    std::int16_t count;
    std::string_view want;
  } const cases[] = {
      {"AB", 4, "AB"},         {"AB", 2, "AB"}, {"AB", 1, "B"},         {"AB", 0, ""},
      {"AB", -3, ""},          {"", 4, ""},     {"ZEL.DIR", 4, ".DIR"}, {"ZEL.DIR", 32767, "ZEL.DIR"},
      {"ZEL.DIR", -32768, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " " + std::to_string(c.count));
    EXPECT_EQ(c.want, View(RightPart(c.s, c.count)));
  }
}

}  // namespace
}  // namespace kovra
