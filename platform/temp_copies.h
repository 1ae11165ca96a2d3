// The temporary copies through which catalogs are rewritten, each put in its catalog's place in one
// atomic rename and removed by every stop that leaves it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_error_codes.h"
#include "platform/dos_files.h"
#include "platform/file_version.h"

namespace kovra {

// A recorded copy; NoCopy for none.
using DosCopy = int;
constexpr DosCopy NoCopy = -1;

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

// Check-only services: each asks what DosCreateCopy or DosReplaceByCopy would meet, refuses what it
// would refuse, noting why as it does, and makes or changes nothing; the catalog writer's preview
// asks them in the write's place. DosAskCreateCopy records a copy that has no file (the directory
// is asked whether it would take one); DosAskReplaceByCopy asks what the replace of that copy would
// meet, the access it would have to give the copy included, and forgets it. DosAskReplaceNewCatalog
// asks it of a catalog the run would have created empty itself (catalog_name in the current
// directory), where only the directory has something to refuse.
DosError DosAskCreateCopy(std::string_view catalog_name, DosHandle source, const DosFileVersion& read, DosCopy* copy);
DosError DosAskReplaceByCopy(DosCopy planned);
DosError DosAskReplaceNewCatalog(std::string_view catalog_name);

// True where a section for the catalog catalog_name is written into the catalog itself rather than
// through a copy: the catalog is a regular file that the user may write, in a directory that
// refuses the user a new name (its permission bits or ACL), so that no copy can be made beside it.
// Asks, and makes nothing; false where the catalog cannot be found, the copy then telling why.
bool DosAppendsInPlace(std::string_view catalog_name);

// Writes bytes into the catalog open for reading and writing under handle from offset at (the end
// of its data) in one write, cuts off whatever stood behind them, and forces the file to disk. The
// catalog must still be the version read showed, as at a replace (else 32, nothing written). Where
// the write, the cut or the flush fails, the old bytes and size are put back before the failure is
// returned; only a kill in the middle can leave part of the bytes.
DosError DosWriteInPlace(DosHandle handle, std::uint64_t at, std::string_view bytes, const DosFileVersion& read);

// Deletes the copy, whose handle its caller has closed, and forgets it.
DosError DosDropCopy(DosCopy copy);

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
