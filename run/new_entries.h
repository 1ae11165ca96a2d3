// The new-entry section: entries no catalog line named, appended to the top catalog under a dated
// header line, directories first, then catalog files, then files.
#pragma once

#include "text/short_string.h"

namespace kovra {

// Today's date as 15 characters: day (2, right-aligned), month name, year, weekday name.
ShortString<15> DateStamp();

// Appends the header line and one line per Unlisted or NewCatalog entry to Run.TopCatalog at its
// append position. Changes no entry state and no counter.
void AppendNewEntries();

}  // namespace kovra
