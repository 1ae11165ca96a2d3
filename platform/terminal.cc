/*
 * Asks isatty about the process's descriptors; an error counts as no.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace kovra {

bool DosOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool DosInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

}  // namespace kovra
