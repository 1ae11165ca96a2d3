// How often the platform has asked the host about the status of a file, so that tests can hold the
// cost of a run to what its directory needs without timing it.
#pragma once

namespace kovra {

// The number of status queries (stat and its kin) made since the process started.
long StatusQueryCount();

}  // namespace kovra
