#include "platform/dos_process.h"

#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <vector>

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

void DosExit(int status) { std::exit(status); }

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
