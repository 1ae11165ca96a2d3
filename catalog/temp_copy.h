// The temporary copy through which a catalog file is rewritten: created beside it under a name that
// no file bears yet, then either deleted (nothing changed) or put in the catalog's place in one step.
// A user's file that happens to bear the temporary name, or a copy left by a killed run, is never
// truncated or removed.
#pragma once

#include <string_view>

#include "text/short_string.h"
#include "text/text_file.h"

namespace kovra {

// Creates the copy of catalog_name and opens it for writing in target: the catalog's name with the
// extension "tmp", or where a file already answers to that, "t01" to "t99". *temp_name receives the
// name used. Stops the run when no such name is free or the copy cannot be created.
void CreateTempCopy(TextFile& target, std::string_view catalog_name, Str255* temp_name);

// Puts the closed copy in the place of catalog_name (its host name, mode and owner kept). Stops the
// run when that fails (for instance a read-only catalog: error 5), the catalog staying as it was.
void PutCopyInPlace(std::string_view temp_name, std::string_view catalog_name);

// Throws the copy away: closes target without writing out what its buffer still holds and without
// forcing anything to disk (nothing of it is kept), then deletes temp_name. Stops the run when either
// fails.
void DropTempCopy(TextFile& target, std::string_view temp_name);

}  // namespace kovra
