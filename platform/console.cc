#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/dos_errors.h"
#include "platform/dos_process.h"
#include "platform/host_calls.h"
#include "platform/stop_cause.h"

namespace kovra {

namespace {

// The locale is asked once; whether standard output is a terminal is asked per line, since it may
// be pointed elsewhere between lines.
bool LocaleUsesUtf8() {
  static const bool utf8 = [] {
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }();
  return utf8;
}

// A reader that has gone away is a failed write like any other, not a signal that ends the run.
void IgnoreBrokenPipe() {
  static const bool ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignored;
}

}  // namespace

void DosWriteLine(std::string_view cp866) {
  IgnoreBrokenPipe();
  std::string line = isatty(STDOUT_FILENO) && LocaleUsesUtf8() ? Utf8FromCp866(cp866) : std::string(cp866);
  line += "\r\n";
  // Standard output is what failed: the stop cannot report itself there.
  if (!WriteAll(STDOUT_FILENO, line)) {
    WriteCauseLine("standard output", HostReason(errno));
    DosExit(DosWriteFault);
  }
}

}  // namespace kovra
