// The new-entry section: entries no catalog line named, appended to the top catalog under a dated
// header line, directories first, then catalog files, then files.
#pragma once

#include <string_view>

namespace kovra {

// Appends the header line, bearing stamp (the date, 15 characters), and one line per Unlisted or
// NewCatalog entry to the catalog top of the current directory at its append position; top_is_new
// where it is the empty catalog a preview would have made. The append goes through a temporary copy
// that takes the catalog's place in one step: the catalog holds the whole section or none of it, and
// every byte in front of the append position stays. Where the directory may not be written but the
// catalog may, in one write into the catalog itself, cut back where it fails: there a kill in the
// middle of that write can leave part of the section. Changes no entry state and no counter; stops
// the run on a failing file operation.
void AppendNewEntrySection(std::string_view top, bool top_is_new, std::string_view stamp);

}  // namespace kovra
