#include "run/run_state.h"

#include "catalog/catalog_state.h"

namespace kovra {

RunState Run;

void ResetRun() {
  ResetCatalog();
  DosReleaseDir(Run.SavedDir);
  // Assigning a fresh value covers every field, also one added later.
  Run = RunState{};
}

}  // namespace kovra
