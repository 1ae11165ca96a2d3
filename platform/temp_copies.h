// The temporary copies through which catalogs are rewritten. A copy lives beside its catalog, so
// that putting it in the catalog's place is one atomic rename. Where the file system allows it a
// copy has no name at all until that rename, so that a run killed while it writes leaves nothing;
// elsewhere, and for the moment between its naming and the rename, it bears a host name of the
// program's own: ".kovra~", 12 hex digits, and 8 more that check the rest, a shape that no name a
// user gives by chance is likely to have. Every copy is recorded, in fixed storage and before it
// gets a name, so that every stop, a stop by signal included, can remove the copies it leaves; a
// run that takes a directory's lock removes what killed runs of the same user left there.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/dos_files.h"

namespace kovra {

// A recorded copy; NoCopy for none.
using DosCopy = int;
constexpr DosCopy NoCopy = -1;

// True for a host name of the copies' pattern, the whole name, its check digits included.
bool IsCopyHostName(std::string_view host_name);

// A file as an open handle showed it: which file (device, inode), its size, modification and change
// times, and its owner, group and mode (all twelve permission bits and the file's kind).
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

// Creates an empty copy beside the catalog catalog_name and opens it for writing. source is the
// catalog's handle open for reading, and read the catalog as that handle showed it when the reading
// began (DosVersionOf): the copy may be made long after that, and the name must lead to that file
// now and at the replace, its content unmoved. The catalog's extended attributes (its ACL among
// them) are read through source now, to be given to the copy before it takes the catalog's place.
// Until then the copy has no permission bit but, where the catalog has it, its owner's read bit.
DosError DosCreateCopy(std::string_view catalog_name, DosHandle source, const DosFileVersion& read, DosCopy* copy,
                       DosHandle* handle);

// Puts the closed copy in its catalog's place in one step and forces the directory to disk. The copy
// first gets everything that governs access to the catalog: owner and group, the extended
// attributes (ACL and security label among them), and all twelve mode bits, each only where it
// differs; only then is it given a name. Refuses, leaving the catalog as it is and noting why for
// the stop's cause line: a read-only catalog (its owner may not write it, or the running user may
// not), one that is a symbolic link, a directory whose names can never be removed again
// (append-only or immutable), anything of the catalog's access that the copy cannot be given (5),
// and a catalog that another program has saved since the copy was made (32, the sharing
// violation; a change this run's own replaces made to a file of two names is none). The copy is no
// longer recorded once it has taken the catalog's place.
DosError DosReplaceByCopy(DosCopy copy);

// A preview's stand-ins for DosCreateCopy and DosReplaceByCopy: each refuses what they would refuse,
// at the same point of the run and noting why as they do, and neither makes nor changes anything.
// DosPlanCopy records a copy that has no file (the directory is asked whether it would take one);
// DosCheckReplace asks what the replace of that copy would meet, the access it would have to give
// the copy included, and forgets it. DosCheckNewCatalogReplace asks it of a catalog the run would
// have created empty itself (catalog_name in the current directory), where only the directory has
// something to refuse.
DosError DosPlanCopy(std::string_view catalog_name, DosHandle source, const DosFileVersion& read, DosCopy* copy);
DosError DosCheckReplace(DosCopy planned);
DosError DosCheckNewCatalogReplace(std::string_view catalog_name);

// Deletes the copy, whose handle its caller has closed, and forgets it.
DosError DosDropCopy(DosCopy copy);

// Why a linked catalog is refused, wherever the refusal is made.
inline constexpr std::string_view LinkedCatalogReason = "is a symbolic link; a linked catalog is never rewritten";

// Removes every copy still recorded under a name (an unnamed one goes with the process). Safe in a
// signal handler: no allocation, only unlinkat. Every stop of the run calls it.
void DosRemoveCopies();

// Removes the leftovers of the copies' pattern from the directory behind dir_fd: only what is
// provably a copy a killed run of this user left, a regular file of one name, of the running user,
// whose name passes its check; never links, directories, another user's files or a file of two
// names. A removal that fails is passed over. Called once the lock of the directory is held, so
// that no other run's copy can be among them.
void RemoveLeftoverCopies(int dir_fd);

// Removes one leftover of the copies' pattern, found by a listing of the directory behind dir_fd,
// as RemoveLeftoverCopies does.
void RemoveLeftoverCopy(int dir_fd, const char* host_name);

// For the tests: makes every copy a named one from the start, as on a file system that cannot make
// unnamed files.
void PretendNoUnnamedCopies(bool pretend);

}  // namespace kovra
