#include "platform/dos_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/dos_process.h"
#include "platform/edit_session.h"
#include "platform/host_calls.h"
#include "platform/stop_cause.h"
#include "platform/temp_copies.h"

namespace kovra {

namespace {

struct ErrnoMeaning {
  int HostErrno;
  DosError Error;
};

// EIO and ENOENT depend on the call and are settled before this table is read.
constexpr ErrnoMeaning ErrnoTable[] = {
    {ENOTDIR, DosPathNotFound},  {ENAMETOOLONG, DosPathNotFound}, {ELOOP, DosPathNotFound},
    {EMFILE, DosTooManyOpenFiles}, {ENFILE, DosTooManyOpenFiles},
    {EACCES, DosAccessDenied},   {EPERM, DosAccessDenied},        {EROFS, DosAccessDenied},
    {EISDIR, DosAccessDenied},   {EEXIST, DosAccessDenied},       {ENOTEMPTY, DosAccessDenied},
    {EBUSY, DosAccessDenied},    {ETXTBSY, DosAccessDenied},
    {EBADF, DosInvalidHandle},   {ENOMEM, DosNoMemory},           {EXDEV, DosNotSameDevice},
    {ENOSPC, DosWriteFault},     {EDQUOT, DosWriteFault},         {EFBIG, DosWriteFault},
};

// A failing disk is a read fault where the call only looks at the disk, and a write fault where it
// changes what is on it: a half-written copy must never pass for a good one.
DosError IoFault(DosCall call) {
  switch (call) {
    case DosCall::Open:
    case DosCall::Read:
    case DosCall::GetAttr:
    case DosCall::Search:
    case DosCall::Seek:
    case DosCall::ChangeDir:
      return DosReadFault;
    default:
      return DosWriteFault;
  }
}

}  // namespace

DosError DosErrorFromErrno(int host_errno, DosCall call) {
  if (host_errno == 0) return DosOk;
  if (host_errno == EIO) return IoFault(call);
  // What a change of directory does not find is a path.
  if (host_errno == ENOENT) return call == DosCall::ChangeDir ? DosPathNotFound : DosFileNotFound;
  for (const ErrnoMeaning& m : ErrnoTable) {
    if (m.HostErrno == host_errno) return m.Error;
  }
  return DosGeneralFailure;
}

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

}  // namespace kovra
