// The codec reads and writes eight bytes at a time where it can, encodes a line as it reads it, and
// copies short lines from buffer to buffer 64 bytes at a time with every kernel the processor has,
// the byte-wise reference among them, each run alone; these cases hold it to a plain byte-by-byte
// model of the format over random files dense in codes, TABs, line ends and control bytes, with
// lines around the 255-character limit and buffers of every size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/text/text_fixture.h"
#include "text/codec/codec_kernels.h"
#include "text/codec/line_codec.h"
#include "text/text_file.h"
#include "text/text_reset.h"
#include "text/text_state.h"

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
// Dense: lines of 40 to 160 bytes, many of them short enough for the copy, with a special in every
// few bytes, nearly all of them codes, as in densely coloured text: rows of codes, and codes at
// every offset of a 64-byte block, its last two bytes included.
std::string RandomFile(Random& rng, int lines, bool dense = false) {
  static const char special[] = {'\x02', '\x02', '\x02', '\t', '\t', '\r', '\n', '\x01', '\x1F', '\x00', '\x1A'};
  std::string bytes;
  for (int l = 0; l < lines; ++l) {
    const std::uint32_t length = dense ? 40 + rng.Below(121) : rng.Below(401);
    const std::uint32_t density = dense ? 4 + rng.Below(8) : rng.Below(4) == 0 ? 0 : 1 + rng.Below(8);  // specials per 16 bytes
    for (std::uint32_t i = 0; i < length; ++i) {
      if (density != 0 && rng.Below(16) < density) {
        const char c = dense && rng.Below(8) != 0 ? '\x02' : special[rng.Below(sizeof special - (rng.Below(50) == 0 ? 0 : 1))];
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

// The buffers a file can work with: the default one, a deep level's and a shallow level's.
enum class Buffer { Default, Deep, Shallow };

void GiveBuffer(TextFile& file, Buffer buffer, std::vector<TextFile>& held) {
  if (buffer == Buffer::Default) return;
  // The shallow buffers all out, as at a deep level of nesting.
  if (buffer == Buffer::Deep && held.empty()) {
    held = std::vector<TextFile>(ShallowTextBuffers);
    for (TextFile& f : held) AttachTextBuffer(f);
  }
  AttachTextBuffer(file);
}

// Lines skipped in turn with lines read: a skipped line is one of at most the limit's characters,
// and every line read after it is the model's, so the skip leaves the file where a read would.
TEST_F(LineCodecModelTest, SkipsShortLinesAsTheReadingWould) {
  Random rng{0x736B6970};
  int skipped = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::string bytes = RandomFile(rng, round % 4 == 0 ? 400 : 60);
    const std::vector<ModelLine> want = ModelRead(bytes);
    Put("IN.TXT", bytes);
    for (Buffer buffer : {Buffer::Default, Buffer::Deep, Buffer::Shallow})
    for (const CodecKernel* kernel : UsableKernels()) {
      SCOPED_TRACE(kernel->Name);
      UseKernel(*kernel);
      std::vector<TextFile> held;
      TextFile in;
      GiveBuffer(in, buffer, held);
      OpenTextRead(in, "IN.TXT");
      AttrLine line;
      EncodedLine encoded;
      std::size_t i = 0;
      for (; !AtDataEnd(in) && i < want.size(); ++i) {
        const int limit = static_cast<int>(rng.Below(MaxShortLineChars + 1));
        if (i % 2 == 0 && SkipShortLine(in, limit)) {
          ASSERT_LE(want[i].chars.size(), static_cast<std::size_t>(limit)) << "line " << i;
          ++skipped;
          continue;
        }
        // Read with an encoding and without, which decodes whole blocks where it can.
        if (i % 4 < 2) {
          ReadAttrLine(in, line, encoded);
        } else {
          ReadAttrLine(in, line);
        }
        ASSERT_EQ(want[i], (ModelLine{std::string(Chars(line)),
                                      std::string(reinterpret_cast<const char*>(line.Attrs), line.Len)}))
            << "line " << i;
      }
      EXPECT_EQ(want.size(), i);
      CloseText(in);
      ReleaseTextBuffer(in);
      for (TextFile& f : held) ReleaseTextBuffer(f);
      ResetText();
    }
  }
  EXPECT_GT(skipped, 500);
}

// A code in the last byte of a block takes the first byte of the next as its attribute, whatever
// it is: the skip counts its line exactly and leaves the file at the next line.
TEST_F(LineCodecModelTest, SkipTakesACodeAcrossTwoBlocksWhateverItsAttribute) {
  for (const CodecKernel* kernel : UsableKernels()) {
    SCOPED_TRACE(kernel->Name);
    UseKernel(*kernel);
    for (const char attr : {'\x07', '\r', '\t', '\x02', '\x1A'}) {
      for (const int tail : {5, 6}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(attr) << " " << tail);
        const std::string first = std::string(63, 'a') + '\x02' + attr + std::string(tail, 'b');
        Put("IN.TXT", first + "\r\n" + "next\r\n" + std::string(400, 'z') + "\r\n");
        TextFile in;
        AttachTextBuffer(in);
        OpenTextRead(in, "IN.TXT");
        ASSERT_TRUE(HasByte(in));  // the skip looks only at the bytes the buffer holds
        const bool fits = 63 + tail <= 68;
        EXPECT_EQ(fits, SkipShortLine(in, 68));
        AttrLine line;
        if (!fits) ReadAttrLine(in, line);
        ReadAttrLine(in, line);
        EXPECT_EQ("next", Chars(line));
        CloseText(in);
        ReleaseTextBuffer(in);
      }
    }
  }
  ResetText();
}

TEST_F(LineCodecModelTest, ReadsAndWritesAsTheByteWiseModel) {
  Random rng{0x6B6F7672};
  int copied = 0, declined_short = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Every fourth file more than a shallow buffer holds, so that lines cross every buffer size;
    // every fourth one dense in codes.
    const std::string bytes = RandomFile(rng, round % 4 == 0 ? 400 : 60, round % 4 == 1);
    const std::vector<ModelLine> want = ModelRead(bytes);
    Put("IN.TXT", bytes);
    for (Buffer buffer : {Buffer::Default, Buffer::Deep, Buffer::Shallow}) {
      for (const CodecKernel* kernel : UsableKernels()) {
        SCOPED_TRACE(buffer == Buffer::Default ? "128-byte buffer"
                     : buffer == Buffer::Deep  ? "4096-byte buffer"
                                               : "65536-byte buffer");
        SCOPED_TRACE(kernel->Name);
        UseKernel(*kernel);
        std::vector<TextFile> held;
        TextFile in;
        GiveBuffer(in, buffer, held);
        OpenTextRead(in, "IN.TXT");
        TextFile out;
        GiveBuffer(out, buffer, held);
        CreateText(out, "OUT.TXT");
        std::vector<ModelLine> got;
        AttrLine line;
        EncodedLine encoded;
        while (!AtDataEnd(in) && got.size() < want.size()) {
          // Lines in turn: copied where short enough (the limit varying around their lengths),
          // written from the encoding read with them, which must be what WriteAttrLine writes, or
          // written by WriteAttrLine.
          const std::size_t i = got.size();
          const int limit = static_cast<int>(rng.Below(MaxShortLineChars + 1));
          // Every other copy is of a run of lines at once, which stops in front of the first one
          // it leaves.
          int runs = 0;
          if (i % 3 == 0) runs = i % 2 == 0 ? (CopyShortLine(in, out, limit) ? 1 : 0) : CopyShortLines(in, out, limit);
          if (runs > 0) {
            ASSERT_LE(i + runs, want.size());
            for (std::size_t k = i; k < i + runs; ++k) {
              ASSERT_LE(want[k].chars.size(), static_cast<std::size_t>(limit)) << "line " << k;
              got.push_back(want[k]);
            }
            copied += runs;
            continue;
          }
          const bool encode = i % 3 == 1;
          if (encode) {
            ReadAttrLine(in, line, encoded);
          } else {
            ReadAttrLine(in, line);
          }
          got.push_back({std::string(Chars(line)), std::string(reinterpret_cast<const char*>(line.Attrs), line.Len)});
          // The 128-byte buffer holds few whole lines; a larger one declines only lines that cross
          // the end of its bytes.
          if (i % 3 == 0 && buffer != Buffer::Default && got.back().chars.size() <= static_cast<std::size_t>(limit)) {
            ++declined_short;
          }
          if (encode) {
            ASSERT_EQ(ModelWrite({got.back()}),
                      std::string(reinterpret_cast<const char*>(encoded.Bytes), encoded.Len) + "\r\n")
                << "line " << i;
            WriteEncodedLine(out, encoded);
          } else {
            WriteAttrLine(out, line);
          }
        }
        CloseText(in);
        CloseText(out);
        ReleaseTextBuffer(in);
        ReleaseTextBuffer(out);
        for (TextFile& f : held) ReleaseTextBuffer(f);
        ResetText();
        ASSERT_EQ(want.size(), got.size());
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i], got[i]) << "line " << i;
        EXPECT_EQ(ModelWrite(want), Get("OUT.TXT"));
      }
    }
  }
  // The copy took lines, and declined short ones only where they ran into the end of a buffer.
  EXPECT_GT(copied, 1000) << declined_short;
  EXPECT_LT(declined_short, copied / 4);
  // Which kernels this processor ran, in the test's output and its XML report.
  std::string names;
  for (const CodecKernel* kernel : UsableKernels()) {
    if (!names.empty()) names += ' ';
    names += kernel->Name;
  }
  RecordProperty("kernels", names);
  std::printf("kernels run: %s\n", names.c_str());
}

// A file of short lines in the form they are written in, as free text mostly is: plain, or
// coloured, with a code wherever the attribute changes; in runs broken now and then by what the
// copy of a run must stop at or leave to the line-by-line copy: a code, a TAB, a bare CR, a 0x1A, a
// line too long; a bare LF is a character like any other. Among coloured lines, the codes that
// break a run are those the writing would leave out or that read otherwise than they look: one that
// changes nothing, one that colours nothing (in front of another or of the line end), one whose
// attribute is a line end, an escape or a TAB.
std::string WrittenRuns(Random& rng, int lines, bool coloured = false) {
  static const char* const breaks[] = {"\x02\x07", "\x02\x80", "\t", "\r", "\x1A", "\n"};
  static const char colours[] = {'\x01', '\x07', '\x1F', '\x4E', '\x70', '\x80', '\x00', '\xFF'};
  static const char odd_attrs[] = {'\r', '\n', '\x1A', '\t', '\x02'};
  std::string bytes;
  for (int l = 0; l < lines; ++l) {
    const std::uint32_t length = rng.Below(20) == 0 ? 60 + rng.Below(200) : rng.Below(70);
    char attr = static_cast<char>(DefaultAttr);
    for (std::uint32_t i = 0; i < length; ++i) {
      if (coloured && rng.Below(5) == 0) {
        char next = colours[rng.Below(sizeof colours)];
        if (next == attr) next = next == '\x01' ? '\x07' : '\x01';
        bytes += '\x02';
        bytes += next;
        attr = next;
      }
      if (coloured && rng.Below(80) == 0) {
        switch (rng.Below(3)) {
          case 0:  // changes nothing
            bytes += '\x02';
            bytes += attr;
            break;
          case 1:  // colours nothing
            bytes += "\x02\x4E\x02";
            bytes += attr = colours[rng.Below(sizeof colours)];
            break;
          default:
            bytes += '\x02';
            bytes += attr = odd_attrs[rng.Below(sizeof odd_attrs)];
            break;
        }
      }
      if (rng.Below(600) == 0) {
        bytes += breaks[rng.Below(sizeof breaks / sizeof breaks[0])];
      } else {
        bytes += static_cast<char>(rng.Below(3) == 0 ? 0x80 + rng.Below(128) : 'a' + rng.Below(26));
      }
    }
    if (coloured && rng.Below(40) == 0) bytes += "\x02\x4E";  // colours nothing
    bytes += "\r\n";
  }
  return bytes;
}

// Runs of lines in written form are copied in whole blocks: the bytes written are the model's with
// every kernel, whatever the limit (below and above the 62 characters that two line ends in one
// block can be apart), and a run stops only in front of a line that the copy of one line leaves too.
TEST_F(LineCodecModelTest, CopiesRunsOfLinesInWrittenFormAsTheByteWiseModel) {
  Random rng{0x706C6169};
  int copied = 0;
  for (int round = 0; round < 48; ++round) {
    SCOPED_TRACE(round);
    const bool coloured = round >= 24;
    const std::string bytes = WrittenRuns(rng, round % 3 == 0 ? 3000 : 300, coloured);
    const std::vector<ModelLine> want = ModelRead(bytes);
    Put("IN.TXT", bytes);
    for (Buffer buffer : {Buffer::Default, Buffer::Deep, Buffer::Shallow}) {
      for (const CodecKernel* kernel : UsableKernels()) {
        SCOPED_TRACE(kernel->Name);
        UseKernel(*kernel);
        std::vector<TextFile> held;
        TextFile in;
        GiveBuffer(in, buffer, held);
        OpenTextRead(in, "IN.TXT");
        TextFile out;
        GiveBuffer(out, buffer, held);
        CreateText(out, "OUT.TXT");
        const int limit = static_cast<int>(40 + rng.Below(MaxShortLineChars - 40 + 1));
        std::size_t lines = 0;
        AttrLine line;
        while (!AtDataEnd(in) && lines < want.size()) {
          const int run = CopyShortLines(in, out, limit);
          for (int k = 0; k < run; ++k) ASSERT_LE(want[lines + k].chars.size(), static_cast<std::size_t>(limit));
          lines += static_cast<std::size_t>(run);
          copied += run;
          if (AtDataEnd(in)) break;
          if (run > 0) {
            ASSERT_FALSE(CopyShortLine(in, out, limit)) << "line " << lines;
          }
          ReadAttrLine(in, line);
          WriteAttrLine(out, line);
          ++lines;
        }
        CloseText(in);
        CloseText(out);
        ReleaseTextBuffer(in);
        ReleaseTextBuffer(out);
        for (TextFile& f : held) ReleaseTextBuffer(f);
        ResetText();
        ASSERT_EQ(want.size(), lines);
        ASSERT_EQ(ModelWrite(want), Get("OUT.TXT"));
      }
    }
  }
  EXPECT_GT(copied, 10000);
}

// A run of lines in written form leaves each code that the writing rewrites or that reads otherwise
// than it looks, and each byte that ends a run, to the copy of one line, wherever in a block it
// stands, the last two bytes of a block and the first behind it included: the lines are counted as
// the model reads them, and the bytes written are the model's.
TEST_F(LineCodecModelTest, ARunLeavesEveryCodeTheWritingRewritesWhereverItStands) {
  struct Case {
    const char* name;
    std::string bytes;  // at the offset tried, followed by one character and the line end
    bool last;          // in front of the line end, without that character
  };
  const std::vector<Case> cases = {
      {"code that changes nothing", "\x02\x80", false},
      {"code repeating the one before", "\x02\x07\x02\x07", false},
      {"code in front of a code", "\x02\x07\x02\x1F", false},
      {"code in front of the line end", "\x02\x07", true},
      {"code coloured CR", "\x02\r", false},
      {"code coloured CR in front of an LF", "\x02\r\n", false},
      {"code coloured LF", "\x02\n", false},
      {"code repeating an LF", "\x02\nc\x02\n", false},
      {"code coloured 0x1A", "\x02\x1A", false},
      {"code coloured TAB", "\x02\t", false},
      {"code coloured escape", "\x02\x02", false},
      {"TAB", "\t", false},
      {"bare CR", "\r", false},
      {"0x1A", "\x1A", false},
      {"written code", "\x02\x07", false},
  };
  // Coloured lines in written form around it, and enough behind that the copy never works near
  // the end of the buffer's bytes.
  std::string around;
  for (int i = 0; i < 20; ++i) around += "\x02\x1F" "d\x02\x07" "ee\x02\x80" "f\r\n";
  for (const CodecKernel* kernel : UsableKernels()) {
    SCOPED_TRACE(kernel->Name);
    UseKernel(*kernel);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      for (int offset = 0; offset <= 64; ++offset) {
        SCOPED_TRACE(offset);
        const std::string bytes = "a\r\n" + std::string(static_cast<std::size_t>(offset), 'b') + c.bytes +
                                  (c.last ? "" : "c") + "\r\n" + around + std::string(400, 'z') + "\r\n";
        Put("IN.TXT", bytes);
        TextFile in, out;
        AttachTextBuffer(in);
        AttachTextBuffer(out);
        OpenTextRead(in, "IN.TXT");
        CreateText(out, "OUT.TXT");
        AttrLine line;
        std::size_t lines = 0;  // as the copy counts them, for the line numbers of the update
        while (!AtDataEnd(in)) {
          const int run = CopyShortLines(in, out, 68);
          lines += static_cast<std::size_t>(run);
          if (run > 0) continue;
          ReadAttrLine(in, line);
          WriteAttrLine(out, line);
          ++lines;
        }
        CloseText(in);
        CloseText(out);
        ReleaseTextBuffer(in);
        ReleaseTextBuffer(out);
        const std::vector<ModelLine> want = ModelRead(bytes);
        ASSERT_EQ(want.size(), lines);
        ASSERT_EQ(ModelWrite(want), Get("OUT.TXT"));
      }
    }
  }
  ResetText();
}

// The AVX-512 kernel runs in these tests wherever the processor and the system have it; where not,
// this says so.
TEST_F(LineCodecModelTest, RunsTheAvx512KernelWhereTheMachineHasIt) {
  for (const CodecKernel* kernel : UsableKernels()) {
    if (std::string_view(kernel->Name) == "avx512") {
      EXPECT_EQ(kernel, UsableKernels().front()) << "the best kernel is tried first";
      return;
    }
  }
  GTEST_SKIP() << "the processor or the system lacks AVX-512 F, BW, VL or VBMI2 (or KOVRA_CODEC_KERNEL "
                  "leaves it out): the avx512 kernel is not tested on this machine";
}

// The byte-wise reference is one of the kernels every case above runs, alone, and the last of them:
// it is never the one a processor runs unless it is asked for by name.
TEST_F(LineCodecModelTest, RunsTheReferenceAloneAsTheLastOfTheKernels) {
  const auto kernels = UsableKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_STREQ("reference", kernels.back()->Name);
  EXPECT_EQ(&reference::Kernel, kernels.back());
  if (kernels.size() > 1) {
    EXPECT_NE(&reference::Kernel, TextLayer.CodecInUse) << "a reset chooses the best kernel";
  }
}

// A line whose first 64 bytes hold few codes and no line end is declined early where the next
// block shows it too long, and only there: each line below is copied exactly when its characters
// are within the limit, its codes in the first block or the second, a TAB in the second.
TEST_F(LineCodecModelTest, CopyTakesALineWithinItsLimitWhateverItsFirstBlockHolds) {
  const std::string codes = "\x02\x07\x02\x70\x02\x07\x02\x70";  // 8 bytes, no character
  struct Case {
    std::string bytes;
    int chars;
  };
  const std::vector<Case> cases = {
      {std::string(56, 'a') + codes + std::string(10, 'b'), 66},
      {std::string(56, 'a') + codes + std::string(12, 'b'), 68},
      {std::string(56, 'a') + codes + std::string(13, 'b'), 69},
      {std::string(64, 'a') + std::string(4, 'b'), 68},
      {std::string(64, 'a') + std::string(5, 'b'), 69},
      {std::string(60, 'a') + "\x02\x07" + std::string(2, 'b') + codes + std::string(4, 'c'), 66},
      {std::string(60, 'a') + "\t" + std::string(4, 'b'), 68},
      {std::string(60, 'a') + "\t" + std::string(5, 'b'), 69},
  };
  for (const CodecKernel* kernel : UsableKernels()) {
    SCOPED_TRACE(kernel->Name);
    UseKernel(*kernel);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.bytes.size());
      // Enough lines behind it that the copy never works near the end of the buffer's bytes.
      Put("IN.TXT", c.bytes + "\r\n" + std::string(400, 'z') + "\r\n");
      TextFile in, out;
      AttachTextBuffer(in);
      AttachTextBuffer(out);
      OpenTextRead(in, "IN.TXT");
      CreateText(out, "OUT.TXT");
      const std::vector<ModelLine> want = ModelRead(c.bytes + "\r\n");
      ASSERT_EQ(static_cast<std::size_t>(c.chars), want[0].chars.size());
      EXPECT_EQ(c.chars <= 68, CopyShortLine(in, out, 68));
      CloseText(in);
      CloseText(out);
      ReleaseTextBuffer(in);
      ReleaseTextBuffer(out);
      if (c.chars <= 68) {
        EXPECT_EQ(ModelWrite(want), Get("OUT.TXT"));
      }
    }
  }
  ResetText();
}

}  // namespace
}  // namespace kovra
