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
// "UTF-8" or "utf8" in any case. Asked for every line, the memory-less one included.
bool NamesUtf8Codeset(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view codeset = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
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

DosCharset Charset = DosCharset::Locale;

bool WritesUtf8() {
  if (Charset == DosCharset::Locale) return LocaleUsesUtf8();
  return Charset == DosCharset::Utf8;
}

// A reader that has gone away is a failed write like any other, not a signal that ends the run.
void IgnoreBrokenPipe() {
  static const bool ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignored;
}

}  // namespace

namespace {

void WriteConsoleLine(std::string line) {
  IgnoreBrokenPipe();
  line += DosLineEnd();
  // Standard output is what failed: the stop cannot report itself there.
  if (!WriteAll(STDOUT_FILENO, line)) {
    WriteCauseLine("standard output", HostReason(errno));
    DosExit(DosWriteFault);
  }
}

void WriteLineWithHostText(std::string_view before, std::string_view host_text, std::string_view after) {
  std::string line;
  if (WritesUtf8()) {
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
  if (!written || !WriteAll(STDOUT_FILENO, DosLineEnd())) DosExit(DosWriteFault);
}

}  // namespace

void DosSetCharset(DosCharset charset) { Charset = charset; }

bool DosWritesUtf8() { return WritesUtf8(); }

std::string_view DosLineEnd() { return WritesUtf8() ? "\n" : "\r\n"; }

void DosWriteLine(std::string_view cp866) {
  try {
    WriteConsoleLine(WritesUtf8() ? Utf8FromCp866(cp866) : std::string(cp866));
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

void DosWriteErrorLine(std::initializer_list<std::string_view> parts) {
  // Standard error is the last place left to tell anything: whether it takes the line changes nothing.
  for (std::string_view part : parts) WriteAll(STDERR_FILENO, part);
  WriteAll(STDERR_FILENO, "\n");
}

}  // namespace kovra
