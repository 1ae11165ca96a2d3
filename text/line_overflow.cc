#include "text/line_overflow.h"

#include "platform/dos_errors.h"
#include "text/control_bytes.h"
#include "text/line_format.h"
#include "text/plain_bytes.h"

// The reading of a line keeps its first 255 characters and drops the rest; a rewrite would then lose
// what was dropped, so such a line is asked about first. LineOverflowAt costs no host call where the
// buffer still holds the line.

namespace kovra {

namespace {

// Counts the characters of a line byte by byte, across as many calls as its bytes come in.
struct OverflowScan {
  int Chars = 0;
  bool InCode = false;  // the last byte was an attribute escape: this one is its attribute
  bool Done = false;
  LineOverflow Found;
};

// Feeds bytes to the scan until it is decided; false when it needs more bytes. Plain characters go
// eight at a time: the lines asked about are all of 255 characters or more.
bool Feed(OverflowScan& scan, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!scan.InCode && count - i >= WordBytes) {
      const int plain = static_cast<int>(PlainBytesAt(bytes + i));
      if (plain > 0) {
        scan.Chars += plain;
        if (scan.Chars > MaxLineChars) {
          scan.Found.TooLong = true;
          scan.Done = true;
          return true;
        }
        i += static_cast<std::size_t>(plain) - 1;
        continue;
      }
    }
    const std::uint8_t b = bytes[i];
    if (scan.InCode) {
      scan.InCode = false;
      // Behind the 255th character the reading drops every byte as a plain one: there a 0x02 starts
      // no code, and the CR or 0x1A after it ends the line as ever.
      if (scan.Chars == MaxLineChars && (b == Cr || b == EndOfData)) {
        scan.Done = true;
        return true;
      }
      continue;
    }
    if (b == AttrEscape) {
      scan.InCode = true;
      continue;
    }
    if (b == Cr || b == EndOfData) {
      scan.Done = true;
      return true;
    }
    if (b == Lf) scan.Found.BareLf = true;
    scan.Chars += b == Tab ? TabStop - scan.Chars % TabStop : 1;
    if (scan.Chars > MaxLineChars) {
      scan.Found.TooLong = true;
      scan.Done = true;
      return true;
    }
  }
  return false;
}

}  // namespace

LineOverflow LineOverflowAt(TextFile& source, std::uint64_t line_start) {
  OverflowScan scan;
  // Nearly always the line, and the bytes that decide, are still in the buffer.
  if (line_start >= source.BufferStart && line_start - source.BufferStart <= source.Fill) {
    const std::size_t from = static_cast<std::size_t>(line_start - source.BufferStart);
    if (Feed(scan, source.Buffer + from, source.Fill - from)) return scan.Found;
    if (source.AtPhysicalEnd) return scan.Found;
  }
  // Otherwise the line is read again through the handle into a stretch of its own, a few hundred
  // bytes as a rule, and the handle put back behind the buffer, which keeps what it holds: the
  // buffer is neither refilled from the line's start nor from where the reading stood.
  scan = OverflowScan{};
  const std::uint64_t behind = source.BufferStart + source.Fill;
  std::uint64_t at = 0;
  StopOnError(DosSeek(source.Handle, line_start, &at));
  std::uint8_t stretch[4096];
  std::uint32_t got = 0;
  do {
    StopOnError(DosRead(source.Handle, stretch, sizeof stretch, &got));
  } while (got > 0 && !Feed(scan, stretch, got));
  StopOnError(DosSeek(source.Handle, behind, &at));
  return scan.Found;
}

}  // namespace kovra
