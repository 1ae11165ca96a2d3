// Which character set and line end standard output gets.
#pragma once

#include <string_view>

#include "platform/dos_charset.h"

namespace kovra {

// Which character set and line end standard output gets: as the locale says (the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty; UTF-8 where it names the codeset UTF-8, code page 866
// otherwise, also where none is set), or one of the two whatever the locale is. UTF-8 lines end in
// LF, code page 866 lines in CR LF, as DOS batch files and the scripts written for them read them.
// The choice holds for every kind of output, a terminal, a pipe or a file alike.
void DosSetCharset(DosCharset charset);

// True where standard output goes out as UTF-8, false for code page 866.
bool DosWritesUtf8();

// The line end of standard output in that character set, for a line written without DosWriteLine.
std::string_view DosLineEnd();

}  // namespace kovra
