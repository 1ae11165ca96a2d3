#include "platform/dos_errors.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>
#include <typeinfo>

#include "platform/dos_text.h"
#include "platform/edit_file.h"
#include "platform/host_calls.h"
#include "platform/output_charset.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"
#include "platform/temp_copies.h"

namespace kovra {

void StopOnFileError(DosError error) {
  DosRemoveCopies();
  DosRemoveEditFile();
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

void DosEndQuietlyOnClosedOutput() { Platform.Console.QuietOnClosedOutput = true; }

void StopOnFailedOutput(int host_errno) {
  if (host_errno == EPIPE && Platform.Console.QuietOnClosedOutput) {
    DosRemoveCopies();
    DosRemoveEditFile();
    // SIGPIPE was ignored so that no write could end an update half told; here it ends the process
    // as it ends any program whose reader has gone (status 141 in the shell).
    DosEndBySignal(SIGPIPE);
  }
  ForgetFailure();
  NoteServiceStart(DosCall::Write);
  NoteHostFailure(DosWriteFault, DosText("standard output"), host_errno);
  WriteStopCause(DosWriteFault);
  DosExit(DosWriteFault);
}

void DosEndBySignal(int signal_number) {
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

void DosExit(int status) {
  DosEndRunInProcess();
  std::exit(status);
}

void DosEndRunInProcess() {
  DosRemoveCopies();
  DosRemoveEditFile();
}

namespace {

// Runs with the signal's default action already back in place (SA_RESETHAND) and the signal not
// blocked (SA_NODEFER), so that raising it again ends the process by it.
void StopBySignal(int signal_number) {
  DosRemoveCopies();
  DosRemoveEditFile();
  raise(signal_number);
}

// The end of an exception that nothing catches, and of one that could not be made at all: with no
// memory left, the library cannot even make the std::bad_alloc it would throw. Both are memory that
// ran out; any other exception is a fault of the program, and ends as the host ends it.
[[noreturn]] void StopOnUncaught() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr || *type == typeid(std::bad_alloc) || *type == typeid(std::bad_array_new_length))
    StopOutOfMemory();
  if (Platform.Kept.HostTerminate != nullptr) Platform.Kept.HostTerminate();
  std::abort();
}

}  // namespace

void DosPrepareStops() {
  const std::terminate_handler host = std::set_terminate(StopOnUncaught);
  if (host != StopOnUncaught) Platform.Kept.HostTerminate = host;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old = {};
    if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction stop = {};
    stop.sa_handler = StopBySignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &stop, nullptr);
  }
  // Beyond the file size limit a write then fails with EFBIG, a write fault like a full disk.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace kovra
