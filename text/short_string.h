// Short strings, which every text value of the system is: byte strings with a declared maximum that
// keep their first bytes when a longer value is stored, their bytes code page 866 and compared as
// bytes, never through a locale.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kovra {

// A byte string of at most Max bytes; storing a longer value keeps its first Max bytes.
template <int Max>
struct ShortString {
  static_assert(Max > 0 && Max <= 255);
  std::uint8_t Len = 0;
  char Bytes[Max] = {};
};

using Str255 = ShortString<255>;
using EntryName = ShortString<12>;
using DirText = ShortString<67>;
using ProbePath = ShortString<79>;

template <int Max>
std::string_view View(const ShortString<Max>& s) {
  return std::string_view(s.Bytes, s.Len);
}

// Stores value into s, cut to Max bytes.
template <int Max>
void Assign(ShortString<Max>& s, std::string_view value) {
  std::size_t n = value.size() < static_cast<std::size_t>(Max) ? value.size() : Max;
  if (n) std::memmove(s.Bytes, value.data(), n);
  s.Len = static_cast<std::uint8_t>(n);
}

// Appends value to s, keeping at most Max bytes in all.
template <int Max>
void Append(ShortString<Max>& s, std::string_view value) {
  std::size_t room = static_cast<std::size_t>(Max) - s.Len;
  std::size_t n = value.size() < room ? value.size() : room;
  if (n) std::memmove(s.Bytes + s.Len, value.data(), n);
  s.Len = static_cast<std::uint8_t>(s.Len + n);
}

// Appends one byte when there is room.
template <int Max>
void Append(ShortString<Max>& s, char byte) {
  if (s.Len < Max) s.Bytes[s.Len++] = byte;
}

// A short string holding value, cut to Max bytes.
template <int Max = 255>
ShortString<Max> Text(std::string_view value) {
  ShortString<Max> s;
  Assign(s, value);
  return s;
}

}  // namespace kovra
