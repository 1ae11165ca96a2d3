#include "text/catalog_shape.h"

#include "text/line_format.h"
#include "text/plain_bytes.h"

// Fed with every byte a catalog's reading takes from the disk, so that judging its shape costs no
// second read: runs of plain characters, the bulk of any catalog, go eight bytes at a time.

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

}  // namespace

void FeedShapeCheck(CatalogShape& shape, std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
  if (at > shape.FedTo) shape.Unseen = true;
  const std::uint64_t end = at + count;
  if (shape.Unseen || end <= shape.FedTo) return;
  std::size_t i = static_cast<std::size_t>(shape.FedTo - at);
  shape.FedTo = end;
  while (i < count && !shape.Ended) {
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
