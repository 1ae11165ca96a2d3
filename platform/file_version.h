// A file as an open handle showed it, to be compared with what its name leads to later.
#pragma once

#include <cstdint>

namespace kovra {

// A file as an open handle showed it: which file (device, inode), its size, modification and change
// times, and its owner, group and mode (all twelve permission bits and the file's kind).
struct DosFileVersion {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Size = 0;
  std::int64_t ModifiedSec = 0;
  std::int64_t ModifiedNsec = 0;
  std::int64_t ChangedSec = 0;
  std::int64_t ChangedNsec = 0;
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  std::uint32_t Mode = 0;

  bool operator==(const DosFileVersion&) const = default;
};

}  // namespace kovra
