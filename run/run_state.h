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

// ResetRun for a worker process of a walk (run/tree_run.h), forked from a command that has run no
// directory: Run, Options, Catalog and the text layer put back. The platform's record is left as the command
// has it, as fresh as a new process's but for the rooms the command used (its workers', which
// DosStartWorker empties in the worker, and the command line and options, which the worker reads
// again): remade, its 800 kB would be written page by page in every worker, as much work as the
// run itself.
void ResetRunInWorker();

}  // namespace kovra
