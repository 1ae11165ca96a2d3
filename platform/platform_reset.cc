#include "platform/platform_reset.h"

#include <unistd.h>

#include <memory>

#include "platform/platform_state.h"

namespace kovra {

void ResetPlatform() {
  // The copies' descriptors are the record's own, closed with it; the lock closes itself.
  CopyState& copies = Platform.Copies;
  for (int i = 0; i < copies.SlotsInUse; ++i) {
    if (copies.Slots[i].Fd >= 0) close(copies.Slots[i].Fd);
    if (copies.Slots[i].DirFd >= 0) close(copies.Slots[i].DirFd);
  }
  if (Platform.Edit.DirFd >= 0) close(Platform.Edit.DirFd);
  if (Platform.Edit.ParentFd >= 0) close(Platform.Edit.ParentFd);
  const KeptState kept = Platform.Kept;
  // Made afresh in place: every field gets its start value, also one added later.
  std::destroy_at(&Platform);
  std::construct_at(&Platform);
  Platform.Kept = kept;
}

}  // namespace kovra
