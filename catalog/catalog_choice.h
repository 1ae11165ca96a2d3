// Which file of a directory is its catalog: the first of its catalog names, in their one order, that
// answers as a file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "catalog/format.h"

namespace kovra {

// The names a directory's catalog file may have, in the order they are tried.
inline constexpr std::array<std::string_view, 2> CatalogNames = {PrimaryCatalog, SecondCatalog};

// What a directory under a catalog name means to the choice: for the marker of a directory entry it
// settles the answer (no catalog); for a command on one directory's catalog it is passed over.
enum class DirectoryNamed : std::uint8_t { Settles, PassedOver };

// The catalog file of the directory that prefix leads to: "" for the current directory, else a DOS
// path that ends in "\". Each name is asked for its attributes (PathExists, which stops the run where
// too little memory or too few handles leave the answer unknown); a name that answers and is no
// directory is the catalog. Gives its name, one of CatalogNames, or "" where there is none.
std::string_view FindCatalogFile(std::string_view prefix, DirectoryNamed rule);

// True when dir\DELKAR.DIR, else dir\ZEL.DIR, exists and is not a directory: the marker " >> " of a
// directory entry. In a preview of a walk that makes the tree's catalogs first, also true for a
// subdirectory that the walk would have given one (Catalog.PendingCatalogs).
bool HasCatalog(std::string_view dir);

}  // namespace kovra
