#include "text/line_codec.h"

#include <array>
#include <cstring>

namespace kovra {

namespace {

constexpr std::uint8_t Tab = 0x09;
constexpr std::uint8_t Cr = 0x0D;
constexpr std::uint8_t EndOfData = 0x1A;
constexpr std::uint8_t Blank = 0x20;
constexpr int TabStop = 8;

// The bytes that are not simply a character where they stand, as a table: one load per byte in
// the loop through which most bytes of a catalog pass.
constexpr std::array<bool, 256> CodecBytes = [] {
  std::array<bool, 256> table{};
  table[Cr] = table[EndOfData] = table[AttrEscape] = table[Tab] = true;
  return table;
}();

// Stores the plain bytes that follow in the buffer as characters with attr, up to the first byte
// that is a line end, a code, a TAB or not yet in the buffer. Returns the new count. Most bytes of
// a catalog are plain, so they are found with one table load each and copied as one block.
int TakePlainBytes(TextFile& file, AttrLine& line, int count, std::uint8_t attr) {
  const std::uint8_t* start = file.Buffer + file.Position;
  int room = MaxLineChars - count;
  int available = file.Fill - file.Position;
  int limit = available < room ? available : room;
  int n = 0;
  while (n < limit && !CodecBytes[start[n]]) ++n;
  std::memcpy(line.Chars + count, start, static_cast<std::size_t>(n));
  std::memset(line.Attrs + count, attr, static_cast<std::size_t>(n));
  file.Position = static_cast<std::uint16_t>(file.Position + n);
  return count + n;
}

}  // namespace

void ReadAttrLine(TextFile& file, AttrLine& line) {
  std::uint8_t attr = DefaultAttr;
  int count = 0;
  while (!AtLineEnd(file) && count < MaxLineChars) {
    count = TakePlainBytes(file, line, count, attr);
    if (AtLineEnd(file) || count == MaxLineChars) break;
    std::uint8_t c = ReadByte(file);
    if (c == AttrEscape) {
      // The attribute byte is taken whatever it is: a CR, LF or 0x1A here is no line or data end.
      attr = ReadByte(file);
    } else if (c == Tab) {
      // A TAB met close to the limit fills only up to the 255th character: the blanks it stands for
      // are characters like any other, and the line keeps the first 255 of them.
      do {
        line.Chars[count] = static_cast<char>(Blank);
        line.Attrs[count] = attr;
        ++count;
      } while (count % TabStop != 0 && count < MaxLineChars);
    } else {
      line.Chars[count] = static_cast<char>(c);
      line.Attrs[count] = attr;
      ++count;
    }
  }
  line.Len = static_cast<std::uint8_t>(count);
  // Whatever stands beyond the 255th character goes as plain bytes, so that a 0x02 there cannot
  // swallow the CR that ends the line.
  SkipLine(file);
}

void WriteAttrLine(TextFile& file, const AttrLine& line) {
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

}  // namespace kovra
