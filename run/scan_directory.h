// The listing of WorkDir into the entry table: every entry read once by the directory search, in
// listing order, before any catalog file is opened.
#pragma once

namespace kovra {

// Fills Catalog.EntryTable from the current directory, all entries Unlisted. Ends the run with exit
// status 2 (and its message) when a record cannot be allocated or the directory holds more than
// MaxEntries entries.
void ScanDirectory();

}  // namespace kovra
