// Standard input as a whole: the text an import reads; and the standard streams closed when the
// command began, which must not lend their numbers to files.
#pragma once

#include <string>

#include "platform/dos_error_codes.h"

namespace kovra {

// Puts /dev/null in the place of each standard stream that is closed, so that no file the command
// opens takes its number: a catalog or its copy that took number 1 or 2 would get the command's
// output or messages among its lines, and one that took number 0 would reach the editor as its
// input. Standard output and error are held open for reading only, so that a write to them still
// fails as on a closed stream (a run with no output to write to ends with a write fault, as it did);
// a closed standard input is remembered. main calls it before it opens anything.
void DosHoldClosedStreams();

// Reads standard input to its end; a closed one is refused with a line of its own (error 31).
DosError DosReadInput(std::string* bytes);

}  // namespace kovra
