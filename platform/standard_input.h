// Standard input as a whole: the text an import reads, and a closed one that must not lend its
// number to a file.
#pragma once

#include <string>

#include "platform/dos_error_codes.h"

namespace kovra {

// Puts /dev/null in the place of a standard input that is closed, so that no file the command opens
// takes its number (nor reaches the editor as its input), and remembers that it was closed. The
// command calls it before it opens anything.
void DosHoldClosedInput();

// Reads standard input to its end; a closed one is refused with a line of its own (error 31).
DosError DosReadInput(std::string* bytes);

}  // namespace kovra
