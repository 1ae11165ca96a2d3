// The user's editor, run on the edit file.
#pragma once

#include <string>

namespace kovra {

// Runs $VISUAL, else $EDITOR, else vi, through sh -c on the edit file (DosCreateEditFile), and waits
// for it; an interrupt or quit typed meanwhile is the editor's alone. *editor receives the command.
// Returns its exit status, 128 and the signal's number where a signal ended it, or -1 where it could
// not start.
int DosRunEditor(std::string* editor);

}  // namespace kovra
