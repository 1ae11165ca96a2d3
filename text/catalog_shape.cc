#include "text/catalog_shape.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/bit_words.h"
#include "text/line_format.h"
#include "text/plain_bytes.h"

// Fed with every byte a catalog's reading takes from the disk, so that judging its shape costs no
// second read: where the processor has 16-byte vectors (every x86-64 one), whole blocks of 64 bytes
// go at once, their codes, TABs and line ends found by comparison; elsewhere, and where a block
// does not fit, runs of plain characters, the bulk of any catalog, go eight bytes at a time.

namespace kovra {

namespace {

// One byte of the data that the runs of plain characters leave, as the reader takes it. The line
// ends, two bytes in every line, are taken here; the rarer bytes go through the reader's own rules.
void FeedDataByte(CatalogShape& shape, std::uint8_t b) {
  LineTracker& reader = shape.Reader;
  if (reader.AfterCr && b == Lf) {
    reader.AfterCr = false;
    shape.EndsInLf = false;
    return;
  }
  if (b == Cr && !reader.EscapePending) {
    ++shape.LineEnds;
    reader = LineTracker{};
    reader.AfterCr = true;
    shape.EndsInLf = false;
    return;
  }
  // A line just ended at a CR has no code open, so that byte is never an attribute.
  const bool char_lf = b == Lf && !reader.EscapePending;
  if (char_lf) {
    ++shape.LfChars;
    if (shape.FirstLfLine == 0) shape.FirstLfLine = shape.LineEnds + 1;
  }
  shape.EndsInLf = char_lf;
  Track(reader, b);
}

#if defined(__SSE2__)
constexpr int BlockBytes = 64;

// The bytes of 64 that shape a line, one bit per byte, the lowest for the first.
struct BlockMarks {
  std::uint64_t Escapes = 0;
  std::uint64_t Crs = 0;
  std::uint64_t Lfs = 0;
  std::uint64_t Tabs = 0;
  std::uint64_t Ends = 0;
};

[[gnu::always_inline]] inline BlockMarks MarksOf(const std::uint8_t* bytes) {
  BlockMarks marks;
  for (int i = 0; i < BlockBytes / 16; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    const auto bits = [&](std::uint8_t b) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(
                 _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b))))))
             << (16 * i);
    };
    marks.Escapes |= bits(AttrEscape);
    marks.Crs |= bits(Cr);
    marks.Lfs |= bits(Lf);
    marks.Tabs |= bits(Tab);
    marks.Ends |= bits(EndOfData);
  }
  return marks;
}

// The number of set bits: with the processor's instruction (Hardware, where it has one: the
// baseline of x86-64 has not), or in plain integer operations, as the library's procedure costs a
// call.
template <bool Hardware>
[[gnu::always_inline]] inline int CountBits(std::uint64_t bits) {
  if constexpr (Hardware) {
    return __builtin_popcountll(bits);
  } else {
    return CountBitsInWords(bits);
  }
}

// Takes the 64 bytes at bytes as the reader would, one at a time, and returns true; or returns
// false, having taken nothing, where the block is not for this: the reader stands inside a code or
// a line end, a line of the block may reach its 255th character (behind which a 0x02 is plain), or
// the block holds the end of the data.
template <bool Hardware>
[[gnu::always_inline]] inline bool FeedBlock(CatalogShape& shape, const std::uint8_t* bytes) {
  LineTracker& reader = shape.Reader;
  if (reader.EscapePending || reader.AfterCr || reader.Chars + BlockBytes >= MaxLineChars) return false;
  const BlockMarks marks = MarksOf(bytes);
  if ((marks.Escapes | marks.Crs | marks.Lfs | marks.Tabs | marks.Ends) == 0) {
    reader.Chars += BlockBytes;
    reader.InLine = true;
    shape.EndsInLf = false;
    return true;
  }
  // A TAB adds at most seven characters more than its byte; a line that starts in the block has
  // fewer characters than the one that goes on into it.
  if (marks.Tabs != 0 &&
      reader.Chars + BlockBytes + (TabStop - 1) * CountBits<Hardware>(marks.Tabs) >= MaxLineChars) {
    return false;
  }
  const std::uint64_t starts = (marks.Escapes & (marks.Escapes << 1)) == 0 ? marks.Escapes : CodeStartsInRows(marks.Escapes);
  const std::uint64_t attrs = starts << 1;
  if ((marks.Ends & ~attrs) != 0) return false;
  const std::uint64_t line_ends = marks.Crs & ~attrs;
  const std::uint64_t end_lfs = (line_ends << 1) & marks.Lfs;
  const std::uint64_t char_lfs = marks.Lfs & ~attrs & ~end_lfs;
  if (char_lfs != 0 && shape.FirstLfLine == 0) {
    const std::uint64_t before = (char_lfs & (0 - char_lfs)) - 1;
    shape.FirstLfLine = shape.LineEnds + static_cast<std::uint64_t>(CountBits<Hardware>(line_ends & before)) + 1;
  }
  shape.LineEnds += static_cast<std::uint64_t>(CountBits<Hardware>(line_ends));
  if (char_lfs != 0) shape.LfChars += static_cast<std::uint64_t>(CountBits<Hardware>(char_lfs));
  shape.EndsInLf = (char_lfs >> 63) != 0;
  // The line the block ends in: from behind the last line end and its LF, or the one going on.
  int from = 0;
  int chars = reader.Chars;
  bool in_line = true;
  if (line_ends != 0) {
    const int last = 63 - std::countl_zero(line_ends);
    reader = LineTracker{};
    if (last == 63) {
      reader.AfterCr = true;
      return true;
    }
    from = last + 1 + static_cast<int>((end_lfs >> (last + 1)) & 1);
    chars = 0;
    in_line = from < BlockBytes;
  }
  const std::uint64_t line = from < BlockBytes ? ~0ull << from : 0;
  const std::uint64_t char_bytes = ~(starts | attrs) & line;
  int extra = 0;  // the blanks of the line's TABs beyond their byte
  for (std::uint64_t tabs = marks.Tabs & char_bytes; tabs != 0; tabs &= tabs - 1) {
    const std::uint64_t below = (tabs & (0 - tabs)) - 1;
    const int count = chars + CountBits<Hardware>(char_bytes & below) + extra;
    extra += (count | (TabStop - 1)) - count;
  }
  reader.Chars = chars + CountBits<Hardware>(char_bytes) + extra;
  reader.InLine = in_line;
  reader.EscapePending = (starts >> 63) != 0;
  return true;
}

// The whole blocks from i on that FeedBlock takes, one after another; returns where they end.
template <bool Hardware>
[[gnu::always_inline]] inline std::size_t FeedBlocks(CatalogShape& shape, const std::uint8_t* bytes, std::size_t i,
                                                     std::size_t count) {
  while (count - i >= BlockBytes && FeedBlock<Hardware>(shape, bytes + i)) i += BlockBytes;
  return i;
}

// FeedBlocks compiled for the processors that count bits in one instruction, which the caller asks
// the processor about.
__attribute__((target("popcnt"))) std::size_t FeedBlocksCountingInHardware(CatalogShape& shape,
                                                                            const std::uint8_t* bytes,
                                                                            std::size_t i, std::size_t count) {
  return FeedBlocks<true>(shape, bytes, i, count);
}
#endif

}  // namespace

void FeedShapeCheck(CatalogShape& shape, std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
  if (at > shape.FedTo) shape.Unseen = true;
  const std::uint64_t end = at + count;
  if (shape.Unseen || end <= shape.FedTo) return;
  std::size_t i = static_cast<std::size_t>(shape.FedTo - at);
  shape.FedTo = end;
#if defined(__SSE2__)
  const bool bit_count = __builtin_cpu_supports("popcnt");
#endif
  while (i < count && !shape.Ended) {
#if defined(__SSE2__)
    if (count - i >= BlockBytes) {
      const std::size_t to = bit_count ? FeedBlocksCountingInHardware(shape, bytes, i, count)
                                       : FeedBlocks<false>(shape, bytes, i, count);
      if (to != i) {
        i = to;
        continue;
      }
    }
#endif
    LineTracker& reader = shape.Reader;
    if (!reader.EscapePending && !reader.AfterCr) {
      // Counted in a local first: the shape's fields may alias the bytes, which would make every
      // word store them.
      std::size_t plain = i;
      while (count - plain >= WordBytes) {
        const std::size_t run = PlainBytesAt(bytes + plain);
        plain += run;
        if (run < WordBytes) break;
      }
      while (plain < count && bytes[plain] >= 0x20) ++plain;
      if (plain > i) {
        const std::size_t chars = static_cast<std::size_t>(reader.Chars) + (plain - i);
        reader.Chars = chars < MaxLineChars ? static_cast<int>(chars) : MaxLineChars;
        reader.InLine = true;
        shape.EndsInLf = false;
        i = plain;
      }
      if (i >= count) break;
      // A code or a TAB among a line's first 255 characters, the rest of a coloured line, is taken
      // here as the reader takes it, and the run of plain characters goes on behind it.
      if (reader.Chars < MaxLineChars) {
        if (bytes[i] == AttrEscape && count - i >= 2) {
          reader.InLine = true;
          shape.EndsInLf = false;
          i += 2;
          continue;
        }
        if (bytes[i] == Tab) {
          const int next_stop = (reader.Chars / TabStop + 1) * TabStop;
          reader.Chars = next_stop < MaxLineChars ? next_stop : MaxLineChars;
          reader.InLine = true;
          shape.EndsInLf = false;
          ++i;
          continue;
        }
      }
    }
    const std::uint8_t b = bytes[i];
    if (EndsData(reader, b)) {
      shape.Ended = true;
      shape.MarkAt = at + i;
      ++i;
      break;
    }
    FeedDataByte(shape, b);
    ++i;
  }
  // Behind the end of the data only whether anything but padding stands there counts.
  if (!shape.Ended || shape.TextBehind) return;
  for (; i < count; ++i) {
    if (bytes[i] != EndOfData && bytes[i] != 0) {
      shape.TextBehind = true;
      return;
    }
  }
}

bool LooksLikeLinuxText(const CatalogShape& shape, std::uint64_t* line) {
  if (shape.Unseen || shape.LfChars == 0) return false;
  if (shape.LfChars >= shape.LineEnds) {
    *line = shape.FirstLfLine;
    return true;
  }
  if (!shape.EndsInLf) return false;
  *line = shape.LineEnds + 1;
  return true;
}

bool MarkBeforeTail(const CatalogShape& shape, std::int64_t file_size) {
  return shape.Ended && file_size > 0 && shape.MarkAt + MarkTailBytes < static_cast<std::uint64_t>(file_size);
}

bool LooksJoined(const CatalogShape& shape, std::int64_t file_size) {
  return !shape.Unseen && shape.TextBehind && MarkBeforeTail(shape, file_size);
}

CatalogShape JudgeCatalogShape(std::string_view bytes) {
  CatalogShape shape;
  FeedShapeCheck(shape, 0, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return shape;
}

}  // namespace kovra
