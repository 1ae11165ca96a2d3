// The Linux names behind a directory's DOS names, as catalog lines may write them: which entry of
// the current directory's listing a Linux name means, the DOS name it lists under, and whether a path
// spelt in another case still leads to the same files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_dirs.h"

namespace kovra {

enum class HostNameMatch : std::uint8_t {
  Exact,        // the Linux name byte for byte
  AnySpelling,  // as every service matches a host name (FindByHostName): exactly, read as code page
                // 866, else in any ASCII case, the byte-wise smallest of several
};

// Finds the entry of the current directory's listing whose Linux name answers to name as how says,
// and gives its DOS name and attribute byte in *found. False when none does, or when the directory
// cannot be listed. Where memory runs out, the run stops as on any other lack of it.
bool DosFindByHostName(std::string_view name, HostNameMatch how, DosFoundEntry* found);

// The DOS name under which the current directory lists the file whose host name is exactly
// host_name. 2 where nothing bears that name, 5 where it is a directory.
DosError DosNameOfHostFile(std::string_view host_name, std::string* dos_name);

// True when respelt, path with the case of its letters changed, leads through every part to the same
// entry as path does (ResolvesAlike). A path of ASCII 8.3 names is answered without asking the host.
bool DosPathMeansSame(std::string_view path, std::string_view respelt);

}  // namespace kovra
