/*
 * Repeats a question until a line of input counts as yes or no, by fixed English answers first and
 * the locale's after.
 */
#include "platform/yes_no_question.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/cp866.h"
#include "platform/dos_text.h"
#include "platform/host_calls.h"

namespace kovra {

bool DosAskYesNo(std::string_view question) {
  for (;;) {
    std::string asked(question);
    if (DosTextInCp866()) asked.resize(CodePageInPlace(asked.data(), asked.size()));
    WriteAll(STDERR_FILENO, asked);
    std::string answer;
    char c = 0;
    // Single-byte reads leave whatever follows the newline for the next reader.
    ssize_t got = 0;
    while ((got = RetryEintr([&] { return read(STDIN_FILENO, &c, 1); })) == 1 && c != '\n') answer += c;
    // A last line without a newline is still judged: "y" and then end of input gives true.
    if (got <= 0 && answer.empty()) {
      WriteAll(STDERR_FILENO, "\n");
      return false;
    }
    if (answer == "y" || answer == "Y" || answer == "yes") return true;
    if (answer == "n" || answer == "N" || answer == "no") return false;
    // The answers of the user's language too ("д" in Russian), as the messages' locale gives them.
    const int matched = rpmatch(answer.c_str());
    // -1 matches neither, so the question is asked again.
    if (matched >= 0) return matched == 1;
  }
}

}  // namespace kovra
