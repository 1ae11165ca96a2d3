#include "run/entry_table.h"

#include <new>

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

[[noreturn]] void StopOutOfMemory() {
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
  if (record == nullptr) StopOutOfMemory();
  Assign(record->Name, std::string_view(found.Name, found.NameLen));
  record->Attr = found.Attr;
  record->State = EntryState::Unlisted;
  Run.EntryTable[++Run.EntryCount] = record;
}

}  // namespace

void ScanDirectory() {
  Run.EntryCount = 0;
  DosSearch search;
  DosFoundEntry found;
  // Any error of the search ends the listing, the end-of-listing code and every other alike.
  for (DosError error = DosFindFirst("*.*", ListingMask, &search, &found); error == DosOk;
       error = DosFindNext(&search, &found)) {
    // Tested before the dot entries are passed over, so that it fires on any entry the search still
    // yields once the table is full.
    if (Run.EntryCount == MaxEntries) StopTooManyEntries();
    std::string_view name(found.Name, found.NameLen);
    if (name == "." || name == "..") continue;
    StoreEntry(found);
  }
}

bool FindEntry(std::string_view name, std::int16_t* index) {
  Str255 wanted = UpcaseString(name.substr(0, 12));
  // Listing names carry no trailing dot, so a catalog line may write README. for README.
  if (wanted.Len > 0 && wanted.Bytes[wanted.Len - 1] == '.') --wanted.Len;
  for (std::int16_t slot = 1; slot <= Run.EntryCount; ++slot) {
    if (View(Run.EntryTable[slot]->Name) == View(wanted)) {
      *index = slot;
      return true;
    }
  }
  *index = Run.EntryCount;
  return false;
}

}  // namespace kovra
