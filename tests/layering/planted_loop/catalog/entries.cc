// Planted: no file includes itself, but entries and lookup, each a header and its source, do.
#include "catalog/entries.h"

#include "catalog/lookup.h"
