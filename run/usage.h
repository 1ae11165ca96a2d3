// What "kovra --help" and "kovra --version" print: the two words Linux users expect a command to
// answer, taken only when one of them is the sole argument.
#pragma once

namespace kovra {

// When the command line is exactly one word "--help" or "--version", writes the usage text or the
// version to standard output and returns true; otherwise returns false and writes nothing.
bool AnswerInfoWord();

}  // namespace kovra
