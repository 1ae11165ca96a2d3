#include "run/run_state.h"

#include "catalog/catalog_state.h"
#include "platform/platform_reset.h"
#include "run/options.h"
#include "text/text_reset.h"

// ResetText leaves the text layer's count of large buffers given out as it is, as it follows buffers
// that files may still hold.

namespace kovra {

RunState Run;

void ResetRun() {
  ResetCatalog();
  ResetPlatform();
  ResetText();
  DosReleaseDir(Run.SavedDir);
  // Assigning a fresh value covers every field, also one added later.
  Run = RunState{};
  Options = CommandOptions{};
}

}  // namespace kovra
