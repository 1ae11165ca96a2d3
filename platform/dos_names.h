// The DOS names of host names: the valid 8.3 names, the generated short names of all others, the
// keys by which names are compared without regard to case, and the names of the program's copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kovra {

// The name with the ASCII letters a-z made upper case; every other byte unchanged.
std::string UpperAscii(std::string_view name);

// True when name is an 8.3 DOS name as it stands: 1-8 name characters, and optionally a dot and 1-3
// more. Name characters are A-Z, 0-9 and ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool IsDosName(std::string_view name);

// True when the host name keeps its own name in DOS form, upper-cased: a valid 8.3 name that is not
// hidden (does not begin with a dot).
bool KeepsPlainName(std::string_view host_name);

// The generated short name of a host name: the first letter or digit of the name before its last
// dot ("X" when it has none), "~", 6 letters and digits of a hash of the whole host name (salted by
// salt, for another try after a clash), and the first 3 characters after its last dot. Depends on
// host_name and salt alone.
std::string GeneratedDosName(std::string_view host_name, int salt);

// The DOS name that a component of a DOS path asks for: upper-cased, without one trailing dot.
std::string DosNameKey(std::string_view component);

// The host name that a new file gets for a name as the caller spelt it: without one final dot, which
// says only that the name has no extension (what DosNameKey drops too).
std::string_view SpeltHostName(std::string_view component);

// True when a is preferred over b for the plain name they both fold to: the spelling that is upper
// case already, else the byte-wise smaller.
bool PreferredTwin(std::string_view a, std::string_view b);

// The host names of the program's temporary copies: ".kovra~", 12 hex digits (the process's number
// and a count of its copies), and 8 more that check the rest.
constexpr std::string_view CopyPrefix = ".kovra~";
constexpr std::size_t CopyDigits = 12;
constexpr std::size_t CheckDigits = 8;
constexpr std::size_t CopyNameSize = CopyPrefix.size() + CopyDigits + CheckDigits;

// True for a host name of the copies' pattern, the whole name, its check digits included.
bool IsCopyHostName(std::string_view host_name);

// Writes the copies' name for a process's number and the count of its copy into name (CopyNameSize
// bytes and a NUL); only the low 8 and 4 hex digits of each count.
void MakeCopyHostName(unsigned long process_number, unsigned count, char* name);

}  // namespace kovra
