// The run's side of the new-entry section: the date its header line bears, and the append of the
// section to the run's top catalog (catalog/new_entry_section.h writes it).
#pragma once

#include "platform/dos_process.h"
#include "text/short_string.h"

namespace kovra {

// Today's date as 15 characters: day (2, right-aligned), month name, year, weekday name.
ShortString<15> DateStamp();

// The same 15 characters for the given date.
ShortString<15> DateStampOf(const DosDate& date);

// Appends the section of today's date to Run.TopCatalog (AppendNewEntrySection). Changes no entry
// state and no counter; stops the run on a failing file operation.
void AppendNewEntries();

}  // namespace kovra
