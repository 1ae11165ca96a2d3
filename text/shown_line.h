// A catalog line as a terminal shows it: its characters in the output's character set, and where
// colours are asked for, each attribute as the terminal's colours.
#pragma once

#include <string>

#include "text/codec/line_codec.h"

namespace kovra {

// The line's characters (TABs already blanks) for a UTF-8 or a code page 866 output, without a line
// end. With colour, every change of attribute becomes the terminal's colour sequence: foreground,
// background, intensity and blink by the DOS colour they name, the default attribute 0x80 as the
// terminal's own colours; a line in colour ends in those. Control characters never reach the
// terminal as such: as UTF-8 they show as the glyphs a DOS screen gives them, as code page 866 as "?".
std::string ShownLine(const AttrLine& line, bool colour, bool utf8);

// The colour sequence for an attribute.
std::string ColourSequence(std::uint8_t attribute);

}  // namespace kovra
