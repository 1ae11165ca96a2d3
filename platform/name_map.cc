#include "platform/name_map.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include "platform/dos_dirs.h"
#include "platform/dos_names.h"
#include "platform/host_calls.h"

namespace kovra {

namespace {

using DirKey = std::pair<dev_t, ino_t>;

std::map<DirKey, std::unique_ptr<NameMap>>& Maps() {
  static std::map<DirKey, std::unique_ptr<NameMap>> maps;
  return maps;
}

int BuildCount = 0;

// A generated name that no entry of the map bears yet; the salt moves it away from a clash the same
// way every time.
std::string FreeGeneratedName(const NameMap& map, std::string_view host_name) {
  for (int salt = 0;; ++salt) {
    std::string name = GeneratedDosName(host_name, salt);
    if (map.ByDos.find(name) == map.ByDos.end()) return name;
  }
}

void IndexEntry(NameMap& map, int i) {
  const NameEntry& entry = map.Entries[i];
  map.ByHost[entry.Host] = i;
  map.ByDos[entry.Dos] = i;
  map.ByFold[UpperAscii(entry.Host)].push_back(i);
}

// Plain names first, twins settled by preference; then the generated names in the order of their
// host names, so that the outcome of a clash depends on the names alone, never on readdir order.
void AssignDosNames(NameMap& map) {
  std::unordered_map<std::string, int> plain;
  std::vector<int> generated;
  for (int i = 0; i < static_cast<int>(map.Entries.size()); ++i) {
    const std::string& host = map.Entries[i].Host;
    if (!KeepsPlainName(host)) {
      generated.push_back(i);
      continue;
    }
    auto [holder, fresh] = plain.emplace(UpperAscii(host), i);
    if (fresh) continue;
    int loser = i;
    if (PreferredTwin(host, map.Entries[holder->second].Host)) std::swap(loser, holder->second);
    generated.push_back(loser);
  }
  for (const auto& [dos, i] : plain) {
    map.Entries[i].Dos = dos;
    map.ByDos[dos] = i;
  }
  std::sort(generated.begin(), generated.end(), [&map](int a, int b) {
    return map.Entries[a].Host < map.Entries[b].Host;
  });
  for (int i : generated) {
    NameEntry& entry = map.Entries[i];
    entry.Dos = FreeGeneratedName(map, entry.Host);
    map.ByDos[entry.Dos] = i;
  }
  for (int i = 0; i < static_cast<int>(map.Entries.size()); ++i) IndexEntry(map, i);
}

int ReadEntries(int dir_fd, NameMap& map) {
  const int read_fd = RetryEintr([&] { return openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (read_fd < 0) return errno;
  DIR* dir = fdopendir(read_fd);
  if (dir == nullptr) {
    const int error = errno;
    close(read_fd);
    return error;
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* found = readdir(dir);
    if (found == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    // Links count as what they point to; what cannot be reached or is neither file nor directory
    // is hidden, so that no service ever opens a FIFO or a device by its name.
    struct stat st;
    if (fstatat(dirfd(dir), found->d_name, &st, 0) != 0 || !IsListedKind(st)) {
      map.UnlistedFold.insert(UpperAscii(name));
      continue;
    }
    map.Entries.push_back({std::string(name), "", AttrOf(name, st), false});
  }
  closedir(dir);
  return error;
}

}  // namespace

bool IsListedKind(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

std::uint8_t AttrOf(std::string_view host_name, const struct stat& st) {
  std::uint8_t attr = S_ISDIR(st.st_mode) ? AttrDirectory : AttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attr |= AttrReadOnly;
  if (!host_name.empty() && host_name[0] == '.') attr |= AttrHidden;
  return attr;
}

int NameMapOf(int dir_fd, NameMap** map) {
  struct stat st;
  const int got = dir_fd == AT_FDCWD ? stat(".", &st) : fstat(dir_fd, &st);
  if (got != 0) return errno;
  const DirKey key{st.st_dev, st.st_ino};
  auto held = Maps().find(key);
  if (held != Maps().end()) {
    *map = held->second.get();
    return 0;
  }
  auto fresh = std::make_unique<NameMap>();
  fresh->Dev = st.st_dev;
  fresh->Ino = st.st_ino;
  struct stat root;
  fresh->IsRoot = stat("/", &root) == 0 && root.st_dev == st.st_dev && root.st_ino == st.st_ino;
  if (int error = ReadEntries(dir_fd, *fresh)) return error;
  AssignDosNames(*fresh);
  ++BuildCount;
  *map = fresh.get();
  Maps().emplace(key, std::move(fresh));
  return 0;
}

int FindListed(const NameMap& map, std::string_view component) {
  if (auto exact = map.ByHost.find(std::string(component)); exact != map.ByHost.end()) return exact->second;
  if (auto dos = map.ByDos.find(DosNameKey(component)); dos != map.ByDos.end()) return dos->second;
  auto folded = map.ByFold.find(UpperAscii(component));
  if (folded == map.ByFold.end()) return -1;
  int best = folded->second.front();
  for (int i : folded->second) {
    if (PreferredTwin(map.Entries[i].Host, map.Entries[best].Host)) best = i;
  }
  return best;
}

bool HiddenNameTaken(const NameMap& map, std::string_view component) {
  return map.UnlistedFold.count(UpperAscii(SpeltHostName(component))) != 0;
}

int AddNameEntry(NameMap& map, std::string_view host_name, std::uint8_t attr) {
  NameEntry entry{std::string(host_name), UpperAscii(host_name), attr, false};
  if (!KeepsPlainName(host_name) || map.ByDos.count(entry.Dos) != 0) entry.Dos = FreeGeneratedName(map, host_name);
  map.Entries.push_back(std::move(entry));
  const int i = static_cast<int>(map.Entries.size()) - 1;
  IndexEntry(map, i);
  return i;
}

void RemoveNameEntry(NameMap& map, int index) {
  NameEntry& entry = map.Entries[index];
  if (entry.Gone) return;
  entry.Gone = true;
  map.ByHost.erase(entry.Host);
  map.ByDos.erase(entry.Dos);
  auto folded = map.ByFold.find(UpperAscii(entry.Host));
  if (folded == map.ByFold.end()) return;
  std::erase(folded->second, index);
  if (folded->second.empty()) map.ByFold.erase(folded);
}

bool IsLiveNameMap(const void* map) {
  for (const auto& [key, held] : Maps()) {
    if (held.get() == map) return true;
  }
  return false;
}

int NameMapBuildCount() { return BuildCount; }

void ForgetNameMaps() { Maps().clear(); }

}  // namespace kovra
