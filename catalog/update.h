// The update pass over one catalog file of the current directory, following nested catalog files
// depth first.
#pragma once

#include <string_view>

namespace kovra {

// Brings the catalog file name (cut to 12 bytes) and every catalog file it names for the first time
// up to date. The caller has set the file's entry Open and sets its final state afterwards. The file
// is replaced by its rewritten copy only when the characters of some line changed. Stops the run on
// any failing file operation, leaving this file and its callers' files as they were. Reads and
// advances the entry states of Catalog.EntryTable and raises the counters LinksUp, Missing and Found
// of Catalog.Counters.
void UpdateCatalog(std::string_view name);

}  // namespace kovra
