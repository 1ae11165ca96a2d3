// The command's options: what "kovra --help" and "kovra --version" print, the character set of the
// output, and the refusal of an option the command does not know.
#pragma once

namespace kovra {

// Takes the options out of the command line (DosSetCommandLine) into Options, leaving its words for
// the run, and hands them down (HandOptionsDown). Ends the process
// where an option says all there is to do (--help, --version: status 0) or is not one the command
// takes (status 3, after the reason and a pointer to --help on standard error); returns otherwise.
void ReadCommandOptions();

// Writes the line that points from a refusal on standard error to the usage text.
void WriteTryHelpLine();

}  // namespace kovra
