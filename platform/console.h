// The lines of standard output, in its character set, or its bytes as they are; and the plain lines of
// standard error.
#pragma once

#include <initializer_list>
#include <string_view>

namespace kovra {

// Writes one line of code page 866 text to standard output, in the character set and with the line
// end of DosSetCharset. A failed write stops the run.
void DosWriteLine(std::string_view cp866);

// Writes one line of code page 866 text with a host's own text (a path as the user typed it, which
// Linux keeps as UTF-8) between before and after. Where the line goes out as code page 866 the host
// text is converted as well, "?" for what code page 866 lacks; as UTF-8 it goes out as given. Its
// control characters show as "?" either way (MaskControls).
void DosWriteLineWithHostText(std::string_view before, std::string_view host_text, std::string_view after);

// Writes bytes to standard output as they are. A failed write stops the run with a write fault.
void DosWriteOutput(std::string_view bytes);

// Writes the parts and a line end (LF) to standard error without an allocation, each control
// character in them as "?" (MaskControls), so that no name or argument reaches the terminal as a
// command: the lines that tell a person why the run stops or waits. The line is UTF-8 as given, or
// code page 866 where a translation goes out so (DosTextInCp866). A failed write changes nothing.
void DosWriteErrorLine(std::initializer_list<std::string_view> parts);

// The same for before and then format with args put in (DosFormat: "%s", "%N$s"), format being one
// of kovra's texts as DosText gives it. No allocation.
void DosWriteErrorFormat(std::string_view before, const char* format, std::initializer_list<std::string_view> args);

}  // namespace kovra
