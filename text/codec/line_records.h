// The records of the attributed line codec, which its public procedures (text/codec/line_codec.h)
// and its kernels (text/codec/codec_kernels.h) both take: a line as characters and attributes, and
// the bytes written for one.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/line_format.h"

namespace kovra {

// The room behind a line's characters and attributes for the whole blocks that the codec reads and
// stores at once.
constexpr int LineRoom = 128;

// One line: characters and their attributes, equal lengths, at most 255. What stands behind the
// first Len of each is of no meaning.
struct AttrLine {
  std::uint8_t Len = 0;
  char Chars[MaxLineChars + LineRoom] = {};
  std::uint8_t Attrs[MaxLineChars + LineRoom] = {};
};

inline std::string_view Chars(const AttrLine& line) { return std::string_view(line.Chars, line.Len); }

// The bytes that WriteAttrLine writes for a line, without its line end: at most a code and a
// character for each of 255 characters, and room for the words the encoder stores whole.
struct EncodedLine {
  std::uint16_t Len = 0;
  std::uint8_t Bytes[3 * MaxLineChars + 16] = {};
};

// The longest line that CopyShortLine takes.
constexpr int MaxShortLineChars = 128;

}  // namespace kovra
