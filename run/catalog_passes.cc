#include "run/catalog_passes.h"

#include "catalog/entry_table.h"
#include "catalog/format.h"
#include "catalog/update.h"
#include "platform/stop_cause.h"
#include "run/run_state.h"

namespace kovra {

namespace {

bool IsLeftoverCatalog(const EntryRecord& entry) {
  return entry.State == EntryState::Unlisted && !(entry.Attr & AttrDirectory) && NamesCatalogFile(View(entry.Name));
}

}  // namespace

void RunCatalogPasses() {
  // The top catalog stays Open to the end of the run, so that a line of any catalog file naming it
  // is a link up. It was opened or created before the listing and so is in the table; should the
  // listing still lack it, no other entry is taken for it, and its update reports what is wrong.
  std::int16_t top = 0;
  if (FindEntry(View(Run.TopCatalog), &top)) Catalog.EntryTable[top]->State = EntryState::Open;
  // A new empty catalog has no line to update.
  if (!Run.NewTopCatalog) UpdateCatalog(View(Run.TopCatalog));
  NoteStage(Run.WorkDir);

  // An update may move entries of later slots out of Unlisted; each slot is judged by the state it
  // has when the pass reaches it.
  for (std::int16_t slot = 1; slot <= Catalog.EntryCount; ++slot) {
    EntryRecord& entry = *Catalog.EntryTable[slot];
    if (!IsLeftoverCatalog(entry)) continue;
    entry.State = EntryState::Open;
    UpdateCatalog(View(entry.Name));
    NoteStage(Run.WorkDir);
    entry.State = EntryState::NewCatalog;
  }
}

}  // namespace kovra
