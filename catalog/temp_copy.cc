#include "catalog/temp_copy.h"

namespace kovra {

void CreateTempCopy(TextFile&, std::string_view, Str255*) {}
void PutCopyInPlace(std::string_view, std::string_view) {}
void DropTempCopy(std::string_view) {}

}  // namespace kovra
