// A catalog as a whole: its bytes read at once (the writer, catalog_writer.h, replaces them at
// once), and the judgement of new bytes: a text that brings nothing, and the lines that the
// next run would misread, refuse or rewrite over text.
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

// True where the data of bytes holds no character but blanks, TABs and line ends (attribute codes
// and what stands behind the end of the data aside): a text that would leave the catalog empty.
bool HoldsNoText(std::string_view bytes);

// A line of catalog bytes to tell the user about before they replace the catalog: its number and
// the column (TABs expanded, attribute codes not counted), both from 1, and whether it forbids the
// replace (the next run would misread or refuse the line) or is only told.
struct CatalogRemark {
  std::uint64_t Line = 0;
  int Column = 0;
  std::string What;
  bool Refused = false;
};

// The lines of bytes, the new content of a catalog whose content was was, that the user must know
// of. Among the lines new or changed against was (a line that was holds as well is never judged),
// these forbid the replace: one of more than 68 characters whose bars stand five columns apart
// elsewhere than in 64 and 69, or whose bars in 64 and 69 are gone where the line it took the place
// of had them there; and, unless Catalog.DosRules, one of more than 255 characters. Told only: the
// other catalog lines of those whose bars do not stand in columns 64 and 69, lines of more than
// 255 characters left as they were, and a remark on line 1 where the whole would be taken for
// UTF-8 text.
std::vector<CatalogRemark> JudgeNewCatalog(std::string_view was, std::string_view bytes);

}  // namespace kovra
