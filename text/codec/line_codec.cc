// The line codec's public procedures: each runs the kernel in use (TextLayer.CodecInUse, chosen
// once per process from text/codec/codec_kernels.h's table), and the reference
// (text/codec/kernel_reference.cc), which decides every rule of the format, for what that kernel
// declines. With the reference in use nothing is left over: it runs alone.
#include "text/codec/line_codec.h"

#include <climits>
#include <cstdint>

#include "text/codec/codec_kernels.h"
#include "text/text_state.h"

namespace kovra {

namespace {

constexpr int MaxBytesPerChar = 3;  // worst case of one character written: a code in front of it

int CopyLines(TextFile& source, TextFile& target, int max_chars, int most) {
  if (max_chars > MaxShortLineChars || source.Mode != TextMode::Reading || target.Mode != TextMode::Writing) {
    return 0;
  }
  return TextLayer.CodecInUse->CopyLines(source, target, max_chars, most);
}

}  // namespace

// Encoding as it reads is the reference's alone: no kernel has a form of its own for it.
void ReadAttrLine(TextFile& file, AttrLine& line, EncodedLine& encoded) {
  reference::ReadEncodedLine(file, line, encoded);
}

void ReadAttrLine(TextFile& file, AttrLine& line) {
  if (!TextLayer.CodecInUse->DecodeLine(file, line)) reference::Kernel.DecodeLine(file, line);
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
  int pos = source.Position;
  int chars = 0;
  SkipEnd end = TextLayer.CodecInUse->SkipBlocks(source.Buffer, source.Fill, max_chars, &pos, &chars);
  if (end == SkipEnd::Rest) end = reference::Kernel.SkipBlocks(source.Buffer, source.Fill, max_chars, &pos, &chars);
  if (end != SkipEnd::Skipped) return false;
  source.Position = static_cast<TextIndex>(pos);
  return true;
}

void WriteAttrLine(TextFile& file, const AttrLine& line) {
  const CodecKernel& kernel = *TextLayer.CodecInUse;
  // Near the end of the buffer the reference writes the line, so that the buffer goes out full.
  const int room = file.BufferSize - file.Position;
  const bool fits = room >= MaxBytesPerChar * line.Len + 2 + kernel.EncodeSlack;
  (fits ? kernel : reference::Kernel).EncodeLine(file, line);
}

}  // namespace kovra
