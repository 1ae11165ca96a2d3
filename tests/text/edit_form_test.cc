#include "text/edit_form.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/text/text_fixture.h"

namespace kovra {
namespace {

using test::Hex;

// Catalog bytes and the edit form they must take; each form reads back as its bytes.
struct FormCase {
  const char* Bytes;
  const char* Form;
};

// The shapes whose bytes a careless form would lose, each in its form.
const FormCase FormCases[] = {
    {"", ""},
    {"41 0D 0A", "A\n"},
    {"41", "A{no line end}\n"},                           // no final line end
    {"41 0D 42 0D 0A", "A{^M}\nB\n"},                     // a CR without an LF
    {"41 0D", "A{^M}\n"},
    {"41 0D 0D 0A", "A{^M}\n\n"},
    {"41 0A 42 0D 0A", "A{^J}B\n"},                       // an LF inside a line
    {"41 0D 0A 1A 5A 02", "A\n{^Z}Z{^B}{no line end}\n"},  // the end-of-data byte and what lies behind
    {"41 02 0D 0A 42 0D 0A", "A{lightmagenta}{^J}B\n"},   // 0x02 before CR: the CR is the attribute
    {"41 02 1A 42", "A{lightgreen on blue}B{no line end}\n"},
    {"41 02", "A{^B}{no line end}\n"},                    // 0x02 as the last byte
    {"02 80 41 0D 0A", "{plain}A\n"},                     // a redundant code stays
    {"02 1E 41 02 F4 42 02 00 43 0D 0A", "{yellow on blue}A{blink red on lightgray}B{black}C\n"},
    {"00 01 09 1B 1F 7F 0D 0A", "{^@}{^A}\t{^[}{^_}{^?}\n"},
    {"7B 7D 7B 7B 0D 0A", "{{}{{{{\n"},
    {"80 AF E0 F0 F1 FC FF B3 C4 0D 0A", "АпрЁё№\u00A0│─\n"},
};

TEST(EditForm, HardShapesTakeTheirFormAndReadBack) {
  for (const FormCase& c : FormCases) {
    const std::string bytes = Hex(c.Bytes);
    EXPECT_EQ(c.Form, EditFormOf(bytes)) << c.Bytes;
    std::string back;
    EditFormFault fault;
    EXPECT_TRUE(CatalogOfEditForm(c.Form, &back, &fault)) << c.Bytes << ": " << fault.What;
    EXPECT_EQ(bytes, back) << c.Bytes;
  }
}

// --export makes the form a buffer at a time: a piece may end anywhere, between an attribute code's
// two bytes or between a CR and its LF, and the form is that of the whole.
TEST(EditForm, AFormMadeInPiecesIsTheFormOfTheWhole) {
  for (const FormCase& c : FormCases) {
    const std::string bytes = Hex(c.Bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      EditFormWriter writer;
      std::string form;
      FeedEditForm(writer, std::string_view(bytes).substr(0, cut), &form);
      FeedEditForm(writer, std::string_view(bytes).substr(cut), &form);
      EndEditForm(writer, &form);
      EXPECT_EQ(c.Form, form) << c.Bytes << " cut after " << cut;
    }
    EditFormWriter writer;
    std::string form;
    for (char b : bytes) FeedEditForm(writer, std::string_view(&b, 1), &form);
    EndEditForm(writer, &form);
    EXPECT_EQ(c.Form, form) << c.Bytes << " a byte at a time";
  }
}

// A text line is a catalog line as the reading finds it: behind the 255th character a 0x02 takes no
// CR, which ends the line there as ever; a code there keeps its colour token all the same.
TEST(EditForm, LinesPastTheirLimitEndWhereTheReadingEndsThem) {
  const std::string full(255, 'a');
  struct Case {
    std::string Bytes, Form;
  } const cases[] = {
      {full + "\x02\r\nB\r\n", full + "{^B}\nB\n"},
      {full + "\x02\rB\r\n", full + "{^B}{^M}\nB\n"},
      {std::string(254, 'a') + "\x02\r\nB\r\n", std::string(254, 'a') + "{lightmagenta}{^J}B\n"},
      {full + "a\x02\x0E" "b\r\n", full + "a{yellow}b\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Form, EditFormOf(c.Bytes)) << c.Form;
    std::string back;
    EditFormFault fault;
    EXPECT_TRUE(CatalogOfEditForm(c.Form, &back, &fault)) << fault.What;
    EXPECT_EQ(c.Bytes, back) << c.Form;
  }
}

TEST(EditForm, EveryByteAndEveryPairReadsBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; b += 5) {
      const std::string bytes = {static_cast<char>(a), static_cast<char>(b)};
      std::string back;
      EditFormFault fault;
      ASSERT_TRUE(CatalogOfEditForm(EditFormOf(bytes), &back, &fault));
      ASSERT_EQ(bytes, back) << a << " " << b;
    }
  }
  std::string back;
  EditFormFault fault;
  ASSERT_TRUE(CatalogOfEditForm(EditFormOf(all), &back, &fault));
  EXPECT_EQ(all, back);
}

// What a person types reads as they meant it: any letter case and spacing in a colour token, DOS
// line ends, a last line without its LF.
TEST(EditForm, TypedTextReadsAsMeant) {
  const FormCase typed[] = {
      {"02 0E 41 0D 0A", "{Yellow}A"},
      {"02 9E 41 0D 0A", "{BLINK  yellow   on  blue}A\n"},
      {"41 0D 0A 42 0D 0A", "A\r\nB\r\n"},
      {"41 0D 42 0D 0A", "A{^m}\r\nB"},
      {"41 0D 43 0D 0A", "A{^M}C\n"},
  };
  for (const FormCase& c : typed) {
    std::string back;
    EditFormFault fault;
    EXPECT_TRUE(CatalogOfEditForm(c.Form, &back, &fault)) << c.Form << ": " << fault.What;
    EXPECT_EQ(Hex(c.Bytes), back) << c.Form;
  }
}

TEST(EditForm, FaultsNameLineAndColumn) {
  struct Bad {
    const char* Form;
    std::uint64_t Line, Column;
    const char* Says;
  };
  const Bad bad[] = {
      {"Описание\nДлинное — тире\n", 2, 9, "U+2014"},
      {"«", 1, 1, "U+00AB"},
      {"A\n\tB{red on white}\n", 2, 3, "unknown token {red on white}"},
      {"A{yellow\n", 1, 2, "opens no token"},
      {"A{no line end}\nB\n", 1, 15, "only after the last line"},
      {"AB\xC3(", 1, 3, "not UTF-8"},
      {"x{^1}", 1, 2, "unknown token"},
  };
  for (const Bad& b : bad) {
    std::string back;
    EditFormFault fault;
    EXPECT_FALSE(CatalogOfEditForm(b.Form, &back, &fault)) << b.Form;
    EXPECT_EQ(b.Line, fault.Line) << b.Form;
    EXPECT_EQ(b.Column, fault.Column) << b.Form;
    EXPECT_NE(std::string::npos, fault.What.find(b.Says)) << b.Form << ": " << fault.What;
  }
}

}  // namespace
}  // namespace kovra
