#include "catalog/temp_copy.h"

namespace kovra {

void CreateTempCopy(TextFile& target, const TextFile& source, std::string_view catalog_name, DosCopy* copy) {
  CreateCopyText(target, source, catalog_name, copy);
}

void PutCopyInPlace(DosCopy copy) {
  StopOnError(DosReplaceByCopy(copy));
}

void DropTempCopy(TextFile& target, DosCopy copy) {
  DosHandle handle = target.Handle;
  target.Handle = NoHandle;
  target.Mode = TextMode::Closed;
  target.Position = 0;
  StopOnError(DosClose(handle));
  StopOnError(DosDropCopy(copy));
}

}  // namespace kovra
