// Process services: the command line, the clock and resource limits.
#pragma once

#include <cstdint>
#include <string>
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
// not known, is ambiguous, or lacks or has a value it should not; *refusals then holds what is
// wrong with each, in the usual words after "kovra: " ("unrecognized option '--x'"), for the caller
// to tell.
bool DosReadOptions(const DosOption* options, int count, std::vector<DosOptionMet>* met,
                    std::vector<std::string>* refusals);

// The number of words of the command line, and word i (from 0).
int DosWordCount();
std::string_view DosWord(int i);

struct DosDate {
  int Year = 0;
  int Month = 0;    // 1-12
  int Day = 0;      // 1-31
  int Weekday = 0;  // 0-6, 0 = Sunday
};

// Today's date from the local clock.
DosDate DosGetDate();

// For the tests: from now on DosGetDate answers date, whatever the clock says, until the platform is
// reset. A run compared with one made before midnight then dates its section alike.
void PlanDate(DosDate date);

// Raises the soft limit of open files to the hard limit, so that deep nesting is not cut short.
void DosRaiseFileLimit();

}  // namespace kovra
