/*
 * Answers questions about Linux names from the kept name map of the current directory, so that its
 * answers agree with the listing. Both lookups get the map from NameMapOf and turn a host name
 * into an index; one reports a miss as false, the other as a DOS error with the failure noted.
 */
#include "platform/host_names.h"

#include <fcntl.h>

#include <cerrno>

#include <cstring>
#include <new>

#include "platform/dos_errors.h"
#include "platform/name_map.h"
#include "platform/path_resolution.h"
#include "platform/stop_cause.h"

namespace kovra {

bool DosFindByHostName(std::string_view name, HostNameMatch how, DosFoundEntry* found) {
  try {
    NameMap* map = nullptr;
    if (name.empty() || NameMapOf(AT_FDCWD, &map) != 0 || map->Unreadable) return false;
    const int i = how == HostNameMatch::Exact ? FindHostName(*map, name) : FindByHostName(*map, name);
    // Removal only marks an entry and keeps its slot, so that the indexes of the others stay
    // valid.
    if (i < 0 || map->Entries[i].Gone) return false;
    const NameEntry& entry = map->Entries[i];
    *found = DosFoundEntry{};
    // A name that would fill the buffer is cut to one byte less than its size.
    const std::size_t len = entry.Dos.size() < sizeof found->Name ? entry.Dos.size() : sizeof found->Name - 1;
    std::memcpy(found->Name, entry.Dos.data(), len);
    found->NameLen = static_cast<std::uint8_t>(len);
    found->Attr = entry.Attr;
    return true;
  } catch (const std::bad_alloc&) {
    StopOutOfMemory();
  }
}

DosError DosNameOfHostFile(std::string_view host_name, std::string* dos_name) {
  NameMap* map = nullptr;
  if (const int error = NameMapOf(AT_FDCWD, &map))
    return FailOnCall(HostPathIn(AT_FDCWD, host_name), error, DosCall::Search);
  const int index = FindHostName(*map, host_name);
  if (index < 0 || map->Entries[index].Gone) {
    // The map lookup sets no errno, so a fitting one is supplied here.
    NoteHostFailure(DosFileNotFound, HostPathIn(AT_FDCWD, host_name), ENOENT);
    return DosFileNotFound;
  }
  const NameEntry& entry = map->Entries[index];
  if (entry.Attr & AttrDirectory) {
    NoteHostFailure(DosAccessDenied, HostPathIn(AT_FDCWD, host_name), EISDIR);
    return DosAccessDenied;
  }
  *dos_name = entry.Dos;
  return DosOk;
}

bool DosPathMeansSame(std::string_view path, std::string_view respelt) {
  try {
    return ResolvesAlike(path, respelt);
  } catch (const std::bad_alloc&) {
    StopOutOfMemory();
  }
}

}  // namespace kovra
