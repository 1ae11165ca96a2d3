#include "run/scan_directory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "catalog/catalog_state.h"
#include "catalog/entry_table.h"
#include "platform/dos_text.h"
#include "platform/console.h"
#include "platform/dos_dirs.h"
#include "platform/dos_errors.h"
#include "platform/dos_process.h"
#include "platform/fault_plan.h"
#include "run/decimal.h"
#include "run/messages.h"
#include "run/run_state.h"

namespace kovra {

namespace {

// Everything but the volume label. The read-only bit is left out: the run needs only which entries
// are directories, and a listing that reports the bit asks the host about every entry for it.
constexpr std::uint8_t ListingMask = AttrHidden | AttrSystem | AttrDirectory | AttrArchive;

// The listing's own stop on memory: the memory line with the entries read so far, and status 2.
[[noreturn]] void StopListingOutOfMemory() {
  Str255 line = Text(MsgNoMemory);
  Append(line, View(Decimal(Catalog.EntryCount)));
  Append(line, ' ');
  Append(line, MsgFiles);
  DosWriteLine(View(line));
  DosWriteErrorFormat("kovra: ", DosText("%s: out of memory after %s entries"), {Run.WorkDir, View(Decimal(Catalog.EntryCount))});
  DosExit(2);
}

[[noreturn]] void StopTooManyEntries() {
  Str255 line = Text(MsgMoreThan);
  Append(line, View(Decimal(MaxEntries)));
  Append(line, MsgTooManyFiles);
  DosWriteLine(View(line));
  DosWriteErrorFormat("kovra: ", DosText("%s: more than %s entries"), {Run.WorkDir, View(Decimal(MaxEntries))});
  DosExit(2);
}

EntryRecord* NewEntryRecord() {
  if (AllocationRefused(AllocKind::EntryRecord)) return nullptr;
  return new (std::nothrow) EntryRecord;
}

void StoreEntry(const DosFoundEntry& found) {
  EntryRecord* record = NewEntryRecord();
  // The message counts the entries stored before this one, so the count moves only once the
  // record is there.
  if (record == nullptr) StopListingOutOfMemory();
  Assign(record->Name, std::string_view(found.Name, found.NameLen));
  record->Attr = found.Attr;
  record->State = EntryState::Unlisted;
  Catalog.EntryTable[++Catalog.EntryCount] = record;
}

}  // namespace

void ScanDirectory() {
  EmptyEntryTable();
  DosSearch search;
  DosFoundEntry found;
  DosError error = DosFindFirst("*.*", ListingMask, &search, &found);
  for (; error == DosOk; error = DosFindNext(&search, &found)) {
    // Tested before the dot entries are passed over, so that it fires on any entry the search still
    // yields once the table is full.
    if (Catalog.EntryCount == MaxEntries) StopTooManyEntries();
    std::string_view name(found.Name, found.NameLen);
    if (name == "." || name == "..") continue;
    StoreEntry(found);
  }
  // Only "no more entries" ends the listing. A listing cut short by a failing disk would make every
  // entry behind the cut look gone: its lines would be marked missing and it would drop out of the
  // section, so the run stops instead, before any catalog is read. Without memory for the listing
  // the run ends as when the entry records run out.
  if (error == DosNoMemory) StopListingOutOfMemory();
  if (error != DosNoMoreFiles && error != DosFileNotFound) StopOnFileError(error);
  // The ZEL.DIR that a preview has not made is an entry of the directory all the same, as it would
  // be after a run had made it.
  if (Run.NewTopCatalog) {
    if (Catalog.EntryCount == MaxEntries) StopTooManyEntries();
    DosFoundEntry made;
    made.NameLen = static_cast<std::uint8_t>(Run.TopCatalog.Len);
    std::memcpy(made.Name, Run.TopCatalog.Bytes, Run.TopCatalog.Len);
    made.Attr = AttrArchive;
    StoreEntry(made);
  }
}

}  // namespace kovra
