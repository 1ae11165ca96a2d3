#include "platform/platform_state.h"

#include "platform/dos_dirs.h"
#include "platform/dos_process.h"
#include "platform/fault_plan.h"
#include "platform/stop_cause.h"

namespace kovra {

void ResetPlatform() {
  ForgetNameMaps();
  ReleaseDirLock();
  DosSetCommandLine(0, nullptr);
  DosSetCharset(DosCharset::Locale);
  ForgetCopies();
  ForgetKeptStatus();
  ForgetFailure();
  ClearFaultPlan();
}

}  // namespace kovra
