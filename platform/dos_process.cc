#include "platform/dos_process.h"

#include <getopt.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/edit_session.h"
#include "platform/temp_copies.h"

namespace kovra {

namespace {

std::vector<std::string_view>& Words() {
  static std::vector<std::string_view> words;
  return words;
}

// The arguments of main() as the option reader takes them, the program's own name first; the reader
// reorders these pointers, never the arguments they point at.
std::vector<char*>& Arguments() {
  static std::vector<char*> arguments;
  return arguments;
}

// The name the host's lines about options begin with, whatever path the program was started by.
char ProgramName[] = "kovra";

void KeepWords(char* const* from, char* const* to) {
  Words().clear();
  for (; from != to; ++from) {
    const std::string_view word = *from;
    // An empty argument ("") holds no word: DOS would have seen only blanks there.
    if (!word.empty()) Words().push_back(word);
  }
}

}  // namespace

void DosSetCommandLine(int argc, char** argv) {
  Arguments().assign(1, ProgramName);
  for (int i = 1; i < argc; ++i) Arguments().push_back(argv[i]);
  Arguments().push_back(nullptr);
  KeepWords(Arguments().data() + 1, Arguments().data() + Arguments().size() - 1);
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

  std::vector<char*>& args = Arguments();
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

int DosWordCount() { return static_cast<int>(Words().size()); }

std::string_view DosWord(int i) {
  if (i < 0 || i >= DosWordCount()) return {};
  return Words()[static_cast<std::size_t>(i)];
}

void DosExit(int status) {
  DosRemoveCopies();
  DosRemoveEditFile();
  std::exit(status);
}

namespace {

// Runs with the signal's default action already back in place (SA_RESETHAND) and the signal not
// blocked (SA_NODEFER), so that raising it again ends the process by it.
void StopBySignal(int signal_number) {
  DosRemoveCopies();
  DosRemoveEditFile();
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
