#include "platform/dos_process.h"

#include <getopt.h>
#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_text.h"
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

namespace {

// The "--name" of option i.
std::string LongForm(const DosOption* options, int i) { return std::string("--") + options[i].LongName; }

// What is wrong with the option that getopt_long refused just now, in its own words: the word as it
// stands is the one before optind, the option it found (if any) optopt.
std::string OptionRefusal(const DosOption* options, int count, const std::vector<char*>& args) {
  const int found = optopt - 1000;
  if (found >= 0 && found < count) {
    return DosFormat(options[found].TakesValue ? DosText("option '%s' requires an argument")
                                               : DosText("option '%s' doesn't allow an argument"),
                     {LongForm(options, found)});
  }
  if (optopt != 0) {
    for (int i = 0; i < count; ++i) {
      if (options[i].Letter == optopt && options[i].TakesValue)
        return DosFormat(DosText("option requires an argument -- '%s'"), {std::string(1, static_cast<char>(optopt))});
    }
    return DosFormat(DosText("invalid option -- '%s'"), {std::string(1, static_cast<char>(optopt))});
  }
  const std::string_view word = optind >= 1 && args[static_cast<std::size_t>(optind - 1)] != nullptr
                                    ? std::string_view(args[static_cast<std::size_t>(optind - 1)])
                                    : std::string_view();
  const std::string_view name = word.substr(word.starts_with("--") ? 2 : 0, word.find('=') - (word.starts_with("--") ? 2 : 0));
  std::string possible;
  int matches = 0;
  for (int i = 0; i < count; ++i) {
    if (!std::string_view(options[i].LongName).starts_with(name)) continue;
    ++matches;
    possible += " '" + LongForm(options, i) + "'";
  }
  if (matches > 1) return DosFormat(DosText("option '%s' is ambiguous; possibilities:%s"), {word, possible});
  return DosFormat(DosText("unrecognized option '%s'"), {word});
}

}  // namespace

bool DosReadOptions(const DosOption* options, int count, std::vector<DosOptionMet>* met,
                    std::vector<std::string>* refusals) {
  met->clear();
  refusals->clear();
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
  // The refusals are told by the caller, masked like every line of standard error: a word typed
  // with an escape sequence in it must not reach the terminal raw.
  opterr = 0;
  bool read = true;
  for (;;) {
    const int got = getopt_long(argc, args.data(), letters.c_str(), table.data(), nullptr);
    if (got == -1) break;
    if (got == '?' || got == ':') {
      refusals->push_back(OptionRefusal(options, count, args));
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
