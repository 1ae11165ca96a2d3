/*
 * Wraps getenv without copying; a variable set to nothing looks like an unset one.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace kovra {

std::string_view DosEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace kovra
