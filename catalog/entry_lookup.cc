#include "catalog/entry_lookup.h"

#include "catalog/catalog_state.h"
#include "catalog/entry_table.h"
#include "platform/host_names.h"
#include "text/short_string.h"

// A name of more than 12 bytes that is a Linux name byte for byte is looked up before the DOS
// names, so that archive.tar.gz is not taken for archive.tar.

namespace kovra {

namespace {

// The slot of the entry whose Linux name answers to name as how says. An entry made since the
// listing (it has no slot) is no entry of the table.
bool FindByLinuxName(std::string_view name, HostNameMatch how, std::int16_t* index) {
  DosFoundEntry found;
  return DosFindByHostName(name, how, &found) && FindEntry(std::string_view(found.Name, found.NameLen), index);
}

}  // namespace

EntryMatch LookUpEntry(std::string_view name, std::int16_t* index) {
  // A name of at most 12 bytes that misses every DOS name is asked of the Linux names only then,
  // so that a directory whose lines all find their DOS names costs no more than before.
  if (name.size() > sizeof(EntryName::Bytes) && FindByLinuxName(name, HostNameMatch::Exact, index)) {
    return EntryMatch::LinuxName;
  }
  if (FindEntry(name, index)) return EntryMatch::DosName;
  if (FindByLinuxName(name, HostNameMatch::AnySpelling, index)) return EntryMatch::LinuxName;
  *index = Catalog.EntryCount;
  return EntryMatch::None;
}

bool SpellingKeepsMeaning(std::string_view path, std::string_view respelt, std::int16_t slot) {
  // A path means what its first 79 bytes lead to, the part that is probed.
  if (slot == 0) {
    constexpr std::size_t probed = sizeof(ProbePath::Bytes);
    return DosPathMeansSame(path.substr(0, probed), respelt.substr(0, probed));
  }
  std::int16_t again = 0;
  return LookUpEntry(respelt, &again) != EntryMatch::None && again == slot;
}

}  // namespace kovra
