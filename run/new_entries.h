// The new-entry section: entries no catalog line named, appended to the top catalog under a dated
// header line, directories first, then catalog files, then files.
#pragma once

#include "platform/dos_process.h"
#include "text/short_string.h"

namespace kovra {

// Today's date as 15 characters: day (2, right-aligned), month name, year, weekday name.
ShortString<15> DateStamp();

// The same 15 characters for the given date.
ShortString<15> DateStampOf(const DosDate& date);

// Appends the header line and one line per Unlisted or NewCatalog entry to Run.TopCatalog at its
// append position, through a temporary copy that takes the catalog's place in one step: the catalog
// holds the whole section or none of it, and every byte in front of the append position stays. Where
// the directory may not be written but the catalog may, in one write into the catalog itself, cut
// back where it fails: there a kill in the middle of that write can leave part of the section.
// Changes no entry state and no counter; stops the run on a failing file operation.
void AppendNewEntries();

}  // namespace kovra
