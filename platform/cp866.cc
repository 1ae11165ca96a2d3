#include "platform/cp866.h"

#include <cstdint>

namespace kovra {

namespace {

// The Unicode code points of the bytes 0x80-0xFF, sixteen to a row.
constexpr std::uint16_t UpperHalf[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // А-З
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // И-П
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // Р-Ч
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // Ш-Я
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // а-з
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // и-п
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // ░▒▓│┤╡╢╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // ╕╣║╗╝╜╛┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // └┴┬├─┼╞╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // ╚╔╩╦╠═╬╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // ╨╤╥╙╘╒╓╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // ╪┘┌█▄▌▐▀
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // р-ч
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // ш-я
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // ЁёЄєЇїЎў
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // °∙·√№¤■ and no-break space
};

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
    return;
  }
  if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The code page 866 byte of a character from U+0080 on, or 0 where code page 866 has none.
unsigned char Cp866ByteOf(std::uint32_t code) {
  for (int i = 0; i < 128; ++i) {
    if (UpperHalf[i] == code) return static_cast<unsigned char>(0x80 + i);
  }
  return 0;
}

// The code point of the UTF-8 sequence at the start of bytes and its length, or a length of 0 where
// the bytes there are no valid sequence (a stray continuation byte, a cut or overlong sequence, a
// surrogate, a value beyond U+10FFFF).
std::size_t DecodeUtf8(std::string_view bytes, std::uint32_t* code) {
  const unsigned char lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  // Lead bytes C0, C1 and F5 on would only ever begin an overlong or too large sequence.
  std::size_t length = 4;
  std::uint32_t least = 0x10000;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead < 0xF0 || lead > 0xF4) {
    return 0;
  }
  *code = lead & (0x7F >> length);
  if (bytes.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(bytes[k]);
    if ((c & 0xC0) != 0x80) return 0;
    *code = *code << 6 | (c & 0x3F);
  }
  if (*code < least || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::uint32_t CodeOfCp866Byte(unsigned char byte) { return byte < 0x80 ? byte : UpperHalf[byte - 0x80]; }

unsigned char Cp866ByteOfCode(std::uint32_t code) { return Cp866ByteOf(code); }

std::size_t DecodeUtf8Char(std::string_view bytes, std::uint32_t* code) { return DecodeUtf8(bytes, code); }

void AppendUtf8Char(std::string& out, std::uint32_t code) { AppendUtf8(out, code); }

std::string Cp866FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    std::uint32_t code = 0;
    std::size_t length = DecodeUtf8(utf8, &code);
    unsigned char byte = '?';
    if (length == 0) {
      length = 1;
    } else if (code < 0x80) {
      if (!IsControlByte(static_cast<unsigned char>(code))) byte = static_cast<unsigned char>(code);
    } else if (unsigned char mapped = Cp866ByteOf(code)) {
      byte = mapped;
    }
    out.push_back(static_cast<char>(byte));
    utf8.remove_prefix(length);
  }
  return out;
}

std::string WithoutControlBytes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (IsControlByte(static_cast<unsigned char>(c))) c = '?';
  }
  return out;
}

std::size_t MaskControls(std::string_view text, char* out) {
  std::size_t size = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    std::uint32_t code = c;
    std::size_t length = c < 0x80 ? 1 : DecodeUtf8Char(text.substr(at), &code);
    // A byte that begins no UTF-8 sequence stands for itself: 0x80-0x9F is a C1 control to a
    // terminal that reads bytes, and so is masked as the UTF-8 form of one is.
    if (length == 0) length = 1;
    if (IsControlByte(c) || (code >= 0x80 && code <= 0x9F)) {
      out[size++] = '?';
    } else {
      for (std::size_t i = 0; i < length; ++i) out[size++] = text[at + i];
    }
    at += length;
  }
  return size;
}

std::string Utf8FromCp866(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char ch : cp866) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      AppendUtf8(out, UpperHalf[c - 0x80]);
    }
  }
  return out;
}

}  // namespace kovra
