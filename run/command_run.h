// The command itself: from the command line to the exit status.
#pragma once

namespace kovra {

// Runs the whole command on the words of the command line (DosSetCommandLine) and ends the process
// with exit status 0-3, or with a file error's number after "Runtime error N".
[[noreturn]] void RunUpdate();

// RunUpdate in a worker of a walk of a tree (run/tree_run.h), which goes on to another directory: a
// run that completes returns its exit status, 0 or 1, having removed its copies as the exit would;
// every other end (a stop, status 2 or 3) still ends the process.
int RunUpdateInWorker();

}  // namespace kovra
