// DOS error numbers, as every service of the platform layer reports them, and the one stop that
// ends the run on a failed file operation. Every layer reaches the stop from here.
#pragma once

#include <cstdint>
#include <string_view>

namespace kovra {

// 0 is success; any other value is a DOS error number.
using DosError = int;

constexpr DosError DosOk = 0;
constexpr DosError DosFileNotFound = 2;
constexpr DosError DosPathNotFound = 3;
constexpr DosError DosTooManyOpenFiles = 4;
constexpr DosError DosAccessDenied = 5;
constexpr DosError DosInvalidHandle = 6;
constexpr DosError DosNoMemory = 8;
// A catalog that a rewrite could not keep whole, or text in another encoding: refused, not read.
constexpr DosError DosInvalidData = 13;
constexpr DosError DosInvalidDrive = 15;
constexpr DosError DosNotSameDevice = 17;
constexpr DosError DosNoMoreFiles = 18;
constexpr DosError DosGeneralFailure = 31;
constexpr DosError DosSharingViolation = 32;
constexpr DosError DosFileExists = 80;
constexpr DosError DosReadFault = 100;
constexpr DosError DosWriteFault = 101;

// The kinds of service call, for the errno mapping and for the fault plan of the tests.
enum class DosCall : std::uint8_t {
  Open,
  Create,
  Read,
  Write,
  Flush,
  Close,
  Delete,
  Rename,
  GetAttr,
  Search,
  Seek,
  ChangeDir,
  Count  // not a call: the number of kinds
};

// Returns the DOS error number for a host errno met in a call of the given kind (EIO is a read fault
// on reading and a write fault on writing, flushing and closing).
DosError DosErrorFromErrno(int host_errno, DosCall call);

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
