/*
 * The replace result goes straight to StopOnError, so callers get no status.
 */
#include "catalog/temp_copy.h"

namespace kovra {

void PutCopyInPlace(DosCopy copy) {
  StopOnError(DosReplaceByCopy(copy));
}

}  // namespace kovra
