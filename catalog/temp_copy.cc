#include "catalog/temp_copy.h"

namespace kovra {

void CreateTempCopy(TextFile& target, const TextFile& source, std::string_view catalog_name, DosCopy* copy) {
  CreateCopyText(target, source, catalog_name, copy);
}

void PutCopyInPlace(DosCopy copy) {
  if (DosError error = DosReplaceByCopy(copy)) StopOnFileError(error);
}

void DropTempCopy(TextFile& target, DosCopy copy) {
  DosHandle handle = target.Handle;
  target.Handle = NoHandle;
  target.Mode = TextMode::Closed;
  target.Position = 0;
  if (DosError error = DosClose(handle)) StopOnFileError(error);
  if (DosError error = DosDropCopy(copy)) StopOnFileError(error);
}

}  // namespace kovra
