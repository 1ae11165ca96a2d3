// The environment the command was started with.
#pragma once

#include <string_view>

namespace kovra {

// The value of an environment variable; empty where it is not set.
std::string_view DosEnvironment(const char* name);

}  // namespace kovra
