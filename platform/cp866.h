// Code page 866 shown as UTF-8, for a terminal whose locale uses UTF-8: the same characters a DOS
// console would show for the bytes.
#pragma once

#include <string>
#include <string_view>

namespace kovra {

// The UTF-8 form of code page 866 text: bytes below 0x80 stay, each byte from 0x80 becomes its
// character (Cyrillic letters, box drawing, the signs of the last row).
std::string Utf8FromCp866(std::string_view cp866);

}  // namespace kovra
