#include "platform/host_counts.h"

#include "platform/platform_state.h"

// The count lets tests hold the cost of a run to what its directory needs without timing it.

namespace kovra {

long StatusQueryCount() { return Platform.Host.StatusQueries; }

}  // namespace kovra
