#include "text/shown_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kovra {
namespace {

// A line of chars, each with the attribute of attrs at its place, DefaultAttr past its end.
AttrLine LineOf(const std::string& chars, const std::vector<std::uint8_t>& attrs = {}) {
  AttrLine line;
  line.Len = static_cast<std::uint8_t>(chars.size());
  std::memcpy(line.Chars, chars.data(), chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) line.Attrs[i] = i < attrs.size() ? attrs[i] : DefaultAttr;
  return line;
}

constexpr std::uint8_t D = DefaultAttr;

TEST(ShownLine, GivesTheCharactersInTheOutputsCharsetAndNoControlCharacterRaw) {
  // "Тест" and a frame in code page 866, then the controls a catalog may hold: NUL, the smiley,
  // ESC, DEL.
  const std::string chars = std::string("\x92\xA5\xE1\xE2 \xC4\xB3", 7) + std::string("\x00\x01\x1B\x7F", 4);
  struct Case {
    const char* Name;
    bool Utf8;
    std::string Shown;
  } const cases[] = {
      {"UTF-8: letters and frame as such, controls as a DOS screen shows them", true,
       "Тест ─│ ☺←⌂"},
      {"code page 866: the bytes as they are, controls as ?", false, std::string("\x92\xA5\xE1\xE2 \xC4\xB3????", 11)},
  };
  for (const Case& c : cases) {
    // Without colour the attributes change nothing.
    EXPECT_EQ(c.Shown, ShownLine(LineOf(chars, {0x1E, 0x1E, D, 0x4F}), false, c.Utf8)) << c.Name;
    EXPECT_EQ(c.Shown, ShownLine(LineOf(chars), true, c.Utf8)) << c.Name;  // all default: no sequence at all
  }
}

TEST(ShownLine, WithColourEachChangeOfAttributeIsOneSequenceAndTheLineEndsInTheTerminalsOwn) {
  struct Case {
    const char* Name;
    std::string Chars;
    std::vector<std::uint8_t> Attrs;
    std::string Shown;
  } const cases[] = {
      {"a coloured word inside", "ab cd e", {D, D, D, 0x1E, 0x1E, D, D}, "ab \x1b[0;93;44mcd\x1b[0m e"},
      {"coloured from the first character to the end", "ab", {0x1E, 0x1E}, "\x1b[0;93;44mab\x1b[0m"},
      {"one attribute after another", "abc", {0x07, 0x70, 0x70}, "\x1b[0;37;40ma\x1b[0;30;47mbc\x1b[0m"},
      {"an ESC in colour still shows as ?", "\x1b[", {0x0C, 0x0C}, "\x1b[0;91;40m?[\x1b[0m"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Shown, ShownLine(LineOf(c.Chars, c.Attrs), true, false)) << c.Name;
}

TEST(ShownLine, AnAttributeIsTheTerminalsColourOfTheDosOne) {
  // DOS counts blue as 1 and red as 4, the terminal the other way round; bit 3 is the bright
  // foreground, bits 4-6 the background, bit 7 blink. The default attribute is the terminal's own.
  struct Case {
    std::uint8_t Attribute;
    const char* Sequence;
  } const cases[] = {
      {D, "\x1b[0m"},           {0x07, "\x1b[0;37;40m"},   {0x01, "\x1b[0;34;40m"},
      {0x04, "\x1b[0;31;40m"},  {0x06, "\x1b[0;33;40m"},   {0x0E, "\x1b[0;93;40m"},
      {0x10, "\x1b[0;30;44m"},  {0x40, "\x1b[0;30;41m"},   {0x3B, "\x1b[0;96;46m"},
      {0x8C, "\x1b[0;91;40;5m"}, {0xF0, "\x1b[0;30;47;5m"}, {0x00, "\x1b[0;30;40m"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Sequence, ColourSequence(c.Attribute)) << int(c.Attribute);
}

}  // namespace
}  // namespace kovra
