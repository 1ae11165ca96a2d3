#include "text/catalog_shape.h"

#include <cstring>

#include "text/line_codec.h"

// Fed with every byte a catalog's reading takes from the disk, so that judging its shape costs no
// second read: runs of plain characters, the bulk of any catalog, go eight bytes at a time.

namespace kovra {

namespace {

constexpr std::size_t WordBytes = 8;
constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t Highs = 0x8080808080808080ull;

// True when none of the eight bytes at bytes lies below 0x20, where every byte that shapes a line
// lies.
bool AllPlain(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, WordBytes);
  return ((word - Ones * 0x20) & ~word & Highs) == 0;
}

// One byte of the data, as the reader takes it.
void FeedDataByte(CatalogShape& shape, std::uint8_t b) {
  LineTracker& reader = shape.Reader;
  // A line just ended at a CR has no code open, so the byte after it is never an attribute.
  const bool attribute = reader.EscapePending;
  const bool char_lf = b == Lf && !reader.AfterCr && !attribute;
  if (b == Cr && !attribute) ++shape.LineEnds;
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
      while (count - i >= WordBytes && AllPlain(bytes + i)) {
        reader.InLine = true;
        reader.Chars = reader.Chars + static_cast<int>(WordBytes) < MaxLineChars
                           ? reader.Chars + static_cast<int>(WordBytes)
                           : MaxLineChars;
        shape.EndsInLf = false;
        i += WordBytes;
      }
      if (i >= count) break;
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
