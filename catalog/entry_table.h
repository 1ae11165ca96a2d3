// The lookup of the names that catalog lines give in the entry table (Catalog.EntryTable), which the
// run's listing fills in listing order.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/catalog_state.h"

namespace kovra {

// Empties the table for a listing: no slot in use and nothing indexed. The records a filled table
// held stay allocated, as every record does to the end of the run.
void EmptyEntryTable();

// Looks name up (its first 12 bytes, upper-cased, one trailing dot taken off) and returns true with
// *index the first matching slot; false with *index = Catalog.EntryCount when no entry has that name.
bool FindEntry(std::string_view name, std::int16_t* index);

// True when FindEntry takes a and b for the same name, whatever the table holds.
bool LookedUpAlike(std::string_view a, std::string_view b);

}  // namespace kovra
