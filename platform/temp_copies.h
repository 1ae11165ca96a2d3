// The temporary copies through which catalogs are rewritten. A copy lives beside its catalog, so
// that putting it in the catalog's place is one atomic rename, under a host name of the program's
// own (".kovra-" and 12 hex digits) that the listing never shows. Every copy is recorded, in fixed
// storage and before it is created, so that every stop, a stop by signal included, can remove the
// copies it leaves; a run that takes a directory's lock removes what killed runs left there.
#pragma once

#include <string_view>

#include "platform/dos_errors.h"
#include "platform/dos_files.h"

namespace kovra {

// A recorded copy; NoCopy for none.
using DosCopy = int;
constexpr DosCopy NoCopy = -1;

// True for a host name of the copies' pattern, the whole name.
bool IsCopyHostName(std::string_view host_name);

// Creates an empty copy beside the catalog catalog_name, which source holds open for reading, and
// opens it for writing. The copy gets the catalog's owner where the program may give it away, and
// never more permission than the catalog has, from its first byte. The catalog as source shows it
// (device, inode, size, modification and change times) is kept to be compared at the replace.
DosError DosCreateCopy(std::string_view catalog_name, DosHandle source, DosCopy* copy, DosHandle* handle);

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

}  // namespace kovra
