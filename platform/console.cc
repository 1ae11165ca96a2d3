#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/cp866.h"
#include "platform/dos_errors.h"
#include "platform/dos_process.h"
#include "platform/host_calls.h"
#include "platform/stop_cause.h"

namespace kovra {

namespace {

// True when a locale name (language_territory.codeset@modifier) has the codeset UTF-8, spelt
// "UTF-8" or "utf8" in any case.
bool NamesUtf8Codeset(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string codeset(locale.substr(dot + 1, locale.find('@', dot) - dot - 1));
  for (char& c : codeset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return codeset == "utf-8" || codeset == "utf8";
}

// Whether the user's terminal takes UTF-8, as the environment says it: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty decides, by its codeset alone. The locale need not be
// installed: the terminal shows UTF-8 whether or not the C library could load it. Asked once;
// whether standard output is a terminal is asked per line, since it may be pointed elsewhere
// between lines.
bool LocaleUsesUtf8() {
  static const bool utf8 = [] {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') return NamesUtf8Codeset(value);
    }
    return false;
  }();
  return utf8;
}

bool OnUtf8Terminal() { return isatty(STDOUT_FILENO) && LocaleUsesUtf8(); }

// A reader that has gone away is a failed write like any other, not a signal that ends the run.
void IgnoreBrokenPipe() {
  static const bool ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignored;
}

}  // namespace

namespace {

void WriteConsoleLine(std::string line) {
  IgnoreBrokenPipe();
  line += "\r\n";
  // Standard output is what failed: the stop cannot report itself there.
  if (!WriteAll(STDOUT_FILENO, line)) {
    WriteCauseLine("standard output", HostReason(errno));
    DosExit(DosWriteFault);
  }
}

void WriteLineWithHostText(std::string_view before, std::string_view host_text, std::string_view after) {
  std::string line;
  if (OnUtf8Terminal()) {
    line = Utf8FromCp866(before);
    line += WithoutControlBytes(host_text);
    line += Utf8FromCp866(after);
  } else {
    line = before;
    line += Cp866FromUtf8(host_text);
    line += after;
  }
  WriteConsoleLine(std::move(line));
}

// Without memory to build the line, its bytes go out as they are: they still tell what happened.
void WriteRawLine(std::initializer_list<std::string_view> parts) {
  IgnoreBrokenPipe();
  bool written = true;
  for (std::string_view part : parts) written = written && WriteAll(STDOUT_FILENO, part);
  if (!written || !WriteAll(STDOUT_FILENO, "\r\n")) DosExit(DosWriteFault);
}

}  // namespace

void DosWriteLine(std::string_view cp866) {
  try {
    WriteConsoleLine(OnUtf8Terminal() ? Utf8FromCp866(cp866) : std::string(cp866));
  } catch (const std::bad_alloc&) {
    WriteRawLine({cp866});
  }
}

void DosWriteLineWithHostText(std::string_view before, std::string_view host_text, std::string_view after) {
  try {
    WriteLineWithHostText(before, host_text, after);
  } catch (const std::bad_alloc&) {
    WriteRawLine({before, host_text, after});
  }
}

}  // namespace kovra
