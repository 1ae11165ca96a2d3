// The line codec's reference: the format of a catalog line, byte by byte, which every other kernel
// (text/codec/codec_kernels.h) must match byte for byte. The rules of the format, each written once
// here:
//
// - a line ends at a CR, which takes one LF right after it with it, or in front of a 0x1A, which
//   ends the data and is left where it stands, or at the end of the file;
// - a 0x02 starts an attribute code: the byte after it, whatever it is (a CR, LF, 0x1A or 0x02
//   included), is the attribute of the characters that follow, up to the next code; every line
//   starts with DefaultAttr; a code is no character;
// - a TAB stands for blanks up to the next multiple of 8 characters, with the attribute in force;
// - a line keeps its first 255 characters; whatever stands behind them goes as plain bytes up to
//   the line end, so that a 0x02 there cannot swallow the CR that ends the line;
// - a line is written as its characters, with a code in front of each character whose attribute
//   differs from the one before it (from DefaultAttr for the first), and CR LF.
//
// It is a kernel like the others, chosen alone by KOVRA_CODEC_KERNEL=reference, and it takes every
// line: the public procedures (text/codec/line_codec.cc) give it the lines another kernel declines.
// It reads across buffers, encodes a line as it reads it (so that a line written back unchanged
// costs no second pass), and decodes the line into the room behind its characters and attributes
// (LineRoom), from which it is encoded without a copy.
#include <cstdint>
#include <string_view>

#include "text/codec/codec_kernels.h"
#include "text/control_bytes.h"

namespace kovra::reference {

namespace {

constexpr char Blank = ' ';

// Why decoding stopped: the line holds 255 characters, its end is the next byte (left for
// SkipLine), or the buffer is used up.
enum class Stop : std::uint8_t { Full, LineEnd, Refill };

// Where a line being read stands between two buffers' worth of bytes.
struct DecodeState {
  int Count = 0;
  std::uint8_t Attr = DefaultAttr;
  bool InCode = false;  // the buffer ended in a 0x02: the next byte is its attribute, whatever it is
  std::uint8_t* Encoded = nullptr;  // where the line is encoded as it is read, or nullptr
  int EncodedLen = 0;
  std::uint8_t Emitted = DefaultAttr;  // the attribute the encoding is at
};

// Appends one character that carries attr to the encoding, with a code in front where the
// attribute is not the one in force, as WriteAttrLine writes it.
void Encode(DecodeState& state, std::uint8_t attr, char c) {
  std::uint8_t* const out = state.Encoded;
  if (attr != state.Emitted) {
    out[state.EncodedLen++] = AttrEscape;
    out[state.EncodedLen++] = attr;
    state.Emitted = attr;
  }
  out[state.EncodedLen++] = static_cast<std::uint8_t>(c);
}

// Decodes the bytes the buffer holds, from file.Position on, into line.
Stop DecodeBuffered(TextFile& file, AttrLine& line, DecodeState& state) {
  const std::uint8_t* const buffer = file.Buffer;
  const int fill = file.Fill;
  int pos = file.Position;
  int n = state.Count;
  std::uint8_t attr = state.Attr;
  if (state.InCode && pos < fill) {
    attr = buffer[pos++];
    state.InCode = false;
  }
  Stop stop = Stop::Refill;
  while (pos < fill) {
    const std::uint8_t c = buffer[pos];
    if (c == AttrEscape) {
      if (++pos == fill) {
        state.InCode = true;
        break;
      }
      attr = buffer[pos++];
      continue;
    }
    if (c == Cr || c == EndOfData) {
      stop = Stop::LineEnd;
      break;
    }
    ++pos;
    // A TAB met close to the limit fills only up to the 255th character.
    const int to = c != Tab ? n + 1 : (n / TabStop + 1) * TabStop < MaxLineChars ? (n / TabStop + 1) * TabStop
                                                                                 : MaxLineChars;
    const char ch = c != Tab ? static_cast<char>(c) : Blank;
    for (; n < to; ++n) {
      line.Chars[n] = ch;
      line.Attrs[n] = attr;
      if (state.Encoded != nullptr) Encode(state, attr, ch);
    }
    if (n == MaxLineChars) {
      stop = Stop::Full;
      break;
    }
  }
  file.Position = static_cast<TextIndex>(pos);
  state.Count = n;
  state.Attr = attr;
  return stop;
}

void ReadLine(TextFile& file, AttrLine& line, DecodeState& state) {
  // A code whose attribute byte lies in the next buffer carries over in state; at the end of the
  // data it is simply dropped.
  while (HasByte(file)) {
    if (DecodeBuffered(file, line, state) != Stop::Refill) break;
  }
  line.Len = static_cast<std::uint8_t>(state.Count);
  SkipLine(file);  // the line end, and whatever stands beyond the 255th character
}

bool DecodeLine(TextFile& file, AttrLine& line) {
  DecodeState state;
  ReadLine(file, line, state);
  return true;
}

// Whether the line at the position of source lies whole in the bytes its buffer holds, with the
// byte after its CR, and holds at most max_chars characters.
bool LiesWhole(const TextFile& source, int max_chars) {
  const std::uint8_t* const buffer = source.Buffer;
  const int fill = source.Fill;
  int chars = 0;
  for (int pos = source.Position; pos < fill;) {
    const std::uint8_t c = buffer[pos];
    if (c == AttrEscape) {
      pos += 2;
      continue;
    }
    if (c == EndOfData) return true;
    if (c == Cr) return pos + 1 < fill;
    chars = c == Tab ? (chars / TabStop + 1) * TabStop : chars + 1;
    if (chars > max_chars) return false;
    ++pos;
  }
  return false;
}

// Each line read with its encoding and written from it, as long as the lines lie whole in the
// buffer: the bytes WriteAttrLine writes, in the blocks it writes them.
int CopyLines(TextFile& source, TextFile& target, int max_chars, int most) {
  int n = 0;
  AttrLine line;
  EncodedLine encoded;
  while (n < most && !AtDataEnd(source) && LiesWhole(source, max_chars)) {
    ReadEncodedLine(source, line, encoded);
    WriteText(target, std::string_view(reinterpret_cast<const char*>(encoded.Bytes), encoded.Len));
    WriteLineEnd(target);
    ++n;
  }
  return n;
}

// Judges the rest of the line byte by byte, from *pos on with *chars characters counted; never
// leaves a rest.
SkipEnd SkipBlocks(const std::uint8_t* buffer, int fill, int max_chars, int* pos_io, int* chars_io) {
  int pos = *pos_io;
  int chars = *chars_io;
  while (pos < fill) {
    const std::uint8_t c = buffer[pos];
    if (c == AttrEscape) {
      pos += 2;
      continue;
    }
    if (c == Tab || c == EndOfData) return SkipEnd::Declined;
    if (c != Cr) {
      if (++chars > max_chars) return SkipEnd::Declined;
      ++pos;
      continue;
    }
    // The LF that may follow the CR must be in the buffer too, to be taken or left as the reading
    // does.
    if (pos + 1 >= fill) return SkipEnd::Declined;
    *pos_io = pos + 1 + (buffer[pos + 1] == Lf ? 1 : 0);
    return SkipEnd::Skipped;
  }
  return SkipEnd::Declined;
}

// Writes the line byte by byte, whatever room the buffer has left, so that the buffer goes out
// full, as at every other write, and the file is written in the same blocks whatever the lines hold.
void EncodeLine(TextFile& file, const AttrLine& line) {
  const int length = line.Len;
  std::uint8_t current = DefaultAttr;
  int i = 0;
  while (i < length) {
    if (line.Attrs[i] != current) {
      current = line.Attrs[i];
      WriteByte(file, AttrEscape);
      WriteByte(file, current);
    }
    // The characters up to the next change of attribute go out as one block.
    int end = i + 1;
    while (end < length && line.Attrs[end] == current) ++end;
    WriteText(file, std::string_view(line.Chars + i, static_cast<std::size_t>(end - i)));
    i = end;
  }
  WriteLineEnd(file);
}

}  // namespace

void ReadEncodedLine(TextFile& file, AttrLine& line, EncodedLine& encoded) {
  DecodeState state;
  state.Encoded = encoded.Bytes;
  ReadLine(file, line, state);
  encoded.Len = static_cast<std::uint16_t>(state.EncodedLen);
}

const CodecKernel Kernel = {"reference", DecodeLine, CopyLines, SkipBlocks, EncodeLine, 0};

}  // namespace kovra::reference
