// The ends of the run: the stop on a failed file operation, the exit and the stops by signal, each
// removing the copies the run made; every layer reaches them from here.
#pragma once

#include "platform/dos_error_codes.h"

namespace kovra {

// Removes the temporary copies the run made, writes the one line "Runtime error N" to standard
// output, the line naming its cause to standard error (platform/stop_cause.h: the failure a service
// noted last, where it failed with N), and ends the process with exit status N. Takes no memory
// from the heap, so that memory that has run out ends in this stop too.
[[noreturn]] void StopOnFileError(DosError error);

// Goes on after DosOk; stops the run with StopOnFileError after any other result. Every layer's
// "this service must not fail" goes through here.
inline void StopOnError(DosError error) {
  if (error != DosOk) StopOnFileError(error);
}

// The stop on memory that ran out (error 8), whose cause line reads "kovra: out of memory".
[[noreturn]] void StopOutOfMemory();

// The command only reads (the help, a listing, a preview): from now on a reader of standard output
// that goes away ends it as it ends ls, by SIGPIPE and without a word on standard error.
void DosEndQuietlyOnClosedOutput();

// The end of a write to standard output that failed for host_errno: by SIGPIPE, silently, where the
// reader went away from a command that only reads (DosEndQuietlyOnClosedOutput); otherwise the line
// "kovra: standard output: write: REASON" on standard error and exit status 101 (standard output
// cannot take a "Runtime error" line). Either way the copies the run made are removed first.
[[noreturn]] void StopOnFailedOutput(int host_errno);

// Removes the temporary copies the run made and ends the process with the exit status.
[[noreturn]] void DosExit(int status);

// Removes the temporary copies the run made, as DosExit does, where the run ends without ending the
// process: a worker's, which goes on to its next directory.
void DosEndRunInProcess();

// Ends this process by the signal, its default action put back and the signal unblocked, as it would
// have ended without the program's help (128 + the number where even that fails).
[[noreturn]] void DosEndBySignal(int signal_number);

// Sets up how the run ends on memory that runs out where no caller catches it, or where not even
// the exception that tells it can be made: in the stop on memory that ran out (StopOutOfMemory).
// Called before the run's first allocation, it needs none. And how the run ends on a signal: an interrupt, a termination or a hang-up removes the copies
// the run made and then ends the process by that signal, as it would have without the program's
// help; a signal ignored when the program started stays ignored. A file grown beyond its limit is a
// failed write, not a signal that ends the run.
void DosPrepareStops();

}  // namespace kovra
