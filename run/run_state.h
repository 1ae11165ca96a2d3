// Everything the parts of one run share, in one place so that a test can start from a clean run:
// the directories, the chosen top catalog, the entry table and the counters.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_dirs.h"
#include "text/short_string.h"

namespace kovra {

constexpr int MaxEntries = 4000;
// A power of two of more than twice MaxEntries, so that the index never fills beyond half.
constexpr int EntryIndexSize = 8192;

enum class EntryState : std::uint8_t { Unlisted = 0, Open = 1, NewCatalog = 2, Listed = 3 };

constexpr std::uint8_t DirectoryAttr = 0x10;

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

struct RunState {
  // The directory current at the start, held rather than named: going back to it reads nothing.
  DosDirHandle SavedDir = NoDirHandle;
  // The argument, whole, as the user gave it.
  std::string WorkDir;
  EntryName TopCatalog;
  // Slots 1 to EntryCount hold the entries in listing order; slot 0 is never used.
  EntryRecord* EntryTable[MaxEntries + 1] = {};
  std::int16_t EntryCount = 0;
  // FindEntry's index of the names of slots 1 to IndexedCount: open addressing over slot numbers,
  // 0 for a free place. It catches up with the table at each lookup, so every way of filling the
  // table is covered, and a lookup compares a name or two instead of up to 4000.
  std::int16_t EntryIndex[EntryIndexSize] = {};
  std::int16_t IndexedCount = 0;
  RunCounters Counters;
};

extern RunState Run;

// Frees the entry records and puts every field of Run back to its start value.
void ResetRun();

}  // namespace kovra
