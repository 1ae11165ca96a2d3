// The temporary copies through which catalogs are rewritten. A copy lives beside its catalog, so
// that putting it in the catalog's place is one atomic rename, under a host name of the program's
// own (".kovra-" and 12 hex digits) that the listing never shows. Every copy is recorded, in fixed
// storage and before it is created, so that every stop, a stop by signal included, can remove the
// copies it leaves; a run that takes a directory's lock removes what killed runs left there.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/dos_files.h"

namespace kovra {

// A recorded copy; NoCopy for none.
using DosCopy = int;
constexpr DosCopy NoCopy = -1;

// True for a host name of the copies' pattern, the whole name.
bool IsCopyHostName(std::string_view host_name);

// A file as an open handle showed it: which file (device, inode), its size, modification and change
// times, and its owner and mode.
struct DosFileVersion {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Size = 0;
  std::int64_t ModifiedSec = 0;
  std::int64_t ModifiedNsec = 0;
  std::int64_t ChangedSec = 0;
  std::int64_t ChangedNsec = 0;
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  std::uint32_t Mode = 0;
};

// The version of the file open under handle.
DosError DosVersionOf(DosHandle handle, DosFileVersion* version);

// Creates an empty copy beside the catalog catalog_name and opens it for writing. read is the
// catalog as its handle open for reading showed it when the reading began (DosVersionOf): the copy
// may be made long after that, and the name must lead to that file now and at the replace, its
// content unmoved. The copy gets
// the catalog's owner where the program may give it away, and never more permission than the
// catalog has, from its first byte.
DosError DosCreateCopy(std::string_view catalog_name, const DosFileVersion& read, DosCopy* copy, DosHandle* handle);

// Puts the closed copy in its catalog's place in one step and forces the directory to disk. Refuses,
// leaving everything as it is: a read-only catalog or one that is a symbolic link (5), and a catalog
// that another program has saved since the copy was made (32, the sharing violation); the last two
// note why for the stop's cause line. The copy is no longer recorded once it has taken the catalog's place.
DosError DosReplaceByCopy(DosCopy copy);

// Deletes the copy, whose handle its caller has closed, and forgets it.
DosError DosDropCopy(DosCopy copy);

// Why a linked catalog is refused, wherever the refusal is made.
inline constexpr std::string_view LinkedCatalogReason = "is a symbolic link; a linked catalog is never rewritten";

// Removes every copy still recorded. Safe in a signal handler: no allocation, only unlinkat. Every
// stop of the run calls it.
void DosRemoveCopies();

// Removes the leftovers of the copies' pattern from the directory behind dir_fd: regular files
// only, never links or directories; a removal that fails is passed over. Called once the lock of
// the directory is held, so that no other run's copy can be among them.
void RemoveLeftoverCopies(int dir_fd);

// Removes one leftover of the copies' pattern, found by a listing of the directory behind dir_fd,
// as RemoveLeftoverCopies does: only a regular file, and a failure is passed over.
void RemoveLeftoverCopy(int dir_fd, const char* host_name);

}  // namespace kovra
