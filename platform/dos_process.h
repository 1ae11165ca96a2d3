// Process services: the command line, standard output, the clock, resource limits and the exit.
#pragma once

#include <cstdint>
#include <string_view>

namespace kovra {

// Takes the command line of main(). Each non-empty argument is one word: the shell has already split
// the line and removed its quotes, so blanks inside an argument belong to it.
void DosSetCommandLine(int argc, char** argv);

// The number of words of the command line, and word i (from 0).
int DosWordCount();
std::string_view DosWord(int i);

// Writes one line of code page 866 text and CR LF to standard output. On a terminal whose locale uses
// UTF-8 (the first of LC_ALL, LC_CTYPE and LANG that is not empty names the codeset UTF-8) the same
// characters are shown, written as UTF-8. A failed write stops the run.
void DosWriteLine(std::string_view cp866);

// Writes one line of code page 866 text with a host's own text (a path as the user typed it, which
// Linux keeps as UTF-8) between before and after. Where the line goes out as code page 866 (a pipe,
// a file, a terminal that does not take UTF-8) the host text is converted as well, "?" for what code
// page 866 lacks; on a UTF-8 terminal it goes out as given. Its control bytes show as "?" either way.
void DosWriteLineWithHostText(std::string_view before, std::string_view host_text, std::string_view after);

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
