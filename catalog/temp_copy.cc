#include "catalog/temp_copy.h"

namespace kovra {

void CreateTempCopy(TextFile& target, const TextFile& source, std::string_view catalog_name, DosCopy* copy) {
  CreateCopyText(target, source, catalog_name, copy);
}

void PutCopyInPlace(DosCopy copy) {
  StopOnError(DosReplaceByCopy(copy));
}

}  // namespace kovra
