/*
 * Puts /dev/null under each standard stream found closed and remembers a closed standard input in
 * Platform.Console. The later read of the whole input looks at that mark first, so the holding has
 * to run before it.
 */
#include "platform/standard_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_text.h"
#include "platform/host_calls.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"

namespace kovra {

void DosHoldClosedStreams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: the one of the stream, as the ones below it are open.
    const int fd = open("/dev/null", O_RDONLY);
    if (fd >= 0 && fd != stream) close(fd);
    if (stream == STDIN_FILENO) Platform.Console.InputClosed = true;
  }
}

DosError DosReadInput(std::string* bytes) {
  if (Platform.Console.InputClosed) {
    // Clears the service under way as well, so the failure noted next carries no operation word.
    ForgetFailure();
    NoteFailure(DosGeneralFailure, DosText("standard input"),
                DosText("is closed; --import reads the catalog's new text from it (kovra --import DIR <FILE)"));
    return DosGeneralFailure;
  }
  if (!ReadAll(STDIN_FILENO, bytes)) return FailOnCall(DosText("standard input"), errno, DosCall::Read);
  return DosOk;
}

}  // namespace kovra
