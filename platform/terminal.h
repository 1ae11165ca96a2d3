// Whether the standard streams are a terminal: a person who can answer, or a program that reads.
#pragma once

namespace kovra {

// Whether standard output, or standard input, is a terminal.
bool DosOutputIsTerminal();
bool DosInputIsTerminal();

}  // namespace kovra
