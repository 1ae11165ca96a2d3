// How often the platform has asked the host about the status of a file, for the tests.
#pragma once

namespace kovra {

// The number of status queries (stat and its kin) made since the process started.
long StatusQueryCount();

}  // namespace kovra
