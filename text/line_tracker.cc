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
    int next_stop = (t.Chars / TabStop + 1) * TabStop;
    t.Chars = next_stop < MaxLineChars ? next_stop : MaxLineChars;
  } else {
    ++t.Chars;
  }
}

}  // namespace kovra
