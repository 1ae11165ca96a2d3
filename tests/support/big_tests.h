// The big tests take gigabytes of disk or minutes of work: they run only where KOVRA_BIG_TESTS=1
// asks for them, as CI does, and skip with their reason everywhere else.
#pragma once

#include <cstdlib>
#include <string_view>

namespace kovra::test {

inline bool BigTestsAsked() {
  const char* asked = std::getenv("KOVRA_BIG_TESTS");
  return asked != nullptr && std::string_view(asked) == "1";
}

}  // namespace kovra::test
