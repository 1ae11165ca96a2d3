// The entry table: WorkDir's entries read once by the directory search, in listing order, and the
// lookup of the names that catalog lines give.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/run_state.h"

namespace kovra {

// Fills Run.EntryTable from the current directory, all entries Unlisted. Ends the run with exit
// status 2 (and its message) when a record cannot be allocated or the directory holds more than
// MaxEntries entries.
void ScanDirectory();

// Looks name up (its first 12 bytes, upper-cased, one trailing dot taken off) and returns true with
// *index the first matching slot; false with *index = Run.EntryCount when no entry has that name.
bool FindEntry(std::string_view name, std::int16_t* index);

}  // namespace kovra
