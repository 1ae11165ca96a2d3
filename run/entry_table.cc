#include "run/entry_table.h"

#include <cstdint>
#include <new>
#include <string_view>

#include "platform/dos_dirs.h"
#include "platform/dos_process.h"
#include "platform/fault_plan.h"
#include "run/decimal.h"
#include "run/messages.h"
#include "text/names.h"

namespace kovra {

namespace {

// Read-only, hidden, system, directory and archive: everything but the volume label.
constexpr std::uint8_t ListingMask = 0x37;

// The listing's own stop on memory: the memory line with the entries read so far, and status 2.
[[noreturn]] void StopListingOutOfMemory() {
  Str255 line = Text(MsgNoMemory);
  Append(line, View(Decimal(Run.EntryCount)));
  Append(line, ' ');
  Append(line, MsgFiles);
  DosWriteLine(View(line));
  DosExit(2);
}

[[noreturn]] void StopTooManyEntries() {
  Str255 line = Text(MsgMoreThan);
  Append(line, View(Decimal(MaxEntries)));
  Append(line, MsgTooManyFiles);
  DosWriteLine(View(line));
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
  Run.EntryTable[++Run.EntryCount] = record;
}

void ClearEntryIndex() {
  for (std::int16_t& place : Run.EntryIndex) place = 0;
  Run.IndexedCount = 0;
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
  if (Run.IndexedCount > Run.EntryCount) {
    // The table was emptied without ResetRun or a new listing: index it afresh.
    ClearEntryIndex();
  }
  while (Run.IndexedCount < Run.EntryCount) {
    const std::int16_t slot = ++Run.IndexedCount;
    const std::string_view name = View(Run.EntryTable[slot]->Name);
    int place = IndexPlace(name);
    while (Run.EntryIndex[place] != 0 && View(Run.EntryTable[Run.EntryIndex[place]]->Name) != name) {
      place = (place + 1) & (EntryIndexSize - 1);
    }
    if (Run.EntryIndex[place] == 0) Run.EntryIndex[place] = slot;
  }
}

}  // namespace

void ScanDirectory() {
  Run.EntryCount = 0;
  ClearEntryIndex();
  DosSearch search;
  DosFoundEntry found;
  DosError error = DosFindFirst("*.*", ListingMask, &search, &found);
  for (; error == DosOk; error = DosFindNext(&search, &found)) {
    // Tested before the dot entries are passed over, so that it fires on any entry the search still
    // yields once the table is full.
    if (Run.EntryCount == MaxEntries) StopTooManyEntries();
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
}

bool FindEntry(std::string_view name, std::int16_t* index) {
  Str255 wanted = UpcaseString(name.substr(0, 12));
  // Listing names carry no trailing dot, so a catalog line may write README. for README.
  if (wanted.Len > 0 && wanted.Bytes[wanted.Len - 1] == '.') --wanted.Len;
  IndexNewSlots();
  for (int place = IndexPlace(View(wanted));; place = (place + 1) & (EntryIndexSize - 1)) {
    const std::int16_t slot = Run.EntryIndex[place];
    if (slot == 0) break;
    if (View(Run.EntryTable[slot]->Name) == View(wanted)) {
      *index = slot;
      return true;
    }
  }
  *index = Run.EntryCount;
  return false;
}

}  // namespace kovra
