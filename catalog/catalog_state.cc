#include "catalog/catalog_state.h"

// The catalog passes share their state in one place so that a test can start from a clean run.

namespace kovra {

CatalogState Catalog;

void ResetCatalog() {
  // Every slot, not only those up to EntryCount, so that no record outlives the run whatever
  // filled the table.
  for (EntryRecord* record : Catalog.EntryTable) delete record;
  // Assigning a fresh value covers every field, also one added later.
  Catalog = CatalogState{};
}

}  // namespace kovra
