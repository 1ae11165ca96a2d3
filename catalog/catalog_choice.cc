#include "catalog/catalog_choice.h"

#include "catalog/catalog_state.h"
#include "catalog/probes.h"
#include "platform/dos_attributes.h"
#include "platform/dos_files.h"
#include "text/short_string.h"

namespace kovra {

std::string_view FindCatalogFile(std::string_view prefix, DirectoryNamed rule) {
  for (std::string_view name : CatalogNames) {
    // Joined whole and cut by PathExists, so that a long prefix is probed as its first 79 bytes.
    Str255 path = Text(prefix);
    Append(path, name);
    std::uint16_t attr = 0;
    if (!PathExists(View(path), &attr)) continue;
    if ((attr & AttrDirectory) == 0) return name;
    if (rule == DirectoryNamed::Settles) break;
  }
  return {};
}

bool HasCatalog(std::string_view dir) {
  ProbePath base = Text<79>(dir);
  Append(base, '\\');
  // A DELKAR.DIR that exists settles the answer, even as a directory: ZEL.DIR is then not asked, so
  // that the marker comes out as it always has on DOS-made catalogs.
  if (!FindCatalogFile(View(base), DirectoryNamed::Settles).empty()) return true;
  // The catalog a walk would have made answers only where its whole path is probed, uncut.
  if (Catalog.PendingCatalogs.empty() || dir.size() + 1 + SecondCatalog.size() > sizeof(ProbePath::Bytes)) return false;
  std::uint64_t device = 0, inode = 0;
  if (!DosDirIdentity(dir, &device, &inode)) return false;
  for (const CatalogState::DirIdentity& pending : Catalog.PendingCatalogs) {
    if (pending.Device == device && pending.Inode == inode) return true;
  }
  return false;
}

}  // namespace kovra
