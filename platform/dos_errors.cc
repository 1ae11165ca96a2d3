#include "platform/dos_errors.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/dos_process.h"
#include "platform/host_calls.h"
#include "platform/stop_cause.h"
#include "platform/temp_copies.h"

namespace kovra {

void StopOnFileError(DosError error) {
  DosRemoveCopies();
  char line[40];
  const int n = std::snprintf(line, sizeof line, "Runtime error %d%.*s", error, static_cast<int>(DosLineEnd().size()),
                              DosLineEnd().data());
  // Standard output may be what failed; the exit status still tells the error.
  WriteAll(STDOUT_FILENO, std::string_view(line, n > 0 ? static_cast<std::size_t>(n) : 0));
  WriteStopCause(error);
  std::exit(error);
}

void StopOutOfMemory() {
  // Whatever a service noted before has nothing to do with this stop.
  ForgetFailure();
  StopOnFileError(DosNoMemory);
}

}  // namespace kovra
