// The command itself: from the command line to the exit status.
#pragma once

namespace kovra {

// Runs the whole command on the words of the command line (DosSetCommandLine) and ends the process
// with exit status 0-3, or with a file error's number after "Runtime error N".
[[noreturn]] void RunUpdate();

}  // namespace kovra
