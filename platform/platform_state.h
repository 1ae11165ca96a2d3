// The mutable state of the platform layer, and its one reset. Each piece lives beside the services
// that use it, and is put back to its start value here:
//   name_map.cc     the name maps of the directories read, and the current directory's identity
//   dos_dirs.cc     the lock of DosLockCurrentDir, and why the last change into a host path failed
//   dos_process.cc  the words of the command line
//   console.cc      the character set chosen for standard output
//   host_calls.cc   the status an open asked for, kept for the next question about its handle
//   temp_copies.cc  the record of the temporary copies, and the count their names are made from
//   stop_cause.cc   the failure noted last, and whether a cause line went out
//   fault_plan.cc   the tests' fault plan and its call counts
// Not state, so not reset: the scratch buffer the name maps read a directory into (nothing is kept
// in it between calls), what is asked once for the whole process (the root's identity, the C
// locale of the reasons, the signal dispositions), and the counts of directory reads and status
// queries, which tests read as differences.
#pragma once

namespace kovra {

// Puts every piece listed above back to its start value: maps forgotten, the lock let go, no words,
// no copy recorded (a copy's file stays where it is), no status kept, nothing noted, no fault planned. ResetRun
// (run/run_state.h) calls it; the program itself never needs it.
void ResetPlatform();

// The parts of ResetPlatform that have no other caller, each defined beside its state.
void ReleaseDirLock();  // dos_dirs.cc: the lock
void ForgetCopies();    // temp_copies.cc: the record of the copies
void ForgetKeptStatus();  // host_calls.cc: the status kept from an open

}  // namespace kovra
