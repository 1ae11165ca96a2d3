// Code page 866 and UTF-8, both ways: code page 866 shown on a terminal whose locale uses UTF-8 (the
// same characters a DOS console would show for the bytes), and host names, which Linux keeps as
// UTF-8, written among code page 866 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kovra {

// The UTF-8 form of code page 866 text: bytes below 0x80 stay, each byte from 0x80 becomes its
// character (Cyrillic letters, box drawing, the signs of the last row).
std::string Utf8FromCp866(std::string_view cp866);

// The code page 866 form of UTF-8 text such as a host name, whatever the locale: each character that
// code page 866 holds becomes its byte; "?" stands for every other character, for each byte that is
// no part of valid UTF-8, and for the control bytes 0x00-0x1F and 0x7F, so that the result never
// holds a byte that shapes catalog text or steers a terminal.
std::string Cp866FromUtf8(std::string_view utf8);

// The character of a code page 866 byte from 0x80 on, as a Unicode code point.
std::uint32_t CodeOfCp866Byte(unsigned char byte);

// The code page 866 byte of a Unicode character from U+0080 on, or 0 where code page 866 has none.
unsigned char Cp866ByteOfCode(std::uint32_t code);

// The code point of the UTF-8 sequence at the start of bytes (not empty) and its length, or a length
// of 0 where the bytes there are no valid sequence (a stray continuation byte, a cut or overlong
// sequence, a surrogate, a value beyond U+10FFFF).
std::size_t DecodeUtf8Char(std::string_view bytes, std::uint32_t* code);

// Appends the UTF-8 form of a code point of the Basic Multilingual Plane.
void AppendUtf8Char(std::string& out, std::uint32_t code);

// text with each control byte (0x00-0x1F, 0x7F) as "?", every other byte as it is.
std::string WithoutControlBytes(std::string_view text);

// Copies host text (a Linux name or argument, UTF-8 as a rule) to out, which has room for
// text.size() bytes and may be text itself, with each control character as one "?": the bytes
// 0x00-0x1F and 0x7F, U+0080-U+009F in UTF-8 (0xC2 then 0x80-0x9F), and a byte 0x80-0x9F that
// begins no UTF-8 sequence, which terminals take as commands too. Every other byte stays. Returns
// the size written. No allocation: stops use it.
std::size_t MaskControls(std::string_view text, char* out);

}  // namespace kovra
