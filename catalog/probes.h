// Probes that ask the disk about a path (whether a path reference is looked at at all, whether a
// path exists and is a directory), none changing anything or reporting an error: a path that cannot
// be examined counts as absent.
#pragma once

#include <cstdint>
#include <string_view>

namespace kovra {

// Lower-case drive letters whose path references are never probed.
constexpr std::string_view SkipDrives = "ab";

// False when the first ":" stands at position 3 or later, or at 2 behind the letter a or b.
bool ShouldProbe(std::string_view path);

// True when the path (cut to 79 bytes) exists; *attr gets its attributes but the read-only bit, which
// no probe looks at, 0 when it does not exist.
bool PathExists(std::string_view path, std::uint16_t* attr);

}  // namespace kovra
