// The private text file an editor works on: made in a directory of its own under $TMPDIR, read back
// through that directory, kept for the user or removed by every stop.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_error_codes.h"

namespace kovra {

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

}  // namespace kovra
