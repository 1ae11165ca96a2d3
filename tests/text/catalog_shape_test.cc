// The shape of a catalog as the reader reads it: LFs that are characters against CR line ends, the
// end of the data and what stands behind it; the same verdict however the bytes come in.
#include <algorithm>
#include <cstdint>
#include <string>

#include "text/catalog_shape.h"
#include "text/codec/line_codec.h"
#include "text/text_fixture.h"

namespace kovra::test {
namespace {

struct Verdict {
  bool linux_text = false;
  std::uint64_t line = 0;  // the line the Linux verdict names
  bool joined = false;
  bool operator==(const Verdict&) const = default;
};

Verdict Judge(const CatalogShape& shape, std::size_t size) {
  Verdict v;
  v.linux_text = LooksLikeLinuxText(shape, &v.line);
  if (!v.linux_text) v.line = 0;
  v.joined = LooksJoined(shape, static_cast<std::int64_t>(size));
  return v;
}

TEST(CatalogShape, LinuxTextAndJoinedCatalogsAreToldAsTheReaderReadsThem) {
  const std::string far = std::string(MarkTailBytes, 'x');  // what puts a mark before the last bytes
  const std::string padding = std::string(MarkTailBytes, '\0') + "\x1A\x1A";
  struct Case {
    const char* what;
    std::string bytes;
    Verdict want;
  } const cases[] = {
      {"CR LF lines", Hex("41 0D 0A 42 0D 0A"), {}},
      {"no line end", "A", {}},
      {"CR alone", Hex("41 0D 42 0D"), {}},
      {"LF lines", Hex("41 0A 42 0A"), {true, 1, false}},
      {"one LF, no CR", Hex("41 0A 42"), {true, 1, false}},
      {"as many LFs as CR ends", Hex("41 0D 0A 42 0A 43 0D 0A 44 0A 45"), {true, 2, false}},
      {"one stray LF among CR LF lines", Hex("41 0D 0A 42 0A 43 0D 0A 44 0D 0A"), {}},
      {"a last line ended by LF", Hex("41 0D 0A 42 0D 0A 43 0A"), {true, 3, false}},
      {"a last line ended by LF, then the mark", Hex("41 0D 0A 42 0D 0A 43 0A 1A"), {true, 3, false}},
      {"an empty line added by LF", Hex("41 0D 0A 42 0D 0A 0A"), {true, 3, false}},
      {"LF as an attribute", Hex("41 02 0A 42 0D 0A"), {}},
      {"CR as an attribute: its LF is a character", Hex("41 02 0D 0A 42 0D 0A"), {true, 1, false}},
      {"CR as an attribute, two lines", Hex("41 02 0D 0A 42 0D 0A 43 0D 0A"), {}},
      {"LFs behind the mark", Hex("41 0D 0A 1A 42 0A 43 0A"), {}},
      {"text behind a far mark", Hex("41 0D 0A 1A") + far + "\r\n", {false, 0, true}},
      {"text behind a mark in the last bytes", Hex("41 0D 0A 1A") + far.substr(1), {}},
      {"padding behind a far mark", Hex("41 0D 0A 1A") + padding, {}},
      {"padding, then text", Hex("41 0D 0A 1A") + padding + "B", {false, 0, true}},
      {"0x1A as an attribute", Hex("41 02 1A 42 0D 0A") + far + "\r\n", {}},
      {"0x02 past the 255th character is plain: its 0x1A ends the data",
       std::string(255, 'a') + Hex("02 1A") + far + "\r\n", {false, 0, true}},
      {"0x02 past the 255th character is plain: its CR ends the line",
       std::string(255, 'a') + Hex("02 0D 0A 42 0D 0A"), {}},
      {"TABs that reach the 255th character make a 0x02 behind them plain",
       std::string(240, 'a') + "\t\t" + Hex("02 1A") + far + "\r\n", {false, 0, true}},
      {"a TAB short of the 255th character leaves a 0x02 behind it a code",
       std::string(240, 'a') + "\t" + Hex("02 1A") + far + "\r\n", {}},
      {"codes and TABs among the characters, and a LF line", Hex("02 07 41 09 02 80 42 0A 43 0A"), {true, 1, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, Judge(JudgeCatalogShape(c.bytes), c.bytes.size()));
    // In pieces of every size, each piece fed twice over as a seek back brings it again.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    for (std::size_t piece = 1; piece <= 17; ++piece) {
      CatalogShape shape;
      for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
        const std::size_t count = std::min(piece, c.bytes.size() - at);
        FeedShapeCheck(shape, at, bytes + at, count);
        FeedShapeCheck(shape, at, bytes + at, count);
      }
      EXPECT_EQ(c.want, Judge(shape, c.bytes.size())) << "pieces of " << piece;
    }
  }
}

// The shape as a reader that takes one byte at a time has it.
CatalogShape ModelShape(const std::string& bytes) {
  CatalogShape shape;
  LineTracker& t = shape.Reader;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (shape.Ended) {
      shape.TextBehind = shape.TextBehind || (b != EndOfData && b != 0);
      continue;
    }
    if (EndsData(t, b)) {
      shape.Ended = true;
      shape.MarkAt = i;
      continue;
    }
    if (t.AfterCr && b == Lf) {
      t.AfterCr = false;
      shape.EndsInLf = false;
      continue;
    }
    if (b == Cr && !t.EscapePending) {
      ++shape.LineEnds;
      t = LineTracker{};
      t.AfterCr = true;
      shape.EndsInLf = false;
      continue;
    }
    shape.EndsInLf = b == Lf && !t.EscapePending;
    if (shape.EndsInLf) {
      ++shape.LfChars;
      if (shape.FirstLfLine == 0) shape.FirstLfLine = shape.LineEnds + 1;
    }
    Track(t, b);
  }
  shape.FedTo = bytes.size();
  return shape;
}

void ExpectSameShape(const CatalogShape& want, const CatalogShape& got) {
  EXPECT_EQ(want.LineEnds, got.LineEnds);
  EXPECT_EQ(want.LfChars, got.LfChars);
  EXPECT_EQ(want.FirstLfLine, got.FirstLfLine);
  EXPECT_EQ(want.EndsInLf, got.EndsInLf);
  EXPECT_EQ(want.Ended, got.Ended);
  EXPECT_EQ(want.MarkAt, got.MarkAt);
  EXPECT_EQ(want.TextBehind, got.TextBehind);
  EXPECT_EQ(want.FedTo, got.FedTo);
  EXPECT_EQ(want.Reader.InLine, got.Reader.InLine);
  EXPECT_EQ(want.Reader.EscapePending, got.Reader.EscapePending);
  EXPECT_EQ(want.Reader.AfterCr, got.Reader.AfterCr);
  EXPECT_EQ(want.Reader.Chars, got.Reader.Chars);
}

// Random catalogs of coloured lines, TABs, LF and CR line ends and stray ones, lines of up to 400
// bytes, rows of 0x02, now and then a 0x1A: every count and the reader's state are the byte-wise
// model's, whole or fed in pieces of random sizes (whole blocks of 64 among them), and at every end
// of a piece.
TEST(CatalogShape, EveryCountIsTheByteWiseReadersWhereverTheBytesStand) {
  std::uint64_t state = 0x7368617065;
  const auto below = [&](std::uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33) % n;
  };
  // Mostly codes; TABs enough to take a line past its 255th character within one block; LFs.
  static const std::string specials[] = {{"\x02\x02\x02\t\t\r\n\n\x1A\x00", 10}, {"\t\t\t\t\x02\x02\r\n\x1A", 9},
                                         {"\n\n\n\n\x02\t\r\x1A", 8}};
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const std::string& special = specials[round % 3];
    std::string bytes;
    const std::uint32_t lines = 1 + below(40);
    for (std::uint32_t l = 0; l < lines; ++l) {
      const std::uint32_t length = below(8) == 0 ? 200 + below(200) : below(120);
      const std::uint32_t density = below(4) == 0 ? 0 : 1 + below(6);  // specials per 32 bytes
      for (std::uint32_t i = 0; i < length; ++i) {
        if (density != 0 && below(32) < density) {
          const char c = special[below(static_cast<std::uint32_t>(special.size()) - (below(30) == 0 ? 0 : 2))];
          bytes += c;
          if (c == '\x02' && below(4) != 0) bytes += static_cast<char>(below(256));
        } else {
          bytes += static_cast<char>('a' + below(26));
        }
      }
      bytes += below(5) == 0 ? "\n" : "\r\n";
    }
    const CatalogShape want = ModelShape(bytes);
    {
      SCOPED_TRACE("whole");
      ExpectSameShape(want, JudgeCatalogShape(bytes));
    }
    CatalogShape shape;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t piece = below(3) == 0 ? 64 * (1 + below(3)) : 1 + below(200);
      const std::size_t count = std::min<std::size_t>(piece, bytes.size() - at);
      FeedShapeCheck(shape, at, data + at, count);
      at += count;
      SCOPED_TRACE(at);
      ExpectSameShape(ModelShape(bytes.substr(0, at)), shape);
    }
  }
}

// A stretch never fed leaves no verdict: the check cannot say what it did not see.
TEST(CatalogShape, AStretchNeverFedGivesNoVerdict) {
  const std::string bytes = Hex("41 0A 42 0A 43 0A");
  CatalogShape shape;
  FeedShapeCheck(shape, 0, reinterpret_cast<const std::uint8_t*>(bytes.data()), 2);
  FeedShapeCheck(shape, 4, reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4, 2);
  std::uint64_t line = 0;
  EXPECT_FALSE(LooksLikeLinuxText(shape, &line));
}

}  // namespace
}  // namespace kovra::test
