#include "platform/dos_process.h"

#include <getopt.h>
#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/platform_state.h"

namespace kovra {

namespace {

// The name the host's lines about options begin with, whatever path the program was started by.
// The option reader takes it as char* but never writes through it.
constexpr const char* ProgramName = "kovra";

void KeepWords(char* const* from, char* const* to) {
  Platform.Process.Words.clear();
  for (; from != to; ++from) {
    const std::string_view word = *from;
    // An empty argument ("") holds no word: DOS would have seen only blanks there.
    if (!word.empty()) Platform.Process.Words.push_back(word);
  }
}

}  // namespace

void DosSetCommandLine(int argc, char** argv) {
  std::vector<char*>& args = Platform.Process.Arguments;
  args.assign(1, const_cast<char*>(ProgramName));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  KeepWords(args.data() + 1, args.data() + args.size() - 1);
}

bool DosReadOptions(const DosOption* options, int count, std::vector<DosOptionMet>* met) {
  met->clear();
  std::string letters;
  std::vector<option> table;
  for (int i = 0; i < count; ++i) {
    const int argument = options[i].TakesValue ? required_argument : no_argument;
    table.push_back({options[i].LongName, argument, nullptr, 1000 + i});
    if (options[i].Letter != '\0') {
      letters += options[i].Letter;
      if (options[i].TakesValue) letters += ':';
    }
  }
  table.push_back({nullptr, 0, nullptr, 0});

  // A command line never set is the program's name alone.
  if (Platform.Process.Arguments.empty()) DosSetCommandLine(0, nullptr);
  std::vector<char*>& args = Platform.Process.Arguments;
  const int argc = static_cast<int>(args.size()) - 1;
  // 0 starts the reader afresh, also for a second command line in the same process.
  optind = 0;
  opterr = 1;
  bool read = true;
  for (;;) {
    const int got = getopt_long(argc, args.data(), letters.c_str(), table.data(), nullptr);
    if (got == -1) break;
    if (got == '?' || got == ':') {
      read = false;
      continue;
    }
    int index = got - 1000;
    if (got < 1000) {
      for (index = 0; index < count && options[index].Letter != got; ++index) {
      }
    }
    if (index >= 0 && index < count) met->push_back({index, optarg != nullptr ? optarg : ""});
  }
  KeepWords(args.data() + optind, args.data() + argc);
  return read;
}

int DosWordCount() { return static_cast<int>(Platform.Process.Words.size()); }

std::string_view DosWord(int i) {
  if (i < 0 || i >= DosWordCount()) return {};
  return Platform.Process.Words[static_cast<std::size_t>(i)];
}

DosDate DosGetDate() {
  const ProcessState& process = Platform.Process;
  if (process.DateFixed) {
    return {process.FixedDate[0], process.FixedDate[1], process.FixedDate[2], process.FixedDate[3]};
  }
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
}

void PlanDate(DosDate date) {
  Platform.Process.DateFixed = true;
  Platform.Process.FixedDate[0] = date.Year;
  Platform.Process.FixedDate[1] = date.Month;
  Platform.Process.FixedDate[2] = date.Day;
  Platform.Process.FixedDate[3] = date.Weekday;
}

void DosRaiseFileLimit() {
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // Where the hard limit is beyond what the kernel allows, the soft one simply stays.
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace kovra
