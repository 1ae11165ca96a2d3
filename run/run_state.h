// The run's own state, the directories and the chosen top catalog; the entry table and the counters
// that the catalog passes share are the catalog layer's (catalog/catalog_state.h).
#pragma once

#include <string>

#include "platform/dos_dirs.h"
#include "text/short_string.h"

namespace kovra {

struct RunState {
  // The directory current at the start, held rather than named: going back to it reads nothing.
  DosDirHandle SavedDir = NoDirHandle;
  // The argument, whole, as the user gave it.
  std::string WorkDir;
  EntryName TopCatalog;
  // A preview's top catalog is the ZEL.DIR a run would have created: it is not on disk, is listed
  // all the same and reads as empty.
  bool NewTopCatalog = false;
};

extern RunState Run;

// Puts every piece of mutable state of the program back to its start value: Run, Options, the catalog
// layer's Catalog (its entry records freed), the platform's (ResetPlatform), and the text layer's
// (ResetText: the best kernel of the line codec; its count of large buffers given out stays).
void ResetRun();

}  // namespace kovra
