// The line codec's kernel in plain 64-bit integer words, for every processor: 64 bytes are scanned
// eight at a time, each word's marks gathered by a multiplication.
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/bit_words.h"
#include "text/codec/codec_kernels.h"
#include "text/control_bytes.h"

namespace kovra::words {
namespace {

#include "text/codec/kernel_blocks.h"

// The first byte in memory the lowest of a word, as on little-endian hosts; others swap each word.
constexpr bool LittleEndian = std::endian::native == std::endian::little;

[[gnu::always_inline]] inline std::uint64_t LoadWord(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, WordBytes);
  return LittleEndian ? word : __builtin_bswap64(word);
}

// The eight high bits of word as the low eight bits of the result, the first byte's the lowest:
// the multiplication gathers them into the top byte, each on a bit of its own.
constexpr std::uint64_t GatherHighs(std::uint64_t highs) { return ((highs >> 7) * 0x0102040810204080ull) >> 56; }

// The high bit of every byte of word that is zero, exactly: adding 0x7F to the low seven bits of a
// byte carries into its high bit unless they are all clear, and never into the next byte.
constexpr std::uint64_t ZeroBytesIn(std::uint64_t word) { return ~(((word & ~Highs) + ~Highs) | word) & Highs; }

}  // namespace

namespace {

// One bit per byte of the 64 at bytes, set where the byte is below 0x20: the four bytes that shape
// a line lie there, and text holds few others that low.
[[gnu::always_inline]] inline std::uint64_t LowBytes(const std::uint8_t* bytes) {
  std::uint64_t mask = 0;
  for (int i = 0; i < ScanBytes / WordBytes; ++i) {
    const std::uint64_t word = LoadWord(bytes + WordBytes * i);
    // The high bit of each byte below 0x20, exactly: adding 0x60 to the low seven bits of a byte
    // carries into its high bit from 0x20 on and never into the next byte.
    const std::uint64_t low = ~(((word & ~Highs) + Ones * 0x60) | word) & Highs;
    mask |= GatherHighs(low) << (WordBytes * i);
  }
  return mask;
}

[[gnu::always_inline]] inline Marks MarksOf(const std::uint8_t* bytes) {
  Marks marks;
  for (int i = 0; i < ScanBytes / WordBytes; ++i) {
    const std::uint64_t word = LoadWord(bytes + WordBytes * i);
    const int shift = WordBytes * i;
    marks.Escapes |= GatherHighs(ZeroBytesIn(word ^ (Ones * AttrEscape))) << shift;
    marks.Tabs |= GatherHighs(ZeroBytesIn(word ^ (Ones * Tab))) << shift;
    marks.Ends |= GatherHighs(ZeroBytesIn(word ^ (Ones * Cr)) | ZeroBytesIn(word ^ (Ones * EndOfData))) << shift;
  }
  return marks;
}

[[gnu::always_inline]] inline RunMarks RunMarksOf(const std::uint8_t* bytes) {
  RunMarks marks;
  for (int i = 0; i < ScanBytes / WordBytes; ++i) {
    const std::uint64_t word = LoadWord(bytes + WordBytes * i);
    const int shift = WordBytes * i;
    marks.Crs |= GatherHighs(ZeroBytesIn(word ^ (Ones * Cr))) << shift;
    marks.Lfs |= GatherHighs(ZeroBytesIn(word ^ (Ones * Lf))) << shift;
    marks.Escapes |= GatherHighs(ZeroBytesIn(word ^ (Ones * AttrEscape))) << shift;
    marks.Stops |= GatherHighs(ZeroBytesIn(word ^ (Ones * Tab)) | ZeroBytesIn(word ^ (Ones * EndOfData))) << shift;
  }
  return marks;
}

[[gnu::always_inline]] inline int CountBits(std::uint64_t bits) { return CountBitsInWords(bits); }

#include "text/codec/kernel_plain_hooks.h"

[[gnu::always_inline]] inline std::uint64_t RepeatsInRun(const std::uint8_t* bytes, std::uint64_t codes,
                                                         std::uint64_t crs, std::uint8_t in_force) {
  return RepeatsByCode(bytes, codes, crs, in_force);
}

template <bool Checked>
[[gnu::always_inline]] inline BlockEnd KernelCopyBlock(const std::uint8_t* bytes, int limit, int max_chars,
                                                       ShortCopy& copy, int* at) {
  return CopyBlock<Checked>(bytes, limit, max_chars, copy, at);
}

// The number of whole bytes below the lowest set bit: 8 for no bit at all. Without a branch on
// whether there is one: the top bit set below makes the count 63 where there is none, and the
// test adds the one that makes it 64.
[[gnu::always_inline]] inline int BytesBelow(std::uint64_t bits) {
  return (LowestBit(bits | (std::uint64_t{1} << 63)) + static_cast<int>(bits == 0)) / 8;
}

// Writes the line into the buffer, which has room for 3 bytes a character and the line end. The
// characters go eight at a time up to the next change of attribute, found in a word of eight
// attributes (on little-endian hosts; others go byte by byte).
void EncodeLine(TextFile& file, const AttrLine& line) {
  std::uint8_t* out = file.Buffer + file.Position;
  std::uint8_t current = DefaultAttr;
  const int length = line.Len;  // read once: the stores below could be to the line, as far as the compiler knows
  int i = 0;
  if (LittleEndian) {
    // Every word stored lies within the room for 3 bytes per character that the caller checked.
    // Without a branch on whether the word holds a change: the code and the character behind it
    // are stored either way and kept only where there is one. A word without a change leaves at
    // least 16 bytes of the room unused, so the three stored behind it still lie within it.
    while (length - i >= WordBytes) {
      std::uint64_t attrs = 0;
      std::memcpy(&attrs, line.Attrs + i, WordBytes);
      std::memcpy(out, line.Chars + i, WordBytes);
      const int same = BytesBelow(attrs ^ (Ones * current));  // 8 where nothing changes
      out += same;
      i += same;
      const bool change = same < WordBytes;
      const int at = change ? i : 0;
      current = change ? line.Attrs[at] : current;
      out[0] = AttrEscape;
      out[1] = current;
      out[2] = static_cast<std::uint8_t>(line.Chars[at]);
      out += change ? 3 : 0;
      i += change ? 1 : 0;
    }
  }
  for (; i < length; ++i) {
    const std::uint8_t attr = line.Attrs[i];
    if (attr != current) {
      current = attr;
      *out++ = AttrEscape;
      *out++ = attr;
    }
    *out++ = static_cast<std::uint8_t>(line.Chars[i]);
  }
  *out++ = Cr;
  *out++ = Lf;
  file.Position = static_cast<TextIndex>(out - file.Buffer);
}

// The whole blocks of a line to be skipped: only the bytes below 0x20 are looked at, one by one. In
// plain words, the marks that tell codes, TABs and line ends apart cost more than visiting the few
// low bytes a line of text holds.
SkipEnd SkipBlocks(const std::uint8_t* buffer, int fill, int max_chars, int* pos_io, int* chars_io) {
  int pos = *pos_io;
  int chars = *chars_io;
  while (fill - pos >= ScanBytes) {
    const std::uint8_t* const block = buffer + pos;
    const std::uint64_t low = LowBytes(block);
    int at = 0;  // where the next byte to judge stands in the block (64 or 65: past it)
    while (at < ScanBytes) {
      const std::uint64_t ahead = low & (~std::uint64_t{0} << at);
      if (ahead == 0) {
        chars += ScanBytes - at;
        at = ScanBytes;
        break;
      }
      const int k = LowestBit(ahead);
      chars += k - at;
      const std::uint8_t c = block[k];
      if (c == AttrEscape) {
        // A code is no character; its attribute byte is taken whatever it is, a CR included.
        at = k + 2;
      } else if (c == Cr) {
        if (chars > max_chars) return SkipEnd::Declined;
        pos += k;
        // The LF that may follow the CR must be in the buffer too, to be taken or left as the
        // reading does.
        if (pos + 1 >= fill) return SkipEnd::Declined;
        *pos_io = pos + 1 + (buffer[pos + 1] == Lf ? 1 : 0);
        return SkipEnd::Skipped;
      } else if (c == Tab || c == EndOfData) {
        return SkipEnd::Declined;
      } else {
        ++chars;  // any other byte below 0x20 is a character
        at = k + 1;
      }
    }
    if (chars > max_chars) return SkipEnd::Declined;
    pos += at;
  }
  *pos_io = pos;
  *chars_io = chars;
  return SkipEnd::Rest;
}

}  // namespace

const CodecKernel Kernel = {"words", DecodeLine, CopyLines, SkipBlocks, EncodeLine, 0};

}  // namespace kovra::words
