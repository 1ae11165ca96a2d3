// What the catalog passes of one run share: the entry table of WorkDir that the listing fills and the catalog lines move from state to state,
// and the counters that the update raises and the report shows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dos_attributes.h"
#include "text/short_string.h"

namespace kovra {

constexpr int MaxEntries = 4000;
// A power of two of more than twice MaxEntries, so that the index never fills beyond half.
constexpr int EntryIndexSize = 8192;

enum class EntryState : std::uint8_t { Unlisted = 0, Open = 1, NewCatalog = 2, Listed = 3 };

// One entry of WorkDir, as the directory search gave it.
struct EntryRecord {
  EntryName Name;
  std::uint8_t Attr = 0;
  EntryState State = EntryState::Unlisted;
};

struct RunCounters {
  std::int16_t LinksUp = 0;
  std::int16_t Missing = 0;
  std::int16_t Found = 0;
  std::int16_t NewDirs = 0;
  std::int16_t NewCatalogs = 0;
  std::int16_t NewFiles = 0;
};

// The counters are 16-bit; a run that meets more than 32767 of one kind reports 32767 rather than
// wrapping into a negative number that the report would not show.
inline void Raise(std::int16_t& counter) {
  if (counter < INT16_MAX) ++counter;
}

// A write, or a preview: everything is read as for a write and nothing is written. Each point that
// would write (a copy made, a copy put in place, the section appended, ZEL.DIR made) asks instead
// what that write would meet, stops where it would stop, and shows on standard output what it would
// have written.
enum class WriteMode : std::uint8_t { Write, Preview };

struct CatalogState {
  // Slots 1 to EntryCount hold the entries in listing order; slot 0 is never used.
  EntryRecord* EntryTable[MaxEntries + 1] = {};
  std::int16_t EntryCount = 0;
  // FindEntry's index of the names of slots 1 to IndexedCount: open addressing over slot numbers,
  // 0 for a free place. It catches up with the table at each lookup, whichever way it was filled.
  std::int16_t EntryIndex[EntryIndexSize] = {};
  std::int16_t IndexedCount = 0;
  // The key of each indexed slot's name, side by side, so that a lookup reads no entry record.
  struct IndexKey {
    std::uint64_t Low = 0;
    std::uint64_t High = 0;
  } IndexedKeys[MaxEntries + 1] = {};
  RunCounters Counters;
  // Whether the catalog writer writes, or only shows what it would write (catalog_writer.h); chosen
  // once by the command.
  WriteMode Writes = WriteMode::Write;
  // --dos-rules: a catalog that looks like a Linux text file, a joined one, one with a line past 255
  // characters or one saved as UTF-8 is written as the DOS program wrote it (the format's own rules:
  // the line cut at 255, an LF read as a character, all behind the first 0x1A dropped) instead of
  // being refused. For a user who has checked the file and wants that; nothing else changes.
  bool DosRules = false;
  // A preview of a walk that makes every directory's catalog before any update (-r --create -n):
  // WorkDir's subdirectories that the walk would have given an empty ZEL.DIR by now, by their
  // identity, so that a line reaches one by whatever path it writes. Each holds a catalog for the
  // " >> " marker, as it will once the walk has made it.
  struct DirIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
  };
  std::vector<DirIdentity> PendingCatalogs;
};

extern CatalogState Catalog;

// Frees the entry records and puts every field of Catalog back to its start value.
void ResetCatalog();

}  // namespace kovra
