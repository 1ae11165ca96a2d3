/*
 * Turns a failure of any copy step into a stop, so callers check no result.
 */
#include "catalog/temp_copy.h"

namespace kovra {

void PutCopyInPlace(DosCopy copy) {
  StopOnError(DosReplaceByCopy(copy));
}

// Needs source opened first, for its handle and version.
void PlanCopy(const TextFile& source, std::string_view catalog_name, DosCopy* copy) {
  StopOnError(DosPlanCopy(catalog_name, source.Handle, source.Version, copy));
}

void CheckCopyInPlace(DosCopy copy) { StopOnError(DosCheckReplace(copy)); }

}  // namespace kovra
