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

// Puts /dev/null in the place of a standard input that is closed, so that no file the command opens
// takes its number (nor reaches the editor as its input), and remembers that it was closed. The
// command calls it before it opens anything.
void DosHoldClosedInput();

// Reads standard input to its end; a closed one is refused with a line of its own (error 31).
DosError DosReadInput(std::string* bytes);

// The DOS name under which the current directory lists the file whose host name is exactly
// host_name. 2 where nothing bears that name, 5 where it is a directory.
DosError DosNameOfHostFile(std::string_view host_name, std::string* dos_name);

// Makes a directory of the edit's own (mode 0700) under $TMPDIR, else /tmp, and in it a text file
// (mode 0600) named for label, holding text; gives the file's path. Refused, with nothing made and a
// line naming the directory and what failed: a TMPDIR that is relative, missing, no directory or not
// writable; one that another user could swap for another while the editor opens it by name (it or
// a directory above it belongs to another user, or its group or all may write it without the
// sticky bit); and one where a run would catalogue a kept text (the current directory, which is the
// catalog's, or one with a catalog file of its own). Until DosKeepEditFile, every stop of the run
// removes the file and the directory, a stop by signal included.
DosError DosCreateEditFile(std::string_view label, std::string_view text, std::string* path);

// Reads the edit file back by its name in the directory made for it, through that directory's own
// descriptor: an editor may have saved a new file in its place, but a symbolic link or anything
// other than a regular file is refused, and so is a directory that no longer stands at the path
// the editor was given (error 5).
DosError DosReadEditFile(std::string* text);

// keep: the edit file is the user's now, and no stop removes it; false makes it the program's again.
void DosKeepEditFile(bool keep);

// Removes the edit file, whatever else the editor left beside it, and its directory, unless the text
// is kept. Safe in a signal handler: every stop of the run calls it.
void DosRemoveEditFile();

// Runs $VISUAL, else $EDITOR, else vi, through sh -c on the edit file, and waits for it; an
// interrupt or quit typed meanwhile is the editor's alone. *editor receives the command. Returns its
// exit status, 128 and the signal's number where a signal ended it, or -1 where it could not start.
int DosRunEditor(std::string* editor);

// Asks question on standard error and reads the answer from standard input until it is y or n;
// true for y, false for n and at the end of the input.
bool DosAskYesNo(std::string_view question);

}  // namespace kovra
