#include "platform/host_counts.h"

#include "platform/platform_state.h"

namespace kovra {

long StatusQueryCount() { return Platform.Host.StatusQueries; }

}  // namespace kovra
