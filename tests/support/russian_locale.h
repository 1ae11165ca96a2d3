// A Russian UTF-8 locale of the tests' own and the build's message catalogs, for the tests of
// kovra's words in the user's language: a machine need not have the locale installed.
#pragma once

#include <string>
#include <vector>

namespace kovra::test {

// The directory (for LOCPATH) holding ru_RU.UTF-8, made once per test process with localedef; ""
// with the reason in *skip where it cannot be made, or where the build made no catalogs.
std::string RussianLocalePath(std::string* skip);

// The wrapper that gives kovra exactly the locale variables given (LC_MESSAGES and LANGUAGE unset
// unless among them), the locale of RussianLocalePath and the build's catalogs, or none with catalogs
// false.
std::vector<std::string> WithLocale(const std::string& locale_path, const std::vector<std::string>& variables,
                                    bool catalogs = true);

}  // namespace kovra::test
