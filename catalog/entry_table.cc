#include "catalog/entry_table.h"

#include <cstdint>
#include <string_view>

#include "text/names.h"

// FindEntry's index catches up with the table at each lookup, so every way of filling the table is
// covered, and a lookup compares a name or two instead of up to 4000.

namespace kovra {

namespace {

void ClearEntryIndex() {
  for (std::int16_t& place : Catalog.EntryIndex) place = 0;
  Catalog.IndexedCount = 0;
}

// Where a name's search in the index starts (FNV-1a over its bytes).
int IndexPlace(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return static_cast<int>(hash & (EntryIndexSize - 1));
}

// Brings the index up to the table. A name already indexed keeps its earlier slot, so a lookup
// still gives the first slot that bears it, as a scan from slot 1 would.
void IndexNewSlots() {
  if (Catalog.IndexedCount > Catalog.EntryCount) {
    // The table was emptied without ResetCatalog or a new listing: index it afresh.
    ClearEntryIndex();
  }
  while (Catalog.IndexedCount < Catalog.EntryCount) {
    const std::int16_t slot = ++Catalog.IndexedCount;
    const std::string_view name = View(Catalog.EntryTable[slot]->Name);
    int place = IndexPlace(name);
    while (Catalog.EntryIndex[place] != 0 && View(Catalog.EntryTable[Catalog.EntryIndex[place]]->Name) != name) {
      place = (place + 1) & (EntryIndexSize - 1);
    }
    if (Catalog.EntryIndex[place] == 0) Catalog.EntryIndex[place] = slot;
  }
}

}  // namespace

void EmptyEntryTable() {
  Catalog.EntryCount = 0;
  ClearEntryIndex();
}

bool FindEntry(std::string_view name, std::int16_t* index) {
  EntryName wanted = UpcaseName(name);
  // Listing names carry no trailing dot, so a catalog line may write README. for README.
  if (wanted.Len > 0 && wanted.Bytes[wanted.Len - 1] == '.') --wanted.Len;
  IndexNewSlots();
  for (int place = IndexPlace(View(wanted));; place = (place + 1) & (EntryIndexSize - 1)) {
    const std::int16_t slot = Catalog.EntryIndex[place];
    if (slot == 0) break;
    if (View(Catalog.EntryTable[slot]->Name) == View(wanted)) {
      *index = slot;
      return true;
    }
  }
  *index = Catalog.EntryCount;
  return false;
}

}  // namespace kovra
