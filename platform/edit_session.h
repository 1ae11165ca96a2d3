// What showing and editing a catalog needs of the host beyond the DOS services: the standard
// streams as a whole, the environment, the private text file an editor works on, and the editor.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_errors.h"

namespace kovra {

// Whether standard output, or standard input, is a terminal.
bool DosOutputIsTerminal();
bool DosInputIsTerminal();

// The value of an environment variable; empty where it is not set.
std::string_view DosEnvironment(const char* name);

// Writes bytes to standard output as they are. A failed write stops the run with a write fault.
void DosWriteOutput(std::string_view bytes);

// Reads standard input to its end.
DosError DosReadInput(std::string* bytes);

// The DOS name under which the current directory lists the file whose host name is exactly
// host_name. 2 where nothing bears that name, 5 where it is a directory.
DosError DosNameOfHostFile(std::string_view host_name, std::string* dos_name);

// Creates a private text file (mode 0600) under $TMPDIR, else /tmp, whose name holds label, writes
// text into it and gives its path. Until DosKeepEditFile, every stop of the run removes it, a stop
// by signal included.
DosError DosCreateEditFile(std::string_view label, std::string_view text, std::string* path);

// Reads the edit file back by its name, as whatever replaced it there left it.
DosError DosReadEditFile(std::string* text);

// keep: the edit file is the user's now, and no stop removes it; false makes it the program's again.
void DosKeepEditFile(bool keep);

// Removes the edit file unless it is kept. Safe in a signal handler: every stop of the run calls it.
void DosRemoveEditFile();

// Runs $VISUAL, else $EDITOR, else vi, through sh -c on the edit file, and waits for it; an
// interrupt or quit typed meanwhile is the editor's alone. *editor receives the command. Returns its
// exit status, 128 and the signal's number where a signal ended it, or -1 where it could not start.
int DosRunEditor(std::string* editor);

// Asks question on standard error and reads the answer from standard input until it is y or n;
// true for y, false for n and at the end of the input.
bool DosAskYesNo(std::string_view question);

}  // namespace kovra
