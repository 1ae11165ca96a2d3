#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "platform/dos_text.h"

namespace kovra::test {
namespace {

// The sentences of a catalog keep their words' places apart from the words: in order, by number
// (a translation may put them in another order), and a directive that names nothing stays as written.
TEST(DosFormat, PutsTheWordsWhereTheSentenceSays) {
  struct Case {
    const char* format;
    std::vector<std::string_view> args;
    std::string want;
  } const cases[] = {
      {"line %s: %s", {"7", "text"}, "line 7: text"},
      {"%2$s, %1$s and %2$s", {"a", "b"}, "b, a and b"},
      {"100%% of %s", {"it"}, "100% of it"},
      {"%s and %s", {"one"}, "one and %s"},
      {"%3$s", {"a"}, "%3$s"},
      {"%d %s %", {"x"}, "%d x %"},
      {"", {"x"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string got;
    switch (c.args.size()) {
      case 1:
        got = DosFormat(c.format, {c.args[0]});
        break;
      case 2:
        got = DosFormat(c.format, {c.args[0], c.args[1]});
        break;
    }
    EXPECT_EQ(c.want, got);
  }
}

// A line bound for code page 866 is turned whole: its Cyrillic into the code page's bytes, and what
// the code page lacks, or what is no UTF-8, into "?".
TEST(CodePageInPlace, TurnsUtf8IntoCodePage866) {
  struct Case {
    std::string utf8, want;
  } const cases[] = {
      {"kovra: не задан каталог", "kovra: " + Cp866FromUtf8("не задан каталог")},
      {"Ёё №", "\xF0\xF1 \xFC"},
      {"€ \xFF x", "? ? x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string bytes = c.utf8;
    bytes.resize(CodePageInPlace(bytes.data(), bytes.size()));
    EXPECT_EQ(c.want, bytes);
  }
}

// Without the catalog opened (DosSetUpMessages: the program's main calls it, no test does), every
// text is kovra's English as written.
TEST(DosText, IsTheEnglishTextWhereNoCatalogIsOpen) {
  const char* english = "missing directory operand";
  EXPECT_EQ(english, DosText(english));
  EXPECT_FALSE(DosTextInCp866());
}

}  // namespace
}  // namespace kovra::test
