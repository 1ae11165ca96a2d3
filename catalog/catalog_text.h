// A catalog as a whole: its bytes read at once, replaced at once by new bytes the way a rewrite
// replaces it, and the lines of new bytes that the next run would refuse or rewrite over text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/temp_copies.h"

namespace kovra {

// Reads every byte of the catalog name of the current directory, and the version its handle showed
// as the reading began. Stops the run where it cannot be read.
void ReadCatalogBytes(std::string_view name, std::string* bytes, DosFileVersion* version);

// Replaces the catalog name by bytes through a temporary copy, as a rewrite does: owner, mode and
// the rest kept, the replace one step, and refused (32) where the catalog is no longer the version
// read, so that another program's save is kept. Nothing is changed on any failure, and no copy is
// left; the failure is noted for the stop that tells it.
DosError ReplaceCatalogBytes(std::string_view name, const DosFileVersion& read, std::string_view bytes);

// A line of catalog bytes to tell the user about before they replace the catalog: its number and
// the column (TABs expanded, attribute codes not counted), both from 1.
struct CatalogRemark {
  std::uint64_t Line = 0;
  int Column = 0;
  std::string What;
};

// The lines of bytes that the next run would refuse (longer than 255 characters), and the catalog
// lines, new or changed against was, whose bars do not stand in columns 64 and 69; and a remark on
// line 1 where the whole would be taken for UTF-8 text.
std::vector<CatalogRemark> RemarksOnCatalog(std::string_view was, std::string_view bytes);

}  // namespace kovra
