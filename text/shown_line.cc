/*
 * Renders a line of characters and attributes for a terminal. ShownLine walks both in step and
 * calls ColourSequence only where the attribute differs from the one in force, so equal neighbours
 * share one sequence.
 */
#include "text/shown_line.h"

#include "platform/cp866.h"

namespace kovra {

namespace {

// What a DOS screen shows for the bytes 0x00-0x1F.
constexpr std::uint16_t ControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr std::uint16_t DeleteGlyph = 0x2302;

// The terminal's number of a DOS colour 0-7: DOS counts blue as 1 and red as 4, the terminal the
// other way round.
int TerminalColour(int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

}  // namespace

std::string ColourSequence(std::uint8_t attribute) {
  // Tested first, as the bits of 0x80 would otherwise read as blinking black on black.
  if (attribute == DefaultAttr) return "\x1b[0m";
  // The leading 0 resets, so blink or colours of the attribute before do not linger.
  std::string sequence = "\x1b[0;";
  // 0x1E gives 93;44: bit 3 picks base 90, colour 6 becomes 3, background 1 becomes 4.
  sequence += std::to_string((attribute & 0x08 ? 90 : 30) + TerminalColour(attribute & 7));
  sequence += ';';
  sequence += std::to_string(40 + TerminalColour((attribute >> 4) & 7));
  if (attribute & 0x80) sequence += ";5";
  sequence += 'm';
  return sequence;
}

std::string ShownLine(const AttrLine& line, bool colour, bool utf8) {
  std::string out;
  out.reserve(line.Len * 3u + 16);
  std::uint8_t current = DefaultAttr;
  for (int i = 0; i < line.Len; ++i) {
    if (colour && line.Attrs[i] != current) {
      current = line.Attrs[i];
      out += ColourSequence(current);
    }
    const unsigned char c = static_cast<unsigned char>(line.Chars[i]);
    const bool control = c < 0x20 || c == 0x7F;
    if (!utf8) {
      out += control ? '?' : static_cast<char>(c);
    } else if (control) {
      AppendUtf8Char(out, c == 0x7F ? DeleteGlyph : ControlGlyphs[c]);
    } else {
      AppendUtf8Char(out, CodeOfCp866Byte(c));
    }
  }
  // Without colour, current never leaves the default, so nothing is added here.
  if (current != DefaultAttr) out += ColourSequence(DefaultAttr);
  return out;
}

}  // namespace kovra
