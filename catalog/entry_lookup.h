// The lookup of a catalog line's plain name: the DOS names of the entry table, and the Linux names
// behind them, so that a line may name a Linux file by its real name.
#pragma once

#include <cstdint>
#include <string_view>

namespace kovra {

enum class EntryMatch : std::uint8_t { None, DosName, LinuxName };

// Looks name up and gives the slot of the entry it means in *index (Catalog.EntryCount when none):
// a name of more than 12 bytes that is a Linux name byte for byte means that entry; then the DOS names (FindEntry); then, where no DOS
// name matches, the Linux names as every service matches them: exactly, read as code page 866, else
// in any ASCII case. Says which kind of name matched.
EntryMatch LookUpEntry(std::string_view name, std::int16_t* index);

// True when respelt, a catalog line's name in another case, still means the entry of slot by
// LookUpEntry; with slot 0, when respelt, a path reference in another case, leads through every
// part of its first 79 bytes (what a probe looks at) to the same files as path does.
bool SpellingKeepsMeaning(std::string_view path, std::string_view respelt, std::int16_t slot);

}  // namespace kovra
