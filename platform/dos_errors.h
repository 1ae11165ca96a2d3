// The one stop that ends the run on a failed file operation, with its cleanup; every layer reaches
// it from here.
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

}  // namespace kovra
