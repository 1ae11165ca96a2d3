// The one splitter of catalog text into lines: the lines it finds in bytes held in memory are the
// lines ReadAttrLine reads from the same bytes in a file, one after another, whatever they hold.
#include "text/line_tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/text/text_fixture.h"
#include "text/codec/line_codec.h"
#include "text/text_file.h"

namespace kovra {
namespace {

class LineTrackerTest : public test::TextTest {
 protected:
  // Where each line that ReadAttrLine reads starts, in order, up to the end of the data.
  std::vector<std::size_t> LineStartsRead(const std::string& bytes) {
    Put("IN.TXT", bytes);
    TextFile in;
    OpenTextRead(in, "IN.TXT");
    std::vector<std::size_t> starts;
    AttrLine line;
    while (!AtDataEnd(in)) {
      starts.push_back(static_cast<std::size_t>(TextReadOffset(in)));
      ReadAttrLine(in, line);
    }
    CloseText(in);
    return starts;
  }
};

std::vector<std::size_t> LineStartsSplit(std::string_view bytes) {
  std::vector<std::size_t> starts;
  for (const std::string_view line : CatalogLines(bytes)) starts.push_back(static_cast<std::size_t>(line.data() - bytes.data()));
  return starts;
}

// Lines of every length up to past the 255th character, dense in codes (their attribute any byte,
// a CR and a 0x1A among them), TABs, bare CRs and LFs, with a 0x1A now and then.
std::string RandomText(std::uint64_t& state, int lines) {
  const auto below = [&state](std::uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33) % n;
  };
  static const char special[] = {'\x02', '\x02', '\x02', '\t', '\r', '\n', '\x1A'};
  std::string bytes;
  for (int l = 0; l < lines; ++l) {
    const std::uint32_t length = below(4) == 0 ? 240 + below(40) : below(90);
    for (std::uint32_t i = 0; i < length; ++i) {
      if (below(8) == 0) {
        const char c = special[below(below(40) == 0 ? sizeof special : sizeof special - 1)];
        bytes += c;
        if (c == '\x02') bytes += static_cast<char>(below(3) == 0 ? '\r' : below(256));
      } else {
        bytes += static_cast<char>('a' + below(26));
      }
    }
    bytes += below(6) == 0 ? "\r" : "\r\n";
  }
  return bytes;
}

TEST_F(LineTrackerTest, SplitsTextAsTheReadingDoes) {
  std::uint64_t state = 0x6C696E65;
  for (int round = 0; round < 60; ++round) {
    const std::string bytes = RandomText(state, 30);
    ASSERT_EQ(LineStartsRead(bytes), LineStartsSplit(bytes)) << "round " << round;
  }
}

// Each line's bytes end at its line end, which they leave out; behind the 255th character a 0x02
// takes no CR, as the reading keeps only the first 255 and passes over the rest as plain bytes.
TEST_F(LineTrackerTest, LinesEndWhereTheReadingEndsThem) {
  const std::string full(255, 'a');
  struct Case {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Lines;
  } const cases[] = {
      {"CR LF, a bare CR, a bare LF", "A\r\nB\rC\nD\r\n", {"A", "B", "C\nD"}},
      {"a code takes a CR", "A\x02\r\nB\r\n", {"A\x02\r\nB"}},
      {"a code takes a 0x1A", "A\x02\x1A" "B\x1A" "C", {"A\x02\x1A" "B"}},
      {"no line end at the end", "A\r\nB", {"A", "B"}},
      {"a code at the end", "A\r\n\x02", {"A", "\x02"}},
      {"behind the 255th character", full + "\x02\r\nB\r\n", {full + "\x02", "B"}},
      {"a code that ends the 255th", std::string(254, 'a') + "\x02\r\r\nB\r\n", {std::string(254, 'a') + "\x02\r", "B"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    for (const std::string_view line : CatalogLines(c.Bytes)) lines.emplace_back(line);
    EXPECT_EQ(c.Lines, lines) << c.Name;
    EXPECT_EQ(LineStartsRead(c.Bytes), LineStartsSplit(c.Bytes)) << c.Name;
  }
}

}  // namespace
}  // namespace kovra
