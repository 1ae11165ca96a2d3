#include "text/codec/line_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/text/text_fixture.h"
#include "text/line_overflow.h"
#include "text/text_file.h"

namespace kovra {
namespace {

using test::Hex;
using test::Rep;

// One line as read: its characters and their attributes.
struct Line {
  // Both strings run in parallel: attrs[i] belongs to chars[i], so they must have the same length,
  // which WriteLines checks before it fills an AttrLine.
  std::string chars, attrs;
  bool operator==(const Line&) const = default;
};

// Shows a line byte by byte, so that a failure names the byte that differs.
void PrintTo(const Line& line, std::ostream* out) {
  auto hex = [out](const std::string& s) {
    // Unsigned, because a plain char may be signed: 0x80 would then widen to FFFFFF80, and the
    // result would no longer fit the four bytes of digits.
    for (unsigned char c : s) {
      char digits[4];
      std::snprintf(digits, sizeof digits, "%02X ", c);
      *out << digits;
    }
  };
  *out << "{chars ";
  hex(line.chars);
  *out << "| attrs ";
  hex(line.attrs);
  *out << "}";
}

// A line whose characters all carry the default attribute.
Line Plain(std::string chars) {
  // The attributes are sized from chars before the return statement moves it away.
  std::string attrs(chars.size(), static_cast<char>(DefaultAttr));
  return {std::move(chars), std::move(attrs)};
}

// Both directions pass through real files, so that refills and writes of the buffer take part in
// each comparison.
class LineCodecTest : public test::TextTest {
 protected:
  // Every line of the file as ReadAttrLine gives them, read while AtDataEnd is false.
  std::vector<Line> ReadLines(std::string_view name, bool large_buffer = false) {
    TextFile file;
    if (large_buffer) AttachTextBuffer(file);
    OpenTextRead(file, name);
    std::vector<Line> lines;
    AttrLine line;
    EncodedLine encoded;
    while (!AtDataEnd(file)) {
      // With a place for the encoding given, ReadLine passes over DecodeLineInBlocks and decodes
      // through DecodeBuffered.
      ReadAttrLine(file, line, encoded);
      lines.push_back(
          {std::string(Chars(line)), std::string(reinterpret_cast<const char*>(line.Attrs), line.Len)});
      // A read that consumed nothing would leave AtDataEnd false and this loop endless; the limit
      // lies far above the line count of the inputs here.
      if (lines.size() > 100000) {
        ADD_FAILURE() << "reading makes no progress";
        break;
      }
    }
    CloseText(file);
    ReleaseTextBuffer(file);
    return lines;
  }

  // The bytes of a file written with WriteAttrLine, one call per line.
  std::string WriteLines(std::string_view name, const std::vector<Line>& lines,
                         bool large_buffer = false) {
    TextFile file;
    if (large_buffer) AttachTextBuffer(file);
    CreateText(file, name);
    for (const Line& l : lines) {
      AttrLine line;
      EXPECT_LE(l.chars.size(), 255u);
      EXPECT_EQ(l.chars.size(), l.attrs.size());
      // Len holds 8 bits, hence the check against 255 above: 256 characters would wrap to a length
      // of 0.
      line.Len = static_cast<std::uint8_t>(l.chars.size());
      l.chars.copy(line.Chars, l.chars.size());
      l.attrs.copy(reinterpret_cast<char*>(line.Attrs), l.attrs.size());
      WriteAttrLine(file, line);
    }
    // Closing comes before Get, as the last bytes may sit in the buffer until then.
    CloseText(file);
    ReleaseTextBuffer(file);
    return Get(name);
  }

  // Reads in, checks the lines and the bytes written back, and that the written form is stable: it
  // reads back as the same lines and writes as the same bytes again.
  void CheckCodec(const std::string& in, const std::vector<Line>& want, const std::string& written) {
    Put("IN.TXT", in);
    std::vector<Line> lines = ReadLines("IN.TXT");
    EXPECT_EQ(want, lines);
    EXPECT_EQ(written, WriteLines("OUT.TXT", lines));
    EXPECT_EQ(lines, ReadLines("OUT.TXT"));
    // OUT.TXT holds no TABs and no needless codes any more, so from here on reading and writing
    // must be exact inverses.
    EXPECT_EQ(written, WriteLines("AGAIN.TXT", ReadLines("OUT.TXT")));
  }
};

struct CodecCase {
  const char* what;
  std::string in;
  std::vector<Line> want;
  // Differs from in where the input is not in the form WriteAttrLine gives, for example where the
  // last CR LF is missing.
  std::string written;
};

// In the first case the A makes the count 1 and the TAB fills up to the next multiple of 8, so 7
// blanks follow and the B is the ninth character. In the third the 0x0D after 0x02 is an
// attribute, which leaves the 0x0A an ordinary character: A, LF and B form one line with the
// attributes 80 0D 0D.
TEST_F(LineCodecTest, ExamplesOfTheFormat) {
  const CodecCase cases[] = {
      {"TAB to column 9",  // built by append: "A" + a temporary trips a false -Wrestrict of GCC 12
       Hex("41 09 42 0D 0A"),
       {Plain(std::string("A").append(Rep(7, ' ')) + "B")},
       Hex("41 20 20 20 20 20 20 20 42 0D 0A")},
      {"codes", Hex("02 1F 41 02 80 42 0D 0A"), {{"AB", Hex("1F 80")}}, Hex("02 1F 41 02 80 42 0D 0A")},
      {"CR as attribute",
       Hex("41 02 0D 0A 42 0D 0A"),
       {{"A\nB", Hex("80 0D 0D")}},
       Hex("41 02 0D 0A 42 0D 0A")},
      {"0x1A as attribute", Hex("41 02 1A 42 0D 0A"), {{"AB", Hex("80 1A")}}, Hex("41 02 1A 42 0D 0A")},
      {"0x1A ends the data", Hex("41 1A 42 0D 0A"), {Plain("A")}, Hex("41 0D 0A")},
      {"lone LF", Hex("41 0A 42 0D 0A"), {Plain("A\nB")}, Hex("41 0A 42 0D 0A")},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.what);
    CheckCodec(c.in, c.want, c.written);
  }
}

// A TAB at a count of 7 gives one blank, at a count of 8 eight, since it moves on to the next
// multiple above the count. A line end takes a CR and at most one LF, so in 0D 0A 0A the second LF
// opens the next line. A code applies only within its line, and one with no character behind it
// leaves no trace in the decoded line.
TEST_F(LineCodecTest, LineEndsCodesAndTabs) {
  const std::string blanks8 = Rep(8, ' ');
  const CodecCase cases[] = {
      {"empty file", "", {}, ""},
      {"0x1A first", Hex("1A 41 0D 0A"), {}, ""},
      {"empty line", Hex("0D 0A"), {Plain("")}, Hex("0D 0A")},
      {"only codes", Hex("02 1F 02 0E 0D 0A 41"), {Plain(""), Plain("A")}, Hex("0D 0A 41 0D 0A")},
      {"TAB first", "\tA\r\n", {Plain(blanks8 + "A")}, blanks8 + "A\r\n"},
      {"TAB after 7", "ABCDEFG\tH\r\n", {Plain("ABCDEFG H")}, "ABCDEFG H\r\n"},
      {"TAB after 8",
       "ABCDEFGH\tI\r\n",
       {Plain("ABCDEFGH" + blanks8 + "I")},
       "ABCDEFGH" + blanks8 + "I\r\n"},
      {"TAB after a code",
       Hex("02 1F 09 41 0D 0A"),
       {{blanks8 + "A", Rep(9, 0x1F)}},
       Hex("02 1F") + blanks8 + "A\r\n"},
      {"code in front of CR LF",
       Hex("41 02 0D 0A 42 0D 0A 43 0D 0A"),
       {{"A\nB", Hex("80 0D 0D")}, Plain("C")},
       Hex("41 02 0D 0A 42 0D 0A 43 0D 0A")},
      {"0x02 last byte", Hex("41 0D 0A 42 02"), {Plain("A"), Plain("B")}, Hex("41 0D 0A 42 0D 0A")},
      {"0x02 0x1A then more lines",
       Hex("41 02 1A 42 0D 0A 43 0D 0A"),
       {{"AB", Hex("80 1A")}, Plain("C")},
       Hex("41 02 1A 42 0D 0A 43 0D 0A")},
      {"0x1A in the middle",
       Hex("41 0D 0A 42 1A 43 0D 0A 44 0D 0A"),
       {Plain("A"), Plain("B")},
       Hex("41 0D 0A 42 0D 0A")},
      {"CR without LF", Hex("41 0D 42 0D 0A"), {Plain("A"), Plain("B")}, Hex("41 0D 0A 42 0D 0A")},
      {"CR LF LF", Hex("41 0D 0A 0A 42 0D 0A"), {Plain("A"), Plain("\nB")}, Hex("41 0D 0A 0A 42 0D 0A")},
      {"last line without CR", Hex("41 0D 0A 42"), {Plain("A"), Plain("B")}, Hex("41 0D 0A 42 0D 0A")},
      {"LF line ends only", "ab\ncd\n", {Plain("ab\ncd\n")}, "ab\ncd\n\r\n"},
      {"default code at the start", Hex("02 80 41 0D 0A"), {Plain("A")}, Hex("41 0D 0A")},
      {"code repeating the attribute",
       Hex("02 0F 41 02 0F 42 02 80 43 0D 0A"),
       {{"ABC", Hex("0F 0F 80")}},
       Hex("02 0F 41 42 02 80 43 0D 0A")},
      {"code at the end of a line", Hex("41 02 0F 0D 0A"), {Plain("A")}, Hex("41 0D 0A")},
      {"attribute carries not over",
       Hex("02 0F 41 0D 0A 42 0D 0A"),
       {{"A", Hex("0F")}, Plain("B")},
       Hex("02 0F 41 0D 0A 42 0D 0A")},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.what);
    CheckCodec(c.in, c.want, c.written);
  }
}

TEST_F(LineCodecTest, OverlongLineKeepsItsFirst255AndDropsTheRestAsPlainBytes) {
  // 255 is the most that the 8-bit Len can hold, so the character at index 255 is the first to be
  // dropped.
  const std::string a255 = Rep(255, 'a');
  const CodecCase cases[] = {
      {"300 characters",
       Rep(300, 'a') + "\r\nnext\r\n",
       {Plain(a255), Plain("next")},
       a255 + "\r\nnext\r\n"},
      // In the dropped part a 0x02 starts no code, so the CR after it still ends the line...
      {"0x02 CR dropped", a255 + "bb\x02\r\nB\r\n", {Plain(a255), Plain("B")}, a255 + "\r\nB\r\n"},
      // ... and a 0x1A after it still ends the data.
      {"0x02 0x1A dropped", a255 + Hex("02 1A 42 0D 0A"), {Plain(a255)}, a255 + "\r\n"},
      {"TAB dropped", a255 + "\tB\r\nC", {Plain(a255), Plain("C")}, a255 + "\r\nC\r\n"},
      {"256th character dropped", a255 + "z\r\n", {Plain(a255)}, a255 + "\r\n"},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.what);
    CheckCodec(c.in, c.want, c.written);
  }
}

TEST_F(LineCodecTest, LineOf255CharactersWithCodesIsReadWhole) {
  // Codes switch the attribute every 10 characters; they take no column.
  std::string in;
  Line want;
  for (int i = 0; i < 255; ++i) {
    // The attribute alternates by tens: characters 0 to 9 carry DefaultAttr, 10 to 19 carry 0x0F,
    // 20 to 29 DefaultAttr again.
    std::uint8_t attr = (i / 10) % 2 ? 0x0F : DefaultAttr;
    if (i % 10 == 0 && i > 0) in += std::string{'\x02', static_cast<char>(attr)};
    char c = static_cast<char>('a' + i % 26);
    in += c;
    want.chars += c;
    want.attrs += static_cast<char>(attr);
  }
  in += "\r\n";
  // The N line behind shows that the CR LF after exactly 255 characters is consumed and gives no
  // extra empty line.
  CheckCodec(in + "N\r\n", {want, Plain("N")}, in + "N\r\n");
}

// From 240 as from 247 the TAB reaches 248, which leaves room for the Z. From 248 the next stop
// would be 256, so the blanks end at 255 after 7 of them and the Z is dropped.
TEST_F(LineCodecTest, TabNearTheLimitFillsUpTo255) {
  struct Case {
    int before;  // characters in front of the TAB
    int blanks;
    bool z_kept;
  } const cases[] = {{240, 8, true}, {247, 1, true}, {248, 7, false}, {250, 5, false}, {254, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    std::string in = Rep(c.before, 'a') + "\tZ\r\n";
    std::string chars = Rep(c.before, 'a') + Rep(c.blanks, ' ') + (c.z_kept ? "Z" : "");
    CheckCodec(in + "N", {Plain(chars), Plain("N")}, chars + "\r\nN\r\n");
  }
}

// A line is too long where its characters, TABs expanded and codes taking none, go past 255
// before its end; an LF among them shows a file whose lines end in LF alone. The first line of
// each is asked about, with a line behind it or none.
TEST_F(LineCodecTest, OverflowCountsTheCharactersAsTheReadingDoes) {
  struct Case {
    const char* what;
    std::string line;
    bool too_long, bare_lf;
  } const cases[] = {
      {"255 characters", Rep(255, 'a'), false, false},
      {"256 characters", Rep(256, 'a'), true, false},
      {"codes take no character", Rep(100, 'a') + "\x02\x07" + Rep(155, 'b'), false, false},
      {"a code's attribute is no line end", Rep(100, 'a') + "\x02\r" + Rep(156, 'b'), true, false},
      {"a code's attribute is no LF", Rep(100, 'a') + "\x02\n" + Rep(155, 'b'), false, false},
      {"a letter as a code's attribute", Rep(250, 'a') + "\x02" "A", false, false},
      {"TAB to 256", Rep(249, 'a') + "\tb", true, false},
      {"TAB to 248", Rep(241, 'a') + "\t" + Rep(7, 'b'), false, false},
      {"LF among the characters", Rep(200, 'a') + "\n" + Rep(60, 'b'), true, true},
      {"LF behind the 256th", Rep(256, 'a') + "\n", true, false},
      {"0x1A ends it", Rep(200, 'a') + "\x1A" + Rep(100, 'b'), false, false},
      // Behind the 255th character a 0x02 is a dropped byte like any other: it takes no CR or 0x1A.
      {"a code behind the 255th before the line end", Rep(255, 'a') + "\x02", false, false},
      {"a code behind the 255th before a 0x1A", Rep(255, 'a') + "\x02\x1A\n" + Rep(10, 'b'), false, false},
      {"a code behind the 254th takes the CR", Rep(254, 'a') + "\x02\r\nb", true, true},
  };
  for (const Case& c : cases) {
    for (const char* behind : {"\r\nnext\r\n", ""}) {
      SCOPED_TRACE(testing::Message() << c.what << (*behind != 0 ? ", a line behind" : ", at the end"));
      Put("IN.TXT", c.line + behind);
      TextFile in;
      AttachTextBuffer(in);
      OpenTextRead(in, "IN.TXT");
      ASSERT_TRUE(HasByte(in));
      const LineOverflow found = LineOverflowAt(in, 0);
      EXPECT_EQ(c.too_long, found.TooLong);
      EXPECT_EQ(c.bare_lf, found.BareLf);
      EXPECT_EQ(0u, TextReadOffset(in));
      CloseText(in);
      ReleaseTextBuffer(in);
    }
  }
}

// A line that began in a buffer already used up is read again aside: the answer is the same, and
// the reading goes on from where it stood with the bytes its buffer holds.
TEST_F(LineCodecTest, OverflowOfALineTheBufferNoLongerHoldsLeavesTheReadingAsItWas) {
  std::string codes;
  for (int i = 0; i < 3000; ++i) codes += "\x02\x07";
  struct Case {
    const char* what;
    std::string line;
    bool too_long;
  } const cases[] = {{"256 characters", Rep(256, 'a'), true},
                     {"200 characters", Rep(200, 'a'), false},
                     {"codes longer than one stretch read aside", codes + Rep(250, 'a'), false},
                     {"at the end of the file", Rep(300, 'a'), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string behind = c.line.size() == 300 ? "" : "\r\nnext line\r\n";
    const std::string bytes = c.line + behind;
    Put("IN.TXT", bytes);
    TextFile in;  // the default buffer of 128 bytes
    OpenTextRead(in, "IN.TXT");
    const std::size_t stood = c.line.size() - 10;
    std::string read;
    for (std::size_t i = 0; i < stood; ++i) read += static_cast<char>(ReadByte(in));
    ASSERT_GT(in.BufferStart, 0u);
    const LineOverflow found = LineOverflowAt(in, 0);
    EXPECT_EQ(c.too_long, found.TooLong);
    EXPECT_FALSE(found.BareLf);
    EXPECT_EQ(stood, TextReadOffset(in));
    while (HasByte(in)) read += static_cast<char>(ReadByte(in));
    EXPECT_EQ(bytes, read);
    CloseText(in);
  }
}

TEST_F(LineCodecTest, AtTheEndOfTheDataGivesAnEmptyLineAndConsumesNothing) {
  // A further byte stands behind the 0x1A, so that a read which steps over the end shows in what
  // comes next.
  Put("END.TXT", Hex("41 0D 0A 1A 42"));
  TextFile file;
  OpenTextRead(file, "END.TXT");
  AttrLine line;
  EncodedLine encoded;
  ReadAttrLine(file, line, encoded);
  EXPECT_EQ("A", Chars(line));
  ASSERT_TRUE(AtDataEnd(file));
  ReadAttrLine(file, line, encoded);
  EXPECT_EQ(0, line.Len);
  EXPECT_EQ(0x1A, ReadByte(file));  // the 0x1A itself, still unread
  // ReadByte hands out a 0x1A like any other byte and goes on behind it; it is AtDataEnd and the
  // line reading that treat it as the end.
  EXPECT_EQ('B', ReadByte(file));
  EXPECT_EQ(0x1A, ReadByte(file));  // nothing left
  CloseText(file);
}

// Bytes that put CR LF, an attribute code, a TAB and an overlong line across every buffer border.
std::string BorderCrossingBytes(int shift) {
  // The first line pushes everything behind it along by one byte per shift, so that the same
  // features meet the buffer borders at other offsets.
  std::string bytes = Rep(shift, 'x') + "\r\n";
  for (int i = 0; i < 80; ++i) {
    // At most 129 letters stand before the code, so the line is still below 255 characters and the
    // 0x02 really starts a code; otherwise the 0x1A after it would end the data early.
    bytes += Rep(i * 7 % 130, 'a' + i % 26);
    bytes += i % 3 == 0 ? "\x02\r" : i % 3 == 1 ? "\x02\x1A" : "\t";
    bytes += "q\r";
    if (i % 2) bytes += "\n";
    // Here the 0x02 comes after 300 characters and is plain, so the CR behind it ends the line.
    if (i % 5 == 0) bytes += Rep(300, 'L') + "\x02\r\n";
  }
  return bytes;
}

TEST_F(LineCodecTest, DefaultAndLargeBufferGiveTheSameLines) {
  // Sixteen shifts around 128, the size of the default buffer.
  for (int shift = 120; shift < 136; ++shift) {
    SCOPED_TRACE(shift);
    std::string bytes = BorderCrossingBytes(shift);
    ASSERT_GT(bytes.size(), 2u * LargeTextBufferSize);
    Put("BORDER.TXT", bytes);
    std::vector<Line> small = ReadLines("BORDER.TXT", false);
    std::vector<Line> large = ReadLines("BORDER.TXT", true);
    // The first line and the 80 rounds give 81 lines, the overlong ones 16 more. An attribute 0x1A
    // mistaken for the end of the data would stop far below that.
    ASSERT_GT(small.size(), 80u);
    EXPECT_EQ(small, large);
    // The bytes written must not depend on the buffer either, although WriteAttrLine leaves its
    // fast path at other places.
    EXPECT_EQ(WriteLines("SMALL.TXT", small, false), WriteLines("LARGE.TXT", large, true));
  }
}

}  // namespace
}  // namespace kovra
