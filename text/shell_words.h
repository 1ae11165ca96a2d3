// Words of the shell commands that remedies print for the user to run as they stand.
#pragma once

#include <string>
#include <string_view>

namespace kovra {

// text quoted for a POSIX shell where it needs quotes: as it is where it holds only the characters
// of plain names and options, else in single quotes.
std::string ShellQuoted(std::string_view text);

}  // namespace kovra
