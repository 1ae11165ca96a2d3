// The refusals of a write whose catalog is shaped so that the format's reading of it would be kept
// for good where the user meant otherwise: a Linux text file, whose lines the reader runs together,
// and a joined catalog, whose second half stands behind an end-of-file mark.
#pragma once

#include <string>
#include <string_view>

#include "text/text_file.h"

namespace kovra {

// Called where catalog_name, which source (its shape watched) has read to the end of its data, is
// about to be written, before anything of it is: a Linux-shaped or joined catalog stops the run
// with error 13, the copy removed, and its stderr line says which line and what to do. With
// --dos-rules the write goes on as the format's rules make it.
void RefuseUnwritableShape(TextFile& source, std::string_view catalog_name);

// The command that ends each line of catalog_name's file with CR where an LF alone ends it, as its
// refusals print it.
std::string LfConversionCommand(std::string_view catalog_name);

}  // namespace kovra
