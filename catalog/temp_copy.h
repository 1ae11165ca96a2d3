// The temporary copy through which a catalog file is rewritten: created by CreateCopyText
// (text/text_file.h) beside it, without a name or under a host name of the program's own
// (platform/temp_copies.h), once there is something to write, then put in the catalog's place in
// one step. A user's file that bears a name like the catalog's with another
// extension is never touched.
#pragma once

#include "platform/temp_copies.h"
#include "text/text_file.h"

namespace kovra {

// Puts the closed copy in its catalog's place (the catalog's host name, owner, group, mode and
// extended attributes kept). Stops the run when that fails, the catalog staying as it was: a
// read-only or linked catalog, one whose access the copy cannot be given, a directory where no name
// may be added (error 5), a catalog another program saved meanwhile (error 32).
void PutCopyInPlace(DosCopy copy);

// A preview's stand-ins for CreateCopyText and PutCopyInPlace (DosPlanCopy, DosCheckReplace): the
// run stops where they would stop, and nothing is made or changed.
void PlanCopy(const TextFile& source, std::string_view catalog_name, DosCopy* copy);
void CheckCopyInPlace(DosCopy copy);

}  // namespace kovra
