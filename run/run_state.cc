#include "run/run_state.h"

namespace kovra {

RunState Run;

void ResetRun() {
  // Every slot, not only those up to EntryCount, so that no record outlives the run whatever
  // filled the table.
  for (EntryRecord* record : Run.EntryTable) delete record;
  DosReleaseDir(Run.SavedDir);
  // Assigning a fresh value covers every field, also one added later.
  Run = RunState{};
}

}  // namespace kovra
