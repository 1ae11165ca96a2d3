#include "platform/dir_records.h"

#include <cerrno>

#include "platform/host_fd.h"
#include "platform/platform_state.h"

namespace kovra {

static_assert(alignof(dirent64) <= 8);

// The records are read straight into one buffer: a directory is read for the first probe of a path
// into it, and most are small, so the set-up that a DIR stream adds to each read (a status query and
// two descriptor calls) would cost more than the reading. A directory is listed, where a probe of
// two exact names would do on a host that kept DOS case, because a catalog must be found whatever
// case its host name has. The read that finds no record is asked for even after a short one: some
// file systems (FUSE, network ones) give a directory a page at a time, so only an empty answer
// tells its end.
const dirent64* NextDirRecord(DirRecords& records, int* error) {
  char* const buffer = Platform.Names.ListingBuffer;
  *error = 0;
  if (records.At >= records.Got) {
    const ssize_t got = RetryEintr([&] { return getdents64(records.Fd, buffer, ListingBufferSize); });
    if (got < 0) *error = errno;
    if (got <= 0) return nullptr;
    records.Got = got;
    records.At = 0;
  }
  const auto* found = reinterpret_cast<const dirent64*>(buffer + records.At);
  records.At += found->d_reclen;
  return found;
}

}  // namespace kovra
