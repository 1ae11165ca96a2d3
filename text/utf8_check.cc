#include "text/utf8_check.h"

#include <cstring>

#include "text/control_bytes.h"

// Code page 866 text is seldom valid UTF-8, and where it is by chance (a word such as "рад" is), its
// sequences decode to scripts no catalog is written in: hence the narrow set of what a UTF-8
// catalog's sequences must decode to.

namespace kovra {

namespace {

// The blocks a catalog written in UTF-8 draws on. A code page 866 word that happens to be valid
// UTF-8 decodes to scripts far from these (Samaritan, Hangul, CJK), and so is not taken for it.
bool InCatalogBlocks(std::uint32_t code) {
  return (code >= 0x0080 && code <= 0x00FF) ||    // Latin-1 Supplement
         (code >= 0x0400 && code <= 0x04FF) ||    // Cyrillic
         (code >= 0x2000 && code <= 0x206F) ||    // General Punctuation
         (code >= 0x2500 && code <= 0x259F) ||    // Box Drawing, Block Elements
         (code >= 0x2600 && code <= 0x27BF) ||    // Miscellaneous Symbols, Dingbats (emoji)
         (code >= 0xFE00 && code <= 0xFE0F) ||    // the variation selectors that follow an emoji
         (code >= 0x1F000 && code <= 0x1FAFF);    // the emoji planes
}

// The least code that a sequence of each length may stand for: anything below is overlong.
constexpr std::uint32_t LeastCode[5] = {0, 0, 0x80, 0x800, 0x10000};

void Settle(Utf8Check& check) {
  const std::uint32_t code = check.Code;
  const bool valid = code >= LeastCode[check.Length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
  check.Verdict = valid && InCatalogBlocks(code) ? Utf8Verdict::Utf8 : Utf8Verdict::NotUtf8;
}

}  // namespace

void FeedUtf8Check(Utf8Check& check, std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
  if (at > check.CheckedTo) check.Verdict = Utf8Verdict::NotUtf8;  // a stretch was never seen
  if (check.Verdict == Utf8Verdict::NotUtf8 || check.Ended) return;
  const std::uint64_t end = at + count;
  if (end <= check.CheckedTo) return;
  std::size_t i = static_cast<std::size_t>(check.CheckedTo - at);
  check.CheckedTo = end;
  while (i < count) {
    if (check.Pending == 0) {
      // Runs of plain ASCII, the bulk of any catalog that is not refused at its first byte above
      // 0x7F, go eight bytes at a time.
      while (count - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        // A 0x1A among them ends the data: they are then taken one by one.
        const std::uint64_t x = word ^ 0x1A1A1A1A1A1A1A1Aull;
        const bool has_end = ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
        if ((word & 0x8080808080808080ull) != 0 || has_end) break;
        i += 8;
      }
      if (i >= count) break;
      const std::uint8_t b = bytes[i++];
      if (b == EndOfData) {
        check.Ended = true;
        return;
      }
      if (b < 0x80) continue;
      if (b >= 0xC2 && b <= 0xDF) {
        check.Length = 2, check.Code = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        check.Length = 3, check.Code = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        check.Length = 4, check.Code = b & 0x07;
      } else {
        check.Verdict = Utf8Verdict::NotUtf8;
        return;
      }
      check.Pending = static_cast<std::uint8_t>(check.Length - 1);
      continue;
    }
    const std::uint8_t b = bytes[i++];
    if ((b & 0xC0) != 0x80) {
      check.Verdict = Utf8Verdict::NotUtf8;
      return;
    }
    check.Code = (check.Code << 6) | (b & 0x3F);
    if (--check.Pending == 0) {
      Settle(check);
      if (check.Verdict == Utf8Verdict::NotUtf8) return;
    }
  }
}

bool IsUtf8Catalog(const Utf8Check& check) { return check.Verdict == Utf8Verdict::Utf8 && check.Pending == 0; }

}  // namespace kovra
