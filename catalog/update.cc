#include "catalog/update.h"

namespace kovra {

void UpdateCatalog(std::string_view) {}

}  // namespace kovra
