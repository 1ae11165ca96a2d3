#include "text/utf8_remedy.h"

#include <algorithm>
#include <iterator>

#include "platform/cp866.h"
#include "text/line_tracker.h"
#include "text/shell_words.h"
#include "text/utf8_check.h"

namespace kovra {

namespace {

// One row of the table below. The rows must stay in ascending order of Code, since StandInFor
// searches them by halves: a row out of order may be missed and its character become "?". Text is
// kept to ASCII, so that its size in bytes is also its width in columns, which
// Utf8ConversionCommand counts on.
struct StandIn {
  std::uint32_t Code;
  const char* Text;
};

// Code page 866 text for the letters and signs of the blocks a UTF-8 catalog is taken for that code
// page 866 lacks: Latin letters without their marks, Greek letters transliterated, signs spelt out.
constexpr StandIn StandIns[] = {
    {0x00A1, "!"}, {0x00A2, "c"}, {0x00A3, "GBP"}, {0x00A5, "JPY"}, {0x00A6, "|"}, {0x00A7, "S"},
    {0x00A8, "\""}, {0x00A9, "(C)"}, {0x00AA, "a"}, {0x00AB, "\""}, {0x00AC, "-"}, {0x00AD, ""},
    {0x00AE, "(R)"}, {0x00AF, "-"}, {0x00B1, "+-"}, {0x00B2, "2"}, {0x00B3, "3"}, {0x00B4, "'"},
    {0x00B5, "u"}, {0x00B6, "P"}, {0x00B8, ","}, {0x00B9, "1"}, {0x00BA, "o"}, {0x00BB, "\""},
    {0x00BC, "1/4"}, {0x00BD, "1/2"}, {0x00BE, "3/4"}, {0x00BF, "?"}, {0x00C0, "A"}, {0x00C1, "A"},
    {0x00C2, "A"}, {0x00C3, "A"}, {0x00C4, "A"}, {0x00C5, "A"}, {0x00C6, "AE"}, {0x00C7, "C"},
    {0x00C8, "E"}, {0x00C9, "E"}, {0x00CA, "E"}, {0x00CB, "E"}, {0x00CC, "I"}, {0x00CD, "I"},
    {0x00CE, "I"}, {0x00CF, "I"}, {0x00D0, "D"}, {0x00D1, "N"}, {0x00D2, "O"}, {0x00D3, "O"},
    {0x00D4, "O"}, {0x00D5, "O"}, {0x00D6, "O"}, {0x00D7, "x"}, {0x00D8, "O"}, {0x00D9, "U"},
    {0x00DA, "U"}, {0x00DB, "U"}, {0x00DC, "U"}, {0x00DD, "Y"}, {0x00DE, "Th"}, {0x00DF, "ss"},
    {0x00E0, "a"}, {0x00E1, "a"}, {0x00E2, "a"}, {0x00E3, "a"}, {0x00E4, "a"}, {0x00E5, "a"},
    {0x00E6, "ae"}, {0x00E7, "c"}, {0x00E8, "e"}, {0x00E9, "e"}, {0x00EA, "e"}, {0x00EB, "e"},
    {0x00EC, "i"}, {0x00ED, "i"}, {0x00EE, "i"}, {0x00EF, "i"}, {0x00F0, "d"}, {0x00F1, "n"},
    {0x00F2, "o"}, {0x00F3, "o"}, {0x00F4, "o"}, {0x00F5, "o"}, {0x00F6, "o"}, {0x00F7, ":"},
    {0x00F8, "o"}, {0x00F9, "u"}, {0x00FA, "u"}, {0x00FB, "u"}, {0x00FC, "u"}, {0x00FD, "y"},
    {0x00FE, "th"}, {0x00FF, "y"}, {0x0100, "A"}, {0x0101, "a"}, {0x0102, "A"}, {0x0103, "a"},
    {0x0104, "A"}, {0x0105, "a"}, {0x0106, "C"}, {0x0107, "c"}, {0x0108, "C"}, {0x0109, "c"},
    {0x010A, "C"}, {0x010B, "c"}, {0x010C, "C"}, {0x010D, "c"}, {0x010E, "D"}, {0x010F, "d"},
    {0x0110, "D"}, {0x0111, "d"}, {0x0112, "E"}, {0x0113, "e"}, {0x0114, "E"}, {0x0115, "e"},
    {0x0116, "E"}, {0x0117, "e"}, {0x0118, "E"}, {0x0119, "e"}, {0x011A, "E"}, {0x011B, "e"},
    {0x011C, "G"}, {0x011D, "g"}, {0x011E, "G"}, {0x011F, "g"}, {0x0120, "G"}, {0x0121, "g"},
    {0x0122, "G"}, {0x0123, "g"}, {0x0124, "H"}, {0x0125, "h"}, {0x0126, "H"}, {0x0127, "h"},
    {0x0128, "I"}, {0x0129, "i"}, {0x012A, "I"}, {0x012B, "i"}, {0x012C, "I"}, {0x012D, "i"},
    {0x012E, "I"}, {0x012F, "i"}, {0x0130, "I"}, {0x0131, "i"}, {0x0132, "IJ"}, {0x0133, "ij"},
    {0x0134, "J"}, {0x0135, "j"}, {0x0136, "K"}, {0x0137, "k"}, {0x0138, "k"}, {0x0139, "L"},
    {0x013A, "l"}, {0x013B, "L"}, {0x013C, "l"}, {0x013D, "L"}, {0x013E, "l"}, {0x013F, "L"},
    {0x0140, "l"}, {0x0141, "L"}, {0x0142, "l"}, {0x0143, "N"}, {0x0144, "n"}, {0x0145, "N"},
    {0x0146, "n"}, {0x0147, "N"}, {0x0148, "n"}, {0x0149, "n"}, {0x014C, "O"}, {0x014D, "o"},
    {0x014E, "O"}, {0x014F, "o"}, {0x0150, "O"}, {0x0151, "o"}, {0x0152, "OE"}, {0x0153, "oe"},
    {0x0154, "R"}, {0x0155, "r"}, {0x0156, "R"}, {0x0157, "r"}, {0x0158, "R"}, {0x0159, "r"},
    {0x015A, "S"}, {0x015B, "s"}, {0x015C, "S"}, {0x015D, "s"}, {0x015E, "S"}, {0x015F, "s"},
    {0x0160, "S"}, {0x0161, "s"}, {0x0162, "T"}, {0x0163, "t"}, {0x0164, "T"}, {0x0165, "t"},
    {0x0166, "T"}, {0x0167, "t"}, {0x0168, "U"}, {0x0169, "u"}, {0x016A, "U"}, {0x016B, "u"},
    {0x016C, "U"}, {0x016D, "u"}, {0x016E, "U"}, {0x016F, "u"}, {0x0170, "U"}, {0x0171, "u"},
    {0x0172, "U"}, {0x0173, "u"}, {0x0174, "W"}, {0x0175, "w"}, {0x0176, "Y"}, {0x0177, "y"},
    {0x0178, "Y"}, {0x0179, "Z"}, {0x017A, "z"}, {0x017B, "Z"}, {0x017C, "z"}, {0x017D, "Z"},
    {0x017E, "z"}, {0x017F, "s"}, {0x0192, "f"}, {0x01A0, "O"}, {0x01A1, "o"}, {0x01AF, "U"},
    {0x01B0, "u"}, {0x01C4, "DZ"}, {0x01C5, "Dz"}, {0x01C6, "dz"}, {0x01C7, "LJ"}, {0x01C8, "Lj"},
    {0x01C9, "lj"}, {0x01CA, "NJ"}, {0x01CB, "Nj"}, {0x01CC, "nj"}, {0x01CD, "A"}, {0x01CE, "a"},
    {0x01CF, "I"}, {0x01D0, "i"}, {0x01D1, "O"}, {0x01D2, "o"}, {0x01D3, "U"}, {0x01D4, "u"},
    {0x01D5, "U"}, {0x01D6, "u"}, {0x01D7, "U"}, {0x01D8, "u"}, {0x01D9, "U"}, {0x01DA, "u"},
    {0x01DB, "U"}, {0x01DC, "u"}, {0x01DE, "A"}, {0x01DF, "a"}, {0x01E0, "A"}, {0x01E1, "a"},
    {0x01E6, "G"}, {0x01E7, "g"}, {0x01E8, "K"}, {0x01E9, "k"}, {0x01EA, "O"}, {0x01EB, "o"},
    {0x01EC, "O"}, {0x01ED, "o"}, {0x01F0, "j"}, {0x01F1, "DZ"}, {0x01F2, "Dz"}, {0x01F3, "dz"},
    {0x01F4, "G"}, {0x01F5, "g"}, {0x01F8, "N"}, {0x01F9, "n"}, {0x01FA, "A"}, {0x01FB, "a"},
    {0x0200, "A"}, {0x0201, "a"}, {0x0202, "A"}, {0x0203, "a"}, {0x0204, "E"}, {0x0205, "e"},
    {0x0206, "E"}, {0x0207, "e"}, {0x0208, "I"}, {0x0209, "i"}, {0x020A, "I"}, {0x020B, "i"},
    {0x020C, "O"}, {0x020D, "o"}, {0x020E, "O"}, {0x020F, "o"}, {0x0210, "R"}, {0x0211, "r"},
    {0x0212, "R"}, {0x0213, "r"}, {0x0214, "U"}, {0x0215, "u"}, {0x0216, "U"}, {0x0217, "u"},
    {0x0218, "S"}, {0x0219, "s"}, {0x021A, "T"}, {0x021B, "t"}, {0x021E, "H"}, {0x021F, "h"},
    {0x0226, "A"}, {0x0227, "a"}, {0x0228, "E"}, {0x0229, "e"}, {0x022A, "O"}, {0x022B, "o"},
    {0x022C, "O"}, {0x022D, "o"}, {0x022E, "O"}, {0x022F, "o"}, {0x0230, "O"}, {0x0231, "o"},
    {0x0232, "Y"}, {0x0233, "y"}, {0x0386, "A"}, {0x0388, "E"}, {0x0389, "I"}, {0x038A, "I"},
    {0x038C, "O"}, {0x038E, "Y"}, {0x038F, "O"}, {0x0390, "i"}, {0x0391, "A"}, {0x0392, "B"},
    {0x0393, "G"}, {0x0394, "D"}, {0x0395, "E"}, {0x0396, "Z"}, {0x0397, "I"}, {0x0398, "Th"},
    {0x0399, "I"}, {0x039A, "K"}, {0x039B, "L"}, {0x039C, "M"}, {0x039D, "N"}, {0x039E, "X"},
    {0x039F, "O"}, {0x03A0, "P"}, {0x03A1, "R"}, {0x03A3, "S"}, {0x03A4, "T"}, {0x03A5, "Y"},
    {0x03A6, "F"}, {0x03A7, "Ch"}, {0x03A8, "Ps"}, {0x03A9, "O"}, {0x03AA, "I"}, {0x03AB, "Y"},
    {0x03AC, "a"}, {0x03AD, "e"}, {0x03AE, "i"}, {0x03AF, "i"}, {0x03B0, "y"}, {0x03B1, "a"},
    {0x03B2, "b"}, {0x03B3, "g"}, {0x03B4, "d"}, {0x03B5, "e"}, {0x03B6, "z"}, {0x03B7, "i"},
    {0x03B8, "th"}, {0x03B9, "i"}, {0x03BA, "k"}, {0x03BB, "l"}, {0x03BC, "m"}, {0x03BD, "n"},
    {0x03BE, "x"}, {0x03BF, "o"}, {0x03C0, "p"}, {0x03C1, "r"}, {0x03C2, "s"}, {0x03C3, "s"},
    {0x03C4, "t"}, {0x03C5, "y"}, {0x03C6, "f"}, {0x03C7, "ch"}, {0x03C8, "ps"}, {0x03C9, "o"},
    {0x03CA, "i"}, {0x03CB, "y"}, {0x03CC, "o"}, {0x03CD, "y"}, {0x03CE, "o"}, {0x2010, "-"},
    {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"}, {0x2014, "-"}, {0x2015, "-"}, {0x2018, "'"},
    {0x2019, "'"}, {0x201A, "'"}, {0x201B, "'"}, {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""},
    {0x201F, "\""}, {0x2020, "+"}, {0x2022, "*"}, {0x2026, "..."}, {0x2030, "%o"}, {0x2032, "'"},
    {0x2033, "\""}, {0x2039, "<"}, {0x203A, ">"}, {0x20AC, "EUR"}, {0x20B4, "UAH"}, {0x20BD, "RUB"},
    {0x2122, "(TM)"}, {0x2190, "<-"}, {0x2191, "^"}, {0x2192, "->"}, {0x2193, "v"}, {0x2194, "<->"},
    {0x21D0, "<="}, {0x21D2, "=>"}, {0x21D4, "<=>"}, {0x2212, "-"}, {0x221E, "oo"}, {0x2248, "~"},
    {0x2260, "!="}, {0x2264, "<="}, {0x2265, ">="},
};

// An invisible character is settled by its code before the table is searched: U+2003 gives a
// blank, U+200B nothing at all. Any other gives the text of its row, or "?" where it has none, as
// with the emoji U+1F600.
std::string StandInFor(std::uint32_t code) {
  if (IsInvisibleChar(code)) return (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F ? " " : "";
  const StandIn* found = std::lower_bound(std::begin(StandIns), std::end(StandIns), code,
                                          [](const StandIn& s, std::uint32_t c) { return s.Code < c; });
  // The search stops at the first row not below code, which may be a later row or the end: for
  // U+00B0 it stops at U+00B1. Both tests are therefore needed before Text is read.
  return found != std::end(StandIns) && found->Code == code ? found->Text : "?";
}

// The length of the UTF-8 sequence that byte starts (the data is valid UTF-8 throughout).
std::size_t SequenceLength(std::uint8_t byte) { return byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4; }

// The bytes of text as GNU sed's \xHH escapes, which a sed in the C locale matches byte by byte.
std::string SedBytes(std::string_view text) {
  constexpr char Digits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    // Where char is signed, a byte such as 0xE2 is negative, and its shifted value would index
    // outside Digits.
    const auto b = static_cast<std::uint8_t>(c);
    out += "\\x";
    out += Digits[b >> 4];
    out += Digits[b & 0xF];
  }
  return out;
}

// text with each character that a sed script's s|...|...| treats on its own escaped.
std::string SedLiteral(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '&' || c == '|') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Leaves the file's read position wherever the data ended, so a caller that wants to read on must
// rewind first. FirstLine stays 1 where nothing beyond ASCII is met.
Utf8Remedy StudyUtf8Catalog(TextFile& file) {
  Utf8Remedy remedy;
  RewindTextRead(file);
  LineTracker reader;
  std::uint64_t line = 1, column = 1, offset = 0;
  bool cr = false, beyond_ascii = false;
  std::string sequence;
  while (HasByte(file)) {
    const std::uint8_t b = file.Buffer[file.Position++];
    // Asked before Track, in the same order as in FeedUtf8Check, so that both stop at the same
    // byte.
    if (EndsData(reader, b)) break;
    Track(reader, b);
    const std::uint64_t at = offset++;
    // A CR is counted only once the byte after it is known: in CR CR LF the second CR counts the
    // first, and the LF then starts a new line without counting the second.
    if (cr && b != Lf) ++column;  // a CR that no LF follows is a character of its line
    cr = false;
    if (b == Lf) {
      ++line, column = 1;
      continue;
    }
    if (b == Cr) {
      cr = true;
      continue;
    }
    if (b < 0x80 && sequence.empty()) {
      if (b == '{') remedy.Braces = true;
      ++column;
      continue;
    }
    sequence.push_back(static_cast<char>(b));
    // The first byte tells how many are due; until they are all in, column stays where the
    // character starts.
    if (sequence.size() < SequenceLength(static_cast<std::uint8_t>(sequence[0]))) continue;
    std::uint32_t code = 0;
    DecodeUtf8Char(sequence, &code);
    // at is the offset of the sequence's last byte, so the two agree only for a sequence that
    // starts the file: EF BB BF there ends at offset 2, and 2 + 1 is its size. A later U+FEFF is
    // treated as any other character.
    const bool mark = code == ByteOrderMark && at + 1 == sequence.size();
    // Any character beyond ASCII sets the first line, also one that code page 866 holds, such as a
    // Cyrillic letter.
    if (!beyond_ascii && !mark) remedy.FirstLine = line, beyond_ascii = true;
    const bool known = std::any_of(remedy.Lacking.begin(), remedy.Lacking.end(),
                                   [&](const LackingChar& c) { return c.Code == code; });
    // Runs before the column moves on, so the place recorded is the character's own: in "aé" the é
    // is at column 2.
    if (!mark && !known && Cp866ByteOfCode(code) == 0) remedy.Lacking.push_back({code, sequence, line, column, StandInFor(code)});
    if (!mark) ++column;
    sequence.clear();
  }
  return remedy;
}

// The ranges go beyond the blocks of InUtf8CatalogBlocks because a catalog with a byte-order mark
// may hold any character. U+00A0 is not among them.
bool IsInvisibleChar(std::uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0xAD || (code >= 0x2000 && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202F) || (code >= 0x205F && code <= 0x206F) ||
         (code >= 0xFE00 && code <= 0xFE0F) || code == 0xFEFF || (code >= 0xFFF0 && code <= 0xFFFF) ||
         (code >= 0xE0000 && code <= 0xE0FFF);
}

std::string CodePointName(std::uint32_t code) {
  constexpr char Digits[] = "0123456789ABCDEF";
  std::string digits;
  // Takes the lowest four bits each time and puts their digit in front, going on with zeros up to
  // four digits: 0xA1 gives 1, A1, 0A1, 00A1. A longer code keeps all its digits, as in U+1F600.
  for (; code != 0 || digits.size() < 4; code >>= 4) digits.insert(digits.begin(), Digits[code & 0xF]);
  return "U+" + digits;
}

std::string Utf8ConversionCommand(const Utf8Remedy& remedy, std::string_view path) {
  const std::string quoted = ShellQuoted(path);
  const std::string import = "kovra --import " + quoted;
  if (remedy.Lacking.empty() && !remedy.Braces) return import + " <" + quoted;
  // A character a terminal would not show, or would act on, is spelt by its bytes, which a sed matches
  // only in the C locale; the others stand as they are, as the user sees them.
  bool bytes = false, widens = false, narrows = false;
  std::string script;
  for (const LackingChar& c : remedy.Lacking) {
    if (!script.empty()) script += ';';
    const bool invisible = IsInvisibleChar(c.Code);
    bytes = bytes || invisible;
    widens = widens || c.StandIn.size() > 1;
    narrows = narrows || c.StandIn.empty();
    script += "s|" + (invisible ? SedBytes(c.Utf8) : SedLiteral(c.Utf8)) + "|" + SedLiteral(c.StandIn) + "|g";
  }
  // A stand-in longer or shorter than its character moves the bars of a catalog line off columns 64
  // and 69, where the next run would misread them: in a line it changed, the sed takes as many blanks
  // before the first bar as the 63 columns of the description overflowed by, or puts blanks before a
  // pair of bars that came too close. It counts characters, so it runs in a UTF-8 locale (which
  // matches bytes spelt as \xHH as well), and before "{" is doubled, which --import reads as one.
  if (widens || narrows) script += ";Tb";
  // With "€" turned into "EUR" the first bar slips from column 64 to 66; the 63 characters are
  // kept and the two blanks after them dropped. Where text rather than blanks runs past column 63,
  // nothing matches and the line stays as it is.
  if (widens) script += ";s|^\\([^│]\\{63\\}\\)  *│|\\1│|";
  // Each pass adds one blank and tp repeats it, until 63 characters stand before the bar and the
  // pattern no longer matches. Asking for a second bar after exactly four characters leaves lines
  // with other bars alone.
  if (narrows) script += ";:p;s|^\\([^│]\\{0,62\\}\\)│\\(....│\\)|\\1 │\\2|;tp";
  if (widens || narrows) script += ";:b";
  // Stands after the label so that it reaches the lines that jumped over the bars' repair too.
  if (remedy.Braces) script += std::string(script.empty() ? "" : ";") + "s|{|{{|g";
  // Counting characters comes before matching bytes where both are wanted. Plain C is left for
  // scripts whose invisible characters all become a blank, such as U+2003, since one that becomes
  // nothing sets narrows.
  const char* locale = widens || narrows ? "LC_ALL=C.UTF-8 " : bytes ? "LC_ALL=C " : "";
  // The locale is set for the sed alone, not for the import behind the pipe.
  return std::string(locale) + "sed " + ShellQuoted(script) + " " + quoted + " | " + import;
}

}  // namespace kovra
