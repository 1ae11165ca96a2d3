#include "catalog/entry_table.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/names.h"

// FindEntry's index catches up with the table at each lookup, so every way of filling the table is
// covered, and a lookup compares a name or two instead of up to 4000. A name is hashed and compared
// as two words: every catalog line that names an entry is looked up once or twice, so the lookup
// costs a few dozen instructions, not a loop over its bytes.

namespace kovra {

namespace {

// A name as the index compares it: its 12 bytes in two words, zero past its length, the length in
// the top byte.
struct NameKey {
  std::uint64_t Low = 0;
  std::uint64_t High = 0;
  bool operator==(const NameKey&) const = default;
};

NameKey KeyOf(const EntryName& name) {
  static_assert(sizeof name.Bytes == 12);
  NameKey key;
  std::uint32_t high = 0;
  std::memcpy(&key.Low, name.Bytes, 8);
  std::memcpy(&high, name.Bytes + 8, 4);
  const unsigned len = name.Len < 12 ? name.Len : 12;
  // The bytes past the length are whatever the record held before: masked off.
  if (len < 8) {
    key.Low &= len == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * len);
    high = 0;
  } else if (len < 12) {
    high &= len == 8 ? 0 : ~std::uint32_t{0} >> (32 - 8 * (len - 8));
  }
  key.High = high | std::uint64_t{len} << 56;
  return key;
}

NameKey KeyAt(std::int16_t slot) {
  const CatalogState::IndexKey& key = Catalog.IndexedKeys[slot];
  return NameKey{key.Low, key.High};
}

void ClearEntryIndex() {
  for (std::int16_t& place : Catalog.EntryIndex) place = 0;
  Catalog.IndexedCount = 0;
}

// Where a name's search in the index starts.
int IndexPlace(const NameKey& key) {
  const std::uint64_t hash = key.Low * 0x9E3779B97F4A7C15ull ^ key.High * 0xC2B2AE3D27D4EB4Full;
  return static_cast<int>((hash ^ hash >> 29) >> 32) & (EntryIndexSize - 1);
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
    const NameKey key = KeyOf(Catalog.EntryTable[slot]->Name);
    Catalog.IndexedKeys[slot] = {key.Low, key.High};
    int place = IndexPlace(key);
    while (Catalog.EntryIndex[place] != 0 && !(KeyAt(Catalog.EntryIndex[place]) == key)) {
      place = (place + 1) & (EntryIndexSize - 1);
    }
    if (Catalog.EntryIndex[place] == 0) Catalog.EntryIndex[place] = slot;
  }
}

// The key FindEntry looks name up by.
NameKey LookUpKey(std::string_view name) {
  const NameWords upper = UpcaseName(name);
  std::uint64_t low = upper.Low, high = upper.High;
  // Listing names carry no trailing dot, so a catalog line may write README. for README.
  const unsigned len = static_cast<unsigned>(high >> 56);
  if (len > 0) {
    const unsigned shift = 8 * ((len - 1) % 8);
    const std::uint64_t last = std::uint64_t{0xFF} << shift;
    if (len <= 8 && (low & last) == std::uint64_t{'.'} << shift) {
      low &= ~last;
      high -= std::uint64_t{1} << 56;
    } else if (len > 8 && (high & last) == std::uint64_t{'.'} << shift) {
      high = (high & ~last) - (std::uint64_t{1} << 56);
    }
  }
  return NameKey{low, high};
}

}  // namespace

bool LookedUpAlike(std::string_view a, std::string_view b) { return LookUpKey(a) == LookUpKey(b); }

void EmptyEntryTable() {
  Catalog.EntryCount = 0;
  ClearEntryIndex();
}

bool FindEntry(std::string_view name, std::int16_t* index) {
  const NameKey key = LookUpKey(name);
  if (Catalog.IndexedCount != Catalog.EntryCount) IndexNewSlots();
  for (int place = IndexPlace(key);; place = (place + 1) & (EntryIndexSize - 1)) {
    const std::int16_t slot = Catalog.EntryIndex[place];
    if (slot == 0) break;
    if (KeyAt(slot) == key) {
      *index = slot;
      return true;
    }
  }
  *index = Catalog.EntryCount;
  return false;
}

}  // namespace kovra
