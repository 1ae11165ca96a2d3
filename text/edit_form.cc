#include "text/edit_form.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/dos_text.h"
#include "platform/cp866.h"
#include "text/codec/line_codec.h"
#include "text/control_bytes.h"

namespace kovra {

namespace {

constexpr std::string_view NoLineEnd = "{no line end}";

// The DOS colours by their numbers: the first eight serve as background too.
constexpr std::string_view ColourNames[16] = {
    "black",    "blue",      "green",      "cyan",      "red",      "magenta",      "brown",  "lightgray",
    "darkgray", "lightblue", "lightgreen", "lightcyan", "lightred", "lightmagenta", "yellow", "white",
};

bool IsControl(std::uint8_t b) { return b < 0x20 || b == 0x7F; }

// The caret letter of a control byte: "@" for 0x00, "A" for 0x01, ... "_" for 0x1F, "?" for 0x7F.
char CaretOf(std::uint8_t b) { return b == 0x7F ? '?' : static_cast<char>(b + 0x40); }

void AppendCharacter(std::string& out, std::uint8_t b) {
  if (b == '{') {
    out += "{{";
  } else if (b == Tab || !IsControl(b)) {
    AppendUtf8Char(out, CodeOfCp866Byte(b));
  } else {
    out += "{^";
    out += CaretOf(b);
    out += '}';
  }
}

bool SameWord(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(word[k])) != lower[k]) return false;
  return true;
}

int ColourNamed(std::string_view word, int count) {
  for (int i = 0; i < count; ++i) {
    if (SameWord(word, ColourNames[i])) return i;
  }
  return -1;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// The attribute a colour token names, or -1.
int AttributeNamed(std::string_view inside) {
  std::vector<std::string_view> words = Words(inside);
  if (words.size() == 1 && SameWord(words[0], "plain")) return DefaultAttr;
  std::size_t at = 0;
  int attribute = 0;
  if (at < words.size() && SameWord(words[at], "blink")) {
    attribute |= 0x80;
    ++at;
  }
  if (at >= words.size()) return -1;
  const int fore = ColourNamed(words[at++], 16);
  if (fore < 0) return -1;
  attribute |= fore;
  if (at < words.size()) {
    if (!SameWord(words[at++], "on") || at >= words.size()) return -1;
    const int back = ColourNamed(words[at++], 8);
    if (back < 0) return -1;
    attribute |= back << 4;
  }
  return at == words.size() ? attribute : -1;
}

// The control byte a caret token names ("^M"), or -1.
int ControlNamed(std::string_view inside) {
  if (inside.size() != 2 || inside[0] != '^') return -1;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(inside[1])));
  if (c == '?') return 0x7F;
  if (c >= '@' && c <= '_') return c - 0x40;
  return -1;
}

std::string Hex(std::uint32_t code) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int shift = code > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 15];
  return out;
}

// Reads an edit form from the start, a character at a time, keeping count of where it is.
struct FormReader {
  std::string_view Text;
  std::size_t At = 0;
  std::uint64_t Line = 1;
  std::uint64_t Column = 1;
  std::string* Out = nullptr;
  EditFormFault* Fault = nullptr;

  bool Fail(std::uint64_t column, std::string what) const {
    *Fault = {Line, column, std::move(what)};
    return false;
  }
};

// Reads the token that starts at the "{" under reader.At; false with the fault where it does not
// parse. *cr_token is set for a {^M}, which takes the LF right after it as its own, and
// *no_line_end for {no line end}.
bool ReadToken(FormReader& r, bool* cr_token, bool* no_line_end) {
  const std::uint64_t column = r.Column;
  const std::string_view rest = r.Text.substr(r.At);
  if (rest.size() >= 2 && rest[1] == '{') {
    r.Out->push_back('{');
    r.At += 2;
    r.Column += 2;
    return true;
  }
  const std::size_t close = rest.find_first_of("}\n");
  if (close == std::string_view::npos || rest[close] != '}')
    return r.Fail(column, DosText("a \"{\" that opens no token (a \"{\" of the text is written \"{{\")"));
  const std::string_view inside = rest.substr(1, close - 1);
  const std::string_view token = rest.substr(0, close + 1);
  std::uint64_t chars = 0;
  for (char c : token) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (token == NoLineEnd) {
    *no_line_end = true;
  } else if (const int control = ControlNamed(inside); control >= 0) {
    r.Out->push_back(static_cast<char>(control));
    *cr_token = control == Cr;
  } else if (const int attribute = AttributeNamed(inside); attribute >= 0) {
    r.Out->push_back(static_cast<char>(AttrEscape));
    r.Out->push_back(static_cast<char>(attribute));
  } else {
    return r.Fail(column, DosFormat(DosText("unknown token %s (a \"{\" of the text is written \"{{\")"), {token}));
  }
  r.At += close + 1;
  r.Column += chars;
  return true;
}

}  // namespace

std::string AttributeToken(std::uint8_t attribute) {
  if (attribute == DefaultAttr) return "{plain}";
  std::string token = "{";
  if (attribute & 0x80) token += "blink ";
  token += ColourNames[attribute & 15];
  if (attribute & 0x70) {
    token += " on ";
    token += ColourNames[(attribute >> 4) & 7];
  }
  token += '}';
  return token;
}

void FeedEditForm(EditFormWriter& writer, std::string_view piece, std::string* out) {
  for (const char c : piece) {
    const std::uint8_t b = static_cast<std::uint8_t>(c);
    LineTracker& reader = writer.Reader;
    const bool held_cr = reader.AfterCr;
    const bool ends_line = EndsLine(reader, b);
    Track(reader, b);
    if (held_cr) {
      // CR LF is the line end every line has; a CR alone ends its line too, and says so.
      if (b == Lf) {
        *out += '\n';
        continue;
      }
      *out += "{^M}\n";
    }
    if (ends_line) {
      // Behind the 255th character a 0x02 takes no CR: it is a control byte like any other there.
      if (writer.HeldEscape) AppendCharacter(*out, AttrEscape);
      writer.HeldEscape = false;
      continue;
    }
    if (writer.HeldEscape) {
      writer.HeldEscape = false;
      *out += AttributeToken(b);
    } else if (b == AttrEscape) {
      writer.HeldEscape = true;
    } else {
      AppendCharacter(*out, b);
    }
  }
}

void EndEditForm(EditFormWriter& writer, std::string* out) {
  // A 0x02 that ends the file takes no byte: it is a control byte like any other.
  if (writer.HeldEscape) AppendCharacter(*out, AttrEscape);
  if (writer.Reader.AfterCr) {
    *out += "{^M}\n";
  } else if (writer.Reader.InLine) {
    *out += NoLineEnd;
    *out += '\n';
  }
  writer = EditFormWriter{};
}

std::string EditFormOf(std::string_view catalog) {
  std::string out;
  out.reserve(catalog.size() + catalog.size() / 2 + 16);
  EditFormWriter writer;
  FeedEditForm(writer, catalog, &out);
  EndEditForm(writer, &out);
  return out;
}

bool CatalogOfEditForm(std::string_view text, std::string* catalog, EditFormFault* fault) {
  // A byte-order mark, which some editors put in front of UTF-8, is no character of the catalog.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  catalog->clear();
  catalog->reserve(text.size() + 64);
  FormReader r{text, 0, 1, 1, catalog, fault};
  bool cr_token = false;  // the last thing read was {^M}: an LF right after it is that CR's own
  bool line_open = false;  // something stands on the current text line: the end of the text ends it
  while (r.At < text.size()) {
    const char c = text[r.At];
    const bool line_end = c == '\n' || (c == '\r' && r.At + 1 < text.size() && text[r.At + 1] == '\n');
    if (line_end) {
      if (!cr_token) catalog->append("\r\n");
      r.At += c == '\r' ? 2 : 1;
      ++r.Line;
      r.Column = 1;
      cr_token = false;
      line_open = false;
      continue;
    }
    cr_token = false;
    line_open = true;
    if (c == '{') {
      bool no_line_end = false;
      if (!ReadToken(r, &cr_token, &no_line_end)) return false;
      if (no_line_end) {
        // Only a line end may follow, and nothing after it.
        std::size_t after = r.At;
        if (after < text.size() && text[after] == '\r') ++after;
        if (after < text.size() && text[after] == '\n') ++after;
        if (after != text.size()) return r.Fail(r.Column, DosFormat(DosText("%s before the end of the text: it stands only after the last line"), {NoLineEnd}));
        return true;
      }
      continue;
    }
    std::uint32_t code = 0;
    const std::size_t length = DecodeUtf8Char(text.substr(r.At), &code);
    if (length == 0) return r.Fail(r.Column, DosFormat(DosText("not UTF-8 text: the byte 0x%s"), {Hex(static_cast<std::uint8_t>(c)).substr(2)}));
    if (code < 0x80) {
      catalog->push_back(static_cast<char>(code));
    } else if (const unsigned char byte = Cp866ByteOfCode(code)) {
      catalog->push_back(static_cast<char>(byte));
    } else {
      return r.Fail(r.Column, DosFormat(DosText("the character U+%s (%s) has no code page 866 form"),
                                        {Hex(code), text.substr(r.At, length)}));
    }
    r.At += length;
    ++r.Column;
  }
  if (line_open && !cr_token) catalog->append("\r\n");
  return true;
}

}  // namespace kovra
