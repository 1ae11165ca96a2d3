// The shape of a catalog's bytes as a whole, judged as the reader reads them: whether they are a
// Linux text file (lines ended by LF alone, which the reader takes for characters, so that the lines
// run together), and whether text stands behind the end of the data (two catalogs joined, the first
// ending in its 0x1A). Neither is wrong to read; a write would keep the wrong reading for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/line_tracker.h"

namespace kovra {

// Only the last this many bytes of a file are where a DOS program puts its end-of-file mark and its
// padding; a mark further up ends a catalog that has another behind it.
constexpr std::uint64_t MarkTailBytes = 128;

struct CatalogShape {
  LineTracker Reader;
  std::uint64_t FedTo = 0;       // the file offset up to which bytes were fed
  bool Unseen = false;           // a stretch was never fed: no verdict holds
  std::uint64_t LineEnds = 0;    // CRs that end a line
  std::uint64_t LfChars = 0;     // LFs read as characters
  std::uint64_t FirstLfLine = 0;  // the line of the first of them, from 1, or 0
  bool EndsInLf = false;         // the last byte of the data so far is such an LF
  bool Ended = false;            // the end of the data (a 0x1A no code takes) has been fed
  std::uint64_t MarkAt = 0;      // where that 0x1A stands
  bool TextBehind = false;       // a byte other than 0x1A or NUL stands behind it
};

// Feeds the bytes of the file that start at offset at. Bytes already fed are passed over, so the
// same stretch may come again after a seek.
void FeedShapeCheck(CatalogShape& shape, std::uint64_t at, const std::uint8_t* bytes, std::size_t count);

// True when the bytes fed up to the end of the data are shaped like a Linux text file: LFs read as
// characters and no CR line end, or at least as many of those LFs as CR line ends, or the last line
// ended by such an LF (as `echo >>` adds it). *line receives the line to name: the first that holds
// such an LF, or the last line where only it is LF-ended.
bool LooksLikeLinuxText(const CatalogShape& shape, std::uint64_t* line);

// The line (from 1) in which the end of the data stands.
inline std::uint64_t MarkLine(const CatalogShape& shape) { return shape.LineEnds + 1; }

// True when the end of the data stands before the last MarkTailBytes of a file of file_size bytes
// (as it was opened): only there does text behind it mark a joined catalog.
bool MarkBeforeTail(const CatalogShape& shape, std::int64_t file_size);

// True when the bytes fed make a joined catalog of a file of file_size bytes: the end of its data
// stands before its last MarkTailBytes, and text stands behind it.
bool LooksJoined(const CatalogShape& shape, std::int64_t file_size);

// The shape of a whole catalog held in memory.
CatalogShape JudgeCatalogShape(std::string_view bytes);

}  // namespace kovra
