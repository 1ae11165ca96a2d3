/*
 * Answers a lone help or version word from text fixed at compile time. The word count is checked
 * first, then the single word is compared with each known option, and the result tells the caller
 * whether the command line has been dealt with.
 */
#include "run/usage.h"

#include <string_view>

#include "platform/dos_process.h"

namespace kovra {
namespace {

// Plain ASCII, so the text reads the same as code page 866 in a pipe and as UTF-8 on a terminal.
constexpr std::string_view UsageLines[] = {
    "Usage: kovra DIRECTORY",
    "Brings the catalog files of one directory up to date: DELKAR.DIR (else ZEL.DIR,",
    "created empty when neither exists) and every other *.DIR file in it. Names are",
    "put in DOS case, missing and returned entries are marked, and entries that no",
    "catalog names are appended under a dated header line. Reports are in Russian.",
    "",
    "DIRECTORY  the one argument, used whole: first as the Linux path it is, else",
    "           in DOS form (C:\\..., or with \\ between names); further arguments",
    "           are ignored after a warning.",
    "",
    "Exit status:",
    "  0      nothing of note changed",
    "  1      something was counted: catalog files may have been rewritten or",
    "         appended to (a change, not a failure)",
    "  2      more than 4000 entries in the directory, or out of memory",
    "  3      no argument, or it is not a directory",
    "  other  stopped on a file error: the DOS error number, after a line",
    "         \"Runtime error N\"; standard error names the file and the reason",
    "",
    "kovra --help shows this text, kovra --version the version.",
    "The manual: man kovra",
};

// KOVRA_VERSION comes from the build: the project's major and minor version.
constexpr std::string_view VersionLine = "kovra " KOVRA_VERSION;

}  // namespace

bool AnswerInfoWord() {
  // This test comes first so that word 0 exists when it is read. With no words, or with two as in
  // "--help X", nothing is printed and the result is false.
  if (DosWordCount() != 1) return false;
  const std::string_view word = DosWord(0);
  // The match is exact and case-sensitive: "--HELP", "-h" and "./--help" all fall through to
  // false.
  if (word == "--help") {
    for (std::string_view line : UsageLines) DosWriteLine(line);
    return true;
  }
  if (word == "--version") {
    // KOVRA_VERSION must be a string literal, since VersionLine joins it to "kovra " by literal
    // concatenation.
    DosWriteLine(VersionLine);
    return true;
  }
  return false;
}

}  // namespace kovra
