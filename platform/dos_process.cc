#include "platform/dos_process.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/temp_copies.h"

namespace kovra {

namespace {

std::vector<std::string_view>& Words() {
  static std::vector<std::string_view> words;
  return words;
}

}  // namespace

void DosSetCommandLine(int argc, char** argv) {
  Words().clear();
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // An empty argument ("") holds no word: DOS would have seen only blanks there.
    if (!word.empty()) Words().push_back(word);
  }
}

int DosWordCount() { return static_cast<int>(Words().size()); }

std::string_view DosWord(int i) {
  if (i < 0 || i >= DosWordCount()) return {};
  return Words()[static_cast<std::size_t>(i)];
}

void DosExit(int status) {
  DosRemoveCopies();
  std::exit(status);
}

namespace {

// Runs with the signal's default action already back in place (SA_RESETHAND) and the signal not
// blocked (SA_NODEFER), so that raising it again ends the process by it.
void StopBySignal(int signal_number) {
  DosRemoveCopies();
  raise(signal_number);
}

}  // namespace

void DosPrepareStops() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old = {};
    if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction stop = {};
    stop.sa_handler = StopBySignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &stop, nullptr);
  }
  // Beyond the file size limit a write then fails with EFBIG, a write fault like a full disk.
  signal(SIGXFSZ, SIG_IGN);
}

DosDate DosGetDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
}

void DosRaiseFileLimit() {
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // Where the hard limit is beyond what the kernel allows, the soft one simply stays.
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace kovra
