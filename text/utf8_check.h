// Whether a catalog was saved as UTF-8 by mistake: taken for UTF-8 where it starts with a byte-order
// mark and all of its data is valid UTF-8, or where all of its data is valid UTF-8, it holds at least
// one sequence of more than one byte, and every such sequence decodes to a character of the blocks
// Russian and Western text is written in (letters, punctuation, signs, arrows, box drawing, emoji).
// The data is what a reader of the catalog reads: every byte up to the first 0x1A that no attribute
// code takes, attribute bytes included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/line_tracker.h"

namespace kovra {

constexpr std::uint32_t ByteOrderMark = 0xFEFF;  // U+FEFF, which marks a text as UTF-8 where it comes first

enum class Utf8Verdict : std::uint8_t {
  Plain,      // nothing but single bytes so far: either encoding
  Utf8,       // valid so far, with sequences that only UTF-8 text holds
  NotUtf8,    // code page 866 (or anything else), whatever follows
};

struct Utf8Check {
  Utf8Verdict Verdict = Utf8Verdict::Plain;
  bool Ended = false;          // the end of the data has been seen: nothing after it counts
  bool Marked = false;         // the data starts with a byte-order mark: any character counts
  std::uint8_t Pending = 0;    // continuation bytes still due for the sequence under way
  std::uint8_t Length = 0;     // the length of that sequence
  std::uint32_t Code = 0;      // what it decodes to so far
  bool FirstSequence = false;  // the sequence under way starts the file
  std::uint64_t CheckedTo = 0;  // the file offset up to which bytes were fed
  LineTracker Reader;          // where a reader of the data stands, for its end
};

// Feeds the bytes of the file that start at offset at. Bytes already fed are passed over, so the
// same stretch may come again after a seek; a stretch past a gap leaves the verdict NotUtf8.
void FeedUtf8Check(Utf8Check& check, std::uint64_t at, const std::uint8_t* bytes, std::size_t count);

// True when the bytes fed make a UTF-8 catalog: valid to their end, with a byte-order mark or a
// sequence of the kind above. A sequence cut short by the end counts as invalid.
bool IsUtf8Catalog(const Utf8Check& check);

// True where the character is one of the blocks above.
bool InUtf8CatalogBlocks(std::uint32_t code);

}  // namespace kovra
