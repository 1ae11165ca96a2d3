// Where a DOS path leads on the host, found by the one walk of every service that takes a name or a
// path.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_error_codes.h"
#include "platform/host_calls.h"
#include "platform/name_map.h"

namespace kovra {

struct ResolvedPath {
  OwnedFd Dir;             // the directory holding the last part, or the directory the path names
  std::string_view Leaf;   // the last name, as the caller spelt it, when the path ends in a name
  bool NamesDir = false;   // the path names Dir itself: a bare drive or root, ".", "..", a final "\"
  // Whether a listed entry answers to Leaf, and its attribute byte: the answer of every walk.
  bool Found = false;
  std::uint8_t Attr = 0;
  // The name map of Dir and the entry of it that answers to Leaf (-1: none). A walk for the
  // attributes alone may answer from one pass over the directory's records instead: Map then stays
  // nullptr and Index -1 whatever it found.
  NameMap* Map = nullptr;
  int Index = -1;
};

// Resolves path for a service of the given kind. Fails with 3 for another drive than C and for a
// part before the last that is missing or no directory; other host errors are mapped for the kind.
// A last name that nothing answers to is no failure here: Index stays -1.
DosError ResolveDosPath(std::string_view path, DosCall call, ResolvedPath* where);

// Resolves path by the same walk as ResolveDosPath, for a service that only looks at the name maps
// (the attributes of a path): the directory reached is not opened, and where->Dir stays the current
// directory (AT_FDCWD).
DosError ResolveDosPathForLookup(std::string_view path, DosCall call, ResolvedPath* where);

// ResolveDosPathForLookup for the attributes of a path only: a plain DOS name in a directory not
// read yet may be answered by one pass over its records instead of its whole map, with the answer
// the map would give. The read-only bit of what is found is asked for only where read_only says so;
// it is then known in where->Attr (and the map's entry, where there is one), else left open.
DosError ResolveDosPathForAttributes(std::string_view path, DosCall call, bool read_only, ResolvedPath* where);

// True when respelt, path with the case of its letters changed (as long, its separators where path
// has them), leads through every part to the entry that the same part of path leads to; false
// where any part of either finds nothing. May throw std::bad_alloc.
bool ResolvesAlike(std::string_view path, std::string_view respelt);

// The entry that the path reached; only when Index is not -1.
inline NameEntry& FoundEntry(const ResolvedPath& where) { return where.Map->Entries[where.Index]; }

// The host name of what the path reached, in where.Dir: the listed entry's, else the last name as
// spelt (the name it would get), else "" where the path names the directory itself.
inline std::string_view HostNameOf(const ResolvedPath& where) {
  return where.Index >= 0 ? std::string_view(FoundEntry(where).Host) : where.Leaf;
}

// True when a name can be given to a new host file as it is spelt: not empty and without NUL bytes.
bool IsSpellableName(std::string_view name);

}  // namespace kovra
