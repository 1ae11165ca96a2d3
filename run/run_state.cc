#include "run/run_state.h"

#include "catalog/catalog_state.h"
#include "platform/platform_state.h"
#include "text/codec_kernels.h"

namespace kovra {

RunState Run;

void ResetRun() {
  ResetCatalog();
  ResetPlatform();
  ResetCodec();
  DosReleaseDir(Run.SavedDir);
  // Assigning a fresh value covers every field, also one added later.
  Run = RunState{};
}

}  // namespace kovra
