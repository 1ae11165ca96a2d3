// The line codec: the format of a catalog line, byte by byte, as the reference for every kernel
// (text/codec/codec_kernels.h). The rules of the format, each written once here:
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
// The kernels do the same for the lines that lie whole in a buffer, many bytes at a time, or
// decline; the reference then does it.
//
// The line is decoded into the room behind its characters and attributes (LineRoom), and encoded
// from it, without a copy. ReadAttrLine with an EncodedLine encodes as it reads, so that a line
// written back unchanged costs no second pass; without one, a line that lies whole in the buffer is
// decoded 64 bytes at a time. CopyShortLine moves the bytes straight from one buffer to the other,
// 64 at a time (near the end of the target's buffer, through a small buffer of its own), and
// CopyShortLines copies a run of free text in one call.
#include "text/codec/line_codec.h"

#include <climits>
#include <cstdint>

#include "text/codec/codec_kernels.h"
#include "text/text_state.h"
#include "text/control_bytes.h"

namespace kovra {

namespace {

constexpr char Blank = ' ';
constexpr int MaxBytesPerChar = 3;  // worst case of one character written: a code in front of it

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
  if (state.Encoded == nullptr && TextLayer.CodecInUse->DecodeLine(file, line)) return;
  // A code whose attribute byte lies in the next buffer carries over in state; at the end of the
  // data it is simply dropped.
  while (HasByte(file)) {
    if (DecodeBuffered(file, line, state) != Stop::Refill) break;
  }
  line.Len = static_cast<std::uint8_t>(state.Count);
  SkipLine(file);  // the line end, and whatever stands beyond the 255th character
}

int CopyLines(TextFile& source, TextFile& target, int max_chars, int most) {
  if (max_chars > MaxShortLineChars || source.Mode != TextMode::Reading || target.Mode != TextMode::Writing) {
    return 0;
  }
  return TextLayer.CodecInUse->CopyLines(source, target, max_chars, most);
}

}  // namespace

void ReadAttrLine(TextFile& file, AttrLine& line, EncodedLine& encoded) {
  DecodeState state;
  state.Encoded = encoded.Bytes;
  ReadLine(file, line, state);
  encoded.Len = static_cast<std::uint16_t>(state.EncodedLen);
}

void ReadAttrLine(TextFile& file, AttrLine& line) {
  DecodeState state;
  ReadLine(file, line, state);
}

void WriteEncodedLine(TextFile& file, const EncodedLine& encoded) {
  WriteText(file, std::string_view(reinterpret_cast<const char*>(encoded.Bytes), encoded.Len));
  WriteLineEnd(file);
}

bool CopyShortLine(TextFile& source, TextFile& target, int max_chars) {
  return CopyLines(source, target, max_chars, 1) == 1;
}

int CopyShortLines(TextFile& source, TextFile& target, int max_chars) {
  return CopyLines(source, target, max_chars, INT_MAX);
}

bool SkipShortLine(TextFile& source, int max_chars) {
  const std::uint8_t* const buffer = source.Buffer;
  const int fill = source.Fill;
  int pos = source.Position;
  int chars = 0;
  switch (TextLayer.CodecInUse->SkipBlocks(buffer, fill, max_chars, &pos, &chars)) {
    case SkipEnd::Skipped:
      source.Position = static_cast<TextIndex>(pos);
      return true;
    case SkipEnd::Declined:
      return false;
    case SkipEnd::Rest:
      break;
  }
  // The rest of the buffer byte by byte.
  while (pos < fill) {
    const std::uint8_t c = buffer[pos];
    if (c == AttrEscape) {
      pos += 2;
      continue;
    }
    if (c == Tab || c == EndOfData) return false;
    if (c != Cr) {
      if (++chars > max_chars) return false;
      ++pos;
      continue;
    }
    // The LF that may follow the CR must be in the buffer too, to be taken or left as the reading
    // does.
    if (pos + 1 >= fill) return false;
    source.Position = static_cast<TextIndex>(pos + 1 + (buffer[pos + 1] == Lf ? 1 : 0));
    return true;
  }
  return false;
}

void WriteAttrLine(TextFile& file, const AttrLine& line) {
  const int length = line.Len;
  const int room = file.BufferSize - file.Position;
  if (room >= MaxBytesPerChar * length + 2 + TextLayer.CodecInUse->EncodeSlack) {
    TextLayer.CodecInUse->EncodeLine(file, line);
    return;
  }
  // Near the end of the buffer: byte by byte, so that the buffer goes out full, as at every other
  // write, and the file is written in the same blocks whatever the lines hold.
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

}  // namespace kovra
