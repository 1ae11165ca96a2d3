#include "text/line_tracker.h"

#include "text/line_format.h"

// Whoever must find a position in a catalog as a reader would (the end of its data, whether its last
// line is ended) feeds its bytes through here instead of searching them for a byte value.

namespace kovra {

void Track(LineTracker& t, std::uint8_t b) {
  if (t.AfterCr) {
    t.AfterCr = false;
    if (b == Lf) return;
  }
  if (t.EscapePending) {
    t.EscapePending = false;
    return;
  }
  if (b == Cr) {
    t = LineTracker{};
    t.AfterCr = true;
    return;
  }
  t.InLine = true;
  if (t.Chars >= MaxLineChars) return;
  if (b == AttrEscape) {
    t.EscapePending = true;
  } else if (b == Tab) {
    // With 10 characters the stop is 16; with 250 it is 256, cut to 255.
    int next_stop = (t.Chars / TabStop + 1) * TabStop;
    t.Chars = next_stop < MaxLineChars ? next_stop : MaxLineChars;
  } else {
    ++t.Chars;
  }
}

std::vector<std::string_view> CatalogLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  LineTracker t;
  std::size_t start = 0;  // where the current line starts
  std::size_t at = 0;
  for (; at < bytes.size(); ++at) {
    const std::uint8_t b = static_cast<std::uint8_t>(bytes[at]);
    if (EndsData(t, b)) break;
    if (EndsLine(t, b)) lines.push_back(bytes.substr(start, at - start));
    const bool line_end_lf = t.AfterCr && b == Lf;
    Track(t, b);
    if (t.AfterCr || line_end_lf) start = at + 1;
  }
  if (t.InLine) lines.push_back(bytes.substr(start, at - start));
  return lines;
}

}  // namespace kovra
