#include "text/utf8_check.h"

#include <cstring>

#include "text/control_bytes.h"
#include "text/line_format.h"

// Code page 866 text is seldom valid UTF-8, and where it is by chance (a word such as "рад" is), its
// sequences decode to scripts no catalog is written in: hence the narrow set of what a UTF-8
// catalog's sequences must decode to.

namespace kovra {

namespace {

// True where one of the eight bytes of word is b.
bool HoldsByte(std::uint64_t word, std::uint8_t b) {
  const std::uint64_t x = word ^ (0x0101010101010101ull * b);
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// The least code that a sequence of each length may stand for: anything below is overlong.
constexpr std::uint32_t LeastCode[5] = {0, 0, 0x80, 0x800, 0x10000};

void Settle(Utf8Check& check) {
  const std::uint32_t code = check.Code;
  const bool valid = code >= LeastCode[check.Length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
  if (valid && code == ByteOrderMark && check.FirstSequence) check.Marked = true;
  check.Verdict = valid && (check.Marked || InUtf8CatalogBlocks(code)) ? Utf8Verdict::Utf8 : Utf8Verdict::NotUtf8;
}

}  // namespace

// The blocks a catalog written in UTF-8 draws on. A code page 866 word that happens to be valid
// UTF-8 decodes to scripts far from these (Samaritan, Armenian, Hangul, CJK) nearly always: the rare
// one that does not is a one-letter word beside a frame character, such as "\xC4\xA2" (U+0122),
// and a single word of any other kind anywhere in the catalog keeps it from being taken.
bool InUtf8CatalogBlocks(std::uint32_t code) {
  return (code >= 0x00A0 && code <= 0x024F) ||    // Latin-1 Supplement (no C1 controls), Latin Extended-A and -B
         (code >= 0x0370 && code <= 0x03FF) ||    // Greek
         (code >= 0x0400 && code <= 0x04FF) ||    // Cyrillic
         (code >= 0x2000 && code <= 0x206F) ||    // General Punctuation
         (code >= 0x20A0 && code <= 0x20CF) ||    // Currency Symbols
         (code >= 0x2100 && code <= 0x21FF) ||    // Letterlike Symbols, Number Forms, Arrows
         (code >= 0x2200 && code <= 0x23FF) ||    // Mathematical Operators, Miscellaneous Technical
         (code >= 0x2460 && code <= 0x24FF) ||    // Enclosed Alphanumerics
         (code >= 0x2500 && code <= 0x25FF) ||    // Box Drawing, Block Elements, Geometric Shapes
         (code >= 0x2600 && code <= 0x27BF) ||    // Miscellaneous Symbols, Dingbats (emoji)
         (code >= 0xFE00 && code <= 0xFE0F) ||    // the variation selectors that follow an emoji
         (code >= 0x1F000 && code <= 0x1FAFF);    // the emoji planes
}

void FeedUtf8Check(Utf8Check& check, std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
  if (at > check.CheckedTo) check.Verdict = Utf8Verdict::NotUtf8;  // a stretch was never seen
  if (check.Verdict == Utf8Verdict::NotUtf8 || check.Ended) return;
  const std::uint64_t end = at + count;
  if (end <= check.CheckedTo) return;
  std::size_t i = static_cast<std::size_t>(check.CheckedTo - at);
  check.CheckedTo = end;
  LineTracker& reader = check.Reader;
  while (i < count) {
    if (check.Pending == 0) {
      // Runs of plain characters, the bulk of any catalog that is not refused at its first byte
      // above 0x7F, go eight bytes at a time where none of them can end the data or a line, open an
      // attribute code or reach the 255th character, after which a 0x02 opens none.
      while (count - i >= 8 && !reader.EscapePending && !reader.AfterCr && reader.Chars + 8 < MaxLineChars) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if ((word & 0x8080808080808080ull) != 0 || HoldsByte(word, EndOfData) || HoldsByte(word, AttrEscape) ||
            HoldsByte(word, Cr) || HoldsByte(word, Tab))
          break;
        reader.Chars += 8;
        reader.InLine = true;
        i += 8;
      }
      if (i >= count) break;
      const std::uint8_t b = bytes[i++];
      if (EndsData(reader, b)) {
        check.Ended = true;
        return;
      }
      Track(reader, b);
      if (b < 0x80) continue;
      check.FirstSequence = at + i - 1 == 0;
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
    Track(reader, b);
    check.Code = (check.Code << 6) | (b & 0x3F);
    if (--check.Pending == 0) {
      Settle(check);
      if (check.Verdict == Utf8Verdict::NotUtf8) return;
    }
  }
}

bool IsUtf8Catalog(const Utf8Check& check) { return check.Verdict == Utf8Verdict::Utf8 && check.Pending == 0; }

}  // namespace kovra
