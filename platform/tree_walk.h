// The host's side of a walk down a tree of directories: what one directory holds, read without
// following a link, and where each directory it holds lies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

enum class WalkKind : std::uint8_t { Directory, Link, Other };

struct WalkEntry {
  std::string Name;
  WalkKind Kind = WalkKind::Other;
  // For a directory: the file system it lies on, as DosWalkDevice gives it.
  std::uint64_t Device = 0;
};

// The entries of the directory at the host path, "." and ".." left out, in the order of their
// names' bytes. A link is never followed: a link to a directory is a Link. False where the
// directory cannot be opened or read; *reason then holds the system's words for it.
bool DosListForWalk(const std::string& path, std::vector<WalkEntry>* entries, std::string* reason);

// The file system the directory at the host path lies on; false where it cannot be asked.
bool DosWalkDevice(const std::string& path, std::uint64_t* device);

// The identity of the directory at the host path (its file system and its number there), not
// following a last link; false where it cannot be asked or is no directory.
bool DosWalkIdentity(const std::string& path, std::uint64_t* device, std::uint64_t* inode);

}  // namespace kovra

namespace kovra {

// True where name matches the shell pattern (*, ?, [...]), as find -name matches a name.
bool DosNameMatches(const std::string& pattern, const std::string& name);

}  // namespace kovra

namespace kovra {

// Makes an empty file at the host path, as a run makes a missing catalog; nothing where anything
// answers to the name already. False where it cannot be made.
bool DosCreateEmptyFile(const std::string& path);

// Whether DosCreateEmptyFile could make the file at the host path, asked without making it: nothing
// answers to the name, and its directory may be written.
bool DosCouldCreateEmptyFile(const std::string& path);

}  // namespace kovra
