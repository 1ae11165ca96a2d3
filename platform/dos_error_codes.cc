#include "platform/dos_error_codes.h"

#include <cerrno>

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

}  // namespace kovra
