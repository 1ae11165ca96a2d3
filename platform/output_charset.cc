#include "platform/output_charset.h"

#include <cctype>
#include <cstdlib>

#include "platform/platform_state.h"

namespace kovra {

namespace {

// True when a locale name (language_territory.codeset@modifier) has the codeset UTF-8, spelt
// "UTF-8" or "utf8" in any case; a name of the codeset alone counts too, as some ssh clients send
// LC_CTYPE=UTF-8. Asked for every line, the memory-less one included.
bool NamesUtf8Codeset(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  const std::size_t from = dot == std::string_view::npos ? 0 : dot + 1;
  const std::string_view codeset = locale.substr(from, locale.find('@', from) - from);
  auto spelt = [codeset](std::string_view lower) {
    if (codeset.size() != lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(codeset[i])) != lower[i]) return false;
    }
    return true;
  };
  return spelt("utf-8") || spelt("utf8");
}

// Whether the locale the environment names uses UTF-8: the first of LC_ALL, LC_CTYPE and LANG that
// is set and not empty decides, by its codeset alone. The locale need not be installed: whoever reads
// the output reads it in that codeset whether or not the C library could load it.
bool LocaleUsesUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return NamesUtf8Codeset(value);
  }
  return false;
}

}  // namespace

bool DosWritesUtf8() {
  if (Platform.Console.Charset == DosCharset::Locale) return LocaleUsesUtf8();
  return Platform.Console.Charset == DosCharset::Utf8;
}

void DosSetCharset(DosCharset charset) { Platform.Console.Charset = charset; }

std::string_view DosLineEnd() { return DosWritesUtf8() ? "\n" : "\r\n"; }

}  // namespace kovra
