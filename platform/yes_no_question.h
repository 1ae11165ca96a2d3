// A question that a person answers with y or n.
#pragma once

#include <string_view>

namespace kovra {

// Asks question on standard error and reads the answer from standard input until it is y or n;
// true for y, false for n and at the end of the input.
bool DosAskYesNo(std::string_view question);

}  // namespace kovra
