// The decimal form of the numbers the console shows: no leading blanks or zeros.
#pragma once

#include <charconv>

#include "text/short_string.h"

namespace kovra {

// value in decimal, a minus sign in front when it is negative.
inline ShortString<11> Decimal(int value) {
  ShortString<11> text;
  std::to_chars_result end = std::to_chars(text.Bytes, text.Bytes + sizeof text.Bytes, value);
  text.Len = static_cast<std::uint8_t>(end.ptr - text.Bytes);
  return text;
}

}  // namespace kovra
