// The codec reads and writes eight bytes at a time where it can, and encodes a line as it reads it;
// these cases hold it to a plain byte-by-byte model of the format over random files dense in codes,
// TABs, line ends and control bytes, with lines around the 255-character limit and buffers of both
// sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/text/text_fixture.h"
#include "text/line_codec.h"
#include "text/text_file.h"

namespace kovra {
namespace {

struct ModelLine {
  std::string chars, attrs;
  bool operator==(const ModelLine&) const = default;
};

// The lines of bytes as the format defines them, one byte at a time.
std::vector<ModelLine> ModelRead(const std::string& bytes) {
  std::vector<ModelLine> lines;
  std::size_t p = 0;
  auto at_line_end = [&] { return p >= bytes.size() || bytes[p] == '\r' || bytes[p] == '\x1A'; };
  while (p < bytes.size() && bytes[p] != '\x1A') {
    ModelLine line;
    char attr = static_cast<char>(DefaultAttr);
    while (!at_line_end() && line.chars.size() < MaxLineChars) {
      const char c = bytes[p++];
      if (c == '\x02') {
        attr = p < bytes.size() ? bytes[p++] : '\x1A';
      } else if (c == '\t') {
        do {
          line.chars += ' ';
          line.attrs += attr;
        } while (line.chars.size() % 8 != 0 && line.chars.size() < MaxLineChars);
      } else {
        line.chars += c;
        line.attrs += attr;
      }
    }
    while (!at_line_end()) ++p;
    if (p < bytes.size() && bytes[p] == '\r') {
      ++p;
      if (p < bytes.size() && bytes[p] == '\n') ++p;
    }
    lines.push_back(line);
  }
  return lines;
}

std::string ModelWrite(const std::vector<ModelLine>& lines) {
  std::string bytes;
  for (const ModelLine& line : lines) {
    char current = static_cast<char>(DefaultAttr);
    for (std::size_t i = 0; i < line.chars.size(); ++i) {
      if (line.attrs[i] != current) {
        current = line.attrs[i];
        bytes += '\x02';
        bytes += current;
      }
      bytes += line.chars[i];
    }
    bytes += "\r\n";
  }
  return bytes;
}

struct Random {
  std::uint64_t state;
  std::uint32_t Below(std::uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33) % n;
  }
};

// A file of lines of 0 to 400 bytes: mostly letters, with codes (their attribute any byte), TABs,
// CR, LF, 0x1A and other control bytes among them; now and then one line of plain text.
std::string RandomFile(Random& rng, int lines) {
  static const char special[] = {'\x02', '\x02', '\x02', '\t', '\t', '\r', '\n', '\x01', '\x1F', '\x00', '\x1A'};
  std::string bytes;
  for (int l = 0; l < lines; ++l) {
    const std::uint32_t length = rng.Below(401);
    const std::uint32_t density = rng.Below(4) == 0 ? 0 : 1 + rng.Below(8);  // specials per 16 bytes
    for (std::uint32_t i = 0; i < length; ++i) {
      if (density != 0 && rng.Below(16) < density) {
        const char c = special[rng.Below(sizeof special - (rng.Below(50) == 0 ? 0 : 1))];
        bytes += c;
        if (c == '\x02') bytes += static_cast<char>(rng.Below(256));
      } else {
        bytes += static_cast<char>(rng.Below(3) == 0 ? 0x80 + rng.Below(128) : 'a' + rng.Below(26));
      }
    }
    bytes += rng.Below(10) == 0 ? "\r" : "\r\n";
  }
  return bytes;
}

class LineCodecModelTest : public test::TextTest {};

TEST_F(LineCodecModelTest, ReadsAndWritesAsTheByteWiseModel) {
  Random rng{0x6B6F7672};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::string bytes = RandomFile(rng, 60);
    const std::vector<ModelLine> want = ModelRead(bytes);
    Put("IN.TXT", bytes);
    for (bool large : {false, true}) {
      SCOPED_TRACE(large ? "4096-byte buffer" : "128-byte buffer");
      TextFile in;
      if (large) AttachTextBuffer(in);
      OpenTextRead(in, "IN.TXT");
      TextFile out;
      if (large) AttachTextBuffer(out);
      CreateText(out, "OUT.TXT");
      std::vector<ModelLine> got;
      AttrLine line;
      EncodedLine encoded;
      while (!AtDataEnd(in) && got.size() <= want.size()) {
        // Every other line read with its encoding, which must be what WriteAttrLine writes.
        const bool encode = got.size() % 2 == 1;
        if (encode) {
          ReadAttrLineEncoded(in, line, encoded);
        } else {
          ReadAttrLine(in, line);
        }
        got.push_back({std::string(Chars(line)), std::string(reinterpret_cast<const char*>(line.Attrs), line.Len)});
        if (encode) {
          ASSERT_EQ(ModelWrite({got.back()}),
                    std::string(reinterpret_cast<const char*>(encoded.Bytes), encoded.Len) + "\r\n")
              << "line " << got.size() - 1;
          WriteEncodedLine(out, encoded);
        } else {
          WriteAttrLine(out, line);
        }
      }
      CloseText(in);
      CloseText(out);
      ReleaseTextBuffer(in);
      ReleaseTextBuffer(out);
      ASSERT_EQ(want.size(), got.size());
      for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i], got[i]) << "line " << i;
      EXPECT_EQ(ModelWrite(want), Get("OUT.TXT"));
    }
  }
}

}  // namespace
}  // namespace kovra
