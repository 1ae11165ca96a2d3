// DOS error numbers, the kinds of service call, and the meaning of a host errno for each.
#pragma once

#include <cstdint>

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
// The directory stayed locked by another process for as long as the run would wait.
constexpr DosError DosLockViolation = 33;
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

// Allocations the tests may refuse.
enum class AllocKind : std::uint8_t { EntryRecord, TextBuffer, Count };

// Returns the DOS error number for a host errno met in a call of the given kind (EIO is a read fault
// on reading and a write fault on writing, flushing and closing).
DosError DosErrorFromErrno(int host_errno, DosCall call);

}  // namespace kovra
