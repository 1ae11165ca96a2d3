// Process services: the command line, standard output, the clock, resource limits and the exit.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kovra {

// Takes the command line of main(). Each non-empty argument is one word: the shell has already split
// the line and removed its quotes, so blanks inside an argument belong to it. The options among them
// stay words until DosReadOptions takes them out.
void DosSetCommandLine(int argc, char** argv);

// One option the command knows: its long name, its letter ('\0' for none), and whether it takes a
// value ("--name=VALUE" or "--name VALUE").
struct DosOption {
  const char* LongName = nullptr;
  char Letter = '\0';
  bool TakesValue = false;
};

// One option met on the command line: its place in the table given, and its value.
struct DosOptionMet {
  int Option = 0;
  std::string_view Value;
};

// Takes the options out of the command line the way Linux commands read theirs: anywhere among the
// words, letters grouped ("-hV"), long names cut short where no other begins the same, and none after
// "--". What is left are the words (DosWordCount, DosWord), in their order. False where an option is
// not known, is ambiguous, or lacks or has a value it should not; the host's usual line saying so
// ("kovra: unrecognized option '--x'") has then gone to standard error.
bool DosReadOptions(const DosOption* options, int count, std::vector<DosOptionMet>* met);

// The number of words of the command line, and word i (from 0).
int DosWordCount();
std::string_view DosWord(int i);

// Which character set and line end standard output gets: as the locale says (the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty; UTF-8 where it names the codeset UTF-8, code page 866
// otherwise, also where none is set), or one of the two whatever the locale is. UTF-8 lines end in
// LF, code page 866 lines in CR LF, as DOS batch files and the scripts written for them read them.
// The choice holds for every kind of output, a terminal, a pipe or a file alike.
enum class DosCharset : std::uint8_t { Locale, Cp866, Utf8 };
void DosSetCharset(DosCharset charset);

// True where standard output carries UTF-8 in that choice, false for code page 866.
bool DosWritesUtf8();

// The line end of standard output in that character set, for a line written without DosWriteLine.
std::string_view DosLineEnd();

// Writes one line of code page 866 text to standard output, in the character set and with the line
// end of DosSetCharset. A failed write stops the run.
void DosWriteLine(std::string_view cp866);

// Writes one line of code page 866 text with a host's own text (a path as the user typed it, which
// Linux keeps as UTF-8) between before and after. Where the line goes out as code page 866 the host
// text is converted as well, "?" for what code page 866 lacks; as UTF-8 it goes out as given. Its
// control bytes show as "?" either way.
void DosWriteLineWithHostText(std::string_view before, std::string_view host_text, std::string_view after);

// Writes the parts and a line end (LF) to standard error, as they are, without an allocation: the
// lines that tell a person why the run stops or waits. A failed write changes nothing.
void DosWriteErrorLine(std::initializer_list<std::string_view> parts);

// Removes the temporary copies the run made and ends the process with the exit status.
[[noreturn]] void DosExit(int status);

// Sets up how the run ends on a signal: an interrupt, a termination or a hang-up removes the copies
// the run made and then ends the process by that signal, as it would have without the program's
// help; a signal ignored when the program started stays ignored. A file grown beyond its limit is a
// failed write, not a signal that ends the run.
void DosPrepareStops();

struct DosDate {
  int Year = 0;
  int Month = 0;    // 1-12
  int Day = 0;      // 1-31
  int Weekday = 0;  // 0-6, 0 = Sunday
};

// Today's date from the local clock.
DosDate DosGetDate();

// Raises the soft limit of open files to the hard limit, so that deep nesting is not cut short.
void DosRaiseFileLimit();

}  // namespace kovra
