#include "platform/dos_text.h"

#include <libintl.h>
#include <locale.h>

#include <cstdlib>

#include "platform/cp866.h"
#include "platform/output_charset.h"
#include "platform/platform_state.h"

#ifndef KOVRA_LOCALEDIR
#define KOVRA_LOCALEDIR "/usr/local/share/locale"
#endif

namespace kovra {

namespace {

constexpr const char* Domain = "kovra";

}  // namespace

void DosSetUpMessages() {
  KeptState& kept = Platform.Kept;
  if (kept.MessagesAsked) return;
  kept.MessagesAsked = true;
  // The messages category alone: the others keep the C locale that the bytes of the report and the
  // order of names rely on. A locale that is not installed leaves the messages in English.
  if (setlocale(LC_MESSAGES, "") == nullptr) return;
  const char* dir = std::getenv("TEXTDOMAINDIR");
  if (bindtextdomain(Domain, dir != nullptr && *dir != '\0' ? dir : KOVRA_LOCALEDIR) == nullptr) return;
  // The catalogs are compiled with no charset in their header, so the translations come back as they
  // were written, UTF-8, whatever the locale's own codeset, and no conversion is set up for them (the
  // C library's set-up of one can end the process where an allocation fails). A line bound for code
  // page 866 is turned as a whole, its host names with it, as standard output turns them.
  // The header of a catalog is the translation of the empty text: there is one only where a
  // catalog was found for the user's language.
  const char* header = dgettext(Domain, "");
  kept.Translating = header != nullptr && *header != '\0';
}

const char* DosText(const char* english) {
  if (!Platform.Kept.Translating || *english == '\0') return english;
  return dgettext(Domain, english);
}

bool DosTextInCp866() { return Platform.Kept.Translating && !DosWritesUtf8(); }

std::size_t CodePageInPlace(char* bytes, std::size_t size) {
  std::size_t out = 0;
  std::size_t at = 0;
  while (at < size) {
    std::uint32_t code = static_cast<unsigned char>(bytes[at]);
    std::size_t length = code < 0x80 ? 1 : DecodeUtf8Char(std::string_view(bytes + at, size - at), &code);
    unsigned char byte = '?';
    if (length == 0) {
      length = 1;
    } else if (code < 0x80) {
      byte = static_cast<unsigned char>(code);
    } else if (unsigned char mapped = Cp866ByteOfCode(code)) {
      byte = mapped;
    }
    bytes[out++] = static_cast<char>(byte);
    at += length;
  }
  return out;
}

namespace text_detail {

std::size_t Directive(const char* format, std::size_t args, std::size_t* index, std::size_t* next_index) {
  if (format[0] == 's') {
    if (*next_index >= args) return 0;
    *index = (*next_index)++;
    return 1;
  }
  std::size_t number = 0;
  std::size_t at = 0;
  while (format[at] >= '0' && format[at] <= '9' && at < 4) number = number * 10 + static_cast<std::size_t>(format[at++] - '0');
  if (at == 0 || format[at] != '$' || format[at + 1] != 's' || number == 0 || number > args) return 0;
  *index = number - 1;
  return at + 2;
}

}  // namespace text_detail

std::string DosFormat(const char* format, std::initializer_list<std::string_view> args) {
  std::string out;
  DosFormatInto(format, args, [&out](std::string_view piece) { out += piece; });
  return out;
}

}  // namespace kovra
