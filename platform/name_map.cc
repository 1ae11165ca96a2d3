#include "platform/name_map.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/cp866.h"
#include "platform/dir_records.h"
#include "platform/dos_names.h"
#include "platform/host_calls.h"
#include "platform/platform_state.h"

// Each directory is read once (one pass over its records, a status query only where a record does
// not tell the kind) and its map kept for the run; the program's own creates, deletes and renames
// patch it, so lookups never read the directory again, and the listing and the services agree on
// which host file a DOS name means.

namespace kovra {

namespace {

bool EndsInCatalogExtension(std::string_view name) {
  return name.size() >= 4 && UpperAscii(name.substr(name.size() - 4)) == ".DIR";
}

// Every file whose DOS name ends in ".DIR" is a catalog and is rewritten as one, so only a host name
// that itself ends in ".dir" may have such a name: a generated ".DIR" (from "notes.directory", say)
// ends in "~" instead.
void KeepOffCatalogExtension(std::string& dos_name, std::string_view host_name) {
  if (EndsInCatalogExtension(dos_name) && !EndsInCatalogExtension(host_name)) dos_name.back() = '~';
}

// The generated name of a host name for a salt, as the map gives it.
std::string GeneratedNameFor(std::string_view host_name, int salt) {
  std::string name = GeneratedDosName(host_name, salt);
  KeepOffCatalogExtension(name, host_name);
  return name;
}

// A generated name that no entry of the map bears yet; the salt moves it away from a clash the same
// way every time.
std::string FreeGeneratedName(const NameMap& map, std::string_view host_name) {
  for (int salt = 0;; ++salt) {
    std::string name = GeneratedNameFor(host_name, salt);
    if (map.ByDos.find(name) == map.ByDos.end()) return name;
  }
}

void IndexEntry(NameMap& map, int i) {
  const NameEntry& entry = map.Entries[i];
  map.ByDos[entry.Dos] = i;
  map.ByFold[UpperAscii(entry.Host)].push_back(i);
}

// The birth time of an entry of the directory behind dir_fd, where its file system keeps one.
bool BirthTimeOf(int dir_fd, const std::string& host, struct statx_timestamp* birth) {
  struct statx status;
  if (StatusXAt(dir_fd, host.c_str(), 0, STATX_BTIME, &status) != 0) return false;
  if ((status.stx_mask & STATX_BTIME) == 0) return false;
  *birth = status.stx_btime;
  return true;
}

// Puts the entries that want one generated name in the order in which they may have it. The name
// goes to the oldest, so that a newcomer never takes over the name that catalog lines already use
// for an older file; only where an entry's birth time is unknown, or two are equal, does the order
// of the host names (which the entries come in) decide. Only clashing entries are asked for theirs.
void OrderClashingEntries(const NameMap& map, int dir_fd, std::vector<int>::iterator first,
                          std::vector<int>::iterator last) {
  struct Born {
    int Index;
    struct statx_timestamp Birth;
  };
  std::vector<Born> born;
  for (auto it = first; it != last; ++it) {
    Born b{*it, {}};
    if (!BirthTimeOf(dir_fd, map.Entries[*it].Host, &b.Birth)) return;
    born.push_back(b);
  }
  std::stable_sort(born.begin(), born.end(), [](const Born& a, const Born& b) {
    if (a.Birth.tv_sec != b.Birth.tv_sec) return a.Birth.tv_sec < b.Birth.tv_sec;
    return a.Birth.tv_nsec < b.Birth.tv_nsec;
  });
  for (const Born& b : born) *first++ = b.Index;
}

// Gives the entries of generated, in host-name order, their generated names: first the name each
// wants to every entry that has it alone or is the first of its clash, then moved names to the rest
// (the older first), so that a moved name never takes the name another entry wants.
void GiveGeneratedNames(NameMap& map, int dir_fd, std::vector<int>& generated) {
  std::vector<std::pair<std::string, int>> wanted;
  wanted.reserve(generated.size());
  for (int i : generated) wanted.emplace_back(GeneratedNameFor(map.Entries[i].Host, 0), i);
  std::stable_sort(wanted.begin(), wanted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> moved;
  std::vector<int> clash;
  for (std::size_t at = 0; at < wanted.size();) {
    std::size_t end = at + 1;
    while (end < wanted.size() && wanted[end].first == wanted[at].first) ++end;
    clash.clear();
    for (std::size_t k = at; k < end; ++k) clash.push_back(wanted[k].second);
    if (clash.size() > 1) OrderClashingEntries(map, dir_fd, clash.begin(), clash.end());
    auto first_moved = clash.begin();
    if (map.ByDos.find(wanted[at].first) == map.ByDos.end()) {
      map.Entries[clash.front()].Dos = wanted[at].first;
      map.ByDos[wanted[at].first] = clash.front();
      ++first_moved;
    }
    moved.insert(moved.end(), first_moved, clash.end());
    at = end;
  }
  for (int i : moved) {
    NameEntry& entry = map.Entries[i];
    entry.Dos = FreeGeneratedName(map, entry.Host);
    map.ByDos[entry.Dos] = i;
  }
}

// Plain names first, twins settled by preference; then the generated names, a clash settled by age
// and else by host name, never by readdir order.
// Twins are the entries of one upper-cased name, so they are found in ByFold, built first; all of
// them may keep their plain name or none, since that depends on the upper-cased name alone. The
// indexes are sized for the whole listing up front, so that thousands of entries need no rehash.
void AssignDosNames(NameMap& map, int dir_fd) {
  const int count = static_cast<int>(map.Entries.size());
  map.ByDos.reserve(static_cast<std::size_t>(count));
  map.ByFold.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    map.ByFold[UpperAscii(map.Entries[i].Host)].push_back(i);
  }
  std::vector<int> generated;
  for (const auto& [folded, twins] : map.ByFold) {
    // KeepsPlainName, with the upper-cased name at hand.
    if (folded.empty() || folded[0] == '.' || !IsDosName(folded)) {
      generated.insert(generated.end(), twins.begin(), twins.end());
      continue;
    }
    int holder = twins.front();
    for (std::size_t t = 1; t < twins.size(); ++t) {
      if (PreferredTwin(map.Entries[twins[t]].Host, map.Entries[holder].Host)) holder = twins[t];
    }
    for (int i : twins) {
      if (i != holder) generated.push_back(i);
    }
    map.Entries[holder].Dos = folded;
    map.ByDos[folded] = holder;
  }
  std::sort(generated.begin(), generated.end(), [&map](int a, int b) {
    return map.Entries[a].Host < map.Entries[b].Host;
  });
  GiveGeneratedNames(map, dir_fd, generated);
}

// Reads the entries of the directory open for reading behind read_fd, from its start. The records'
// kinds spare a status query per entry: a plain file or directory is listed as it is, with its
// read-only bit left to be asked for; a FIFO, socket or device is hidden. Only a link (which counts
// as what it points to) or a record whose kind the file system leaves unknown is asked about.
int ReadEntries(int read_fd, NameMap& map) {
  DirRecords records{read_fd};
  int error = 0;
  while (const dirent64* found = NextDirRecord(records, &error)) {
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    const unsigned char kind = Platform.Names.KindsUnknown ? static_cast<unsigned char>(DT_UNKNOWN) : found->d_type;
    // A temporary copy of the program's is no entry of the directory, where it is provably one of
    // this user's (IsOwnCopyAt). Whatever else bears a name of that shape is listed: another user's
    // file, or one of two names, may be anything.
    if ((kind == DT_REG || kind == DT_UNKNOWN) && IsOwnCopyAt(read_fd, found->d_name)) {
      map.Copies.emplace_back(name);
      continue;
    }
    if (kind == DT_REG || kind == DT_DIR) {
      // The identity of a directory is asked by the first walk into it: at a mount point the
      // record's inode is not that of the directory the walk reaches.
      const std::uint8_t attr = (kind == DT_DIR ? AttrDirectory : AttrArchive) | (name[0] == '.' ? AttrHidden : 0);
      map.Entries.push_back({std::string(name), "", attr, false, false, 0, 0, false});
      continue;
    }
    // Links count as what they point to; what cannot be reached or is neither file nor
    // directory is hidden, so that no service ever opens a FIFO or a device by its name.
    struct stat st;
    if ((kind != DT_LNK && kind != DT_UNKNOWN) || StatusAt(read_fd, found->d_name, &st, 0) != 0 ||
        !IsListedKind(st)) {
      map.UnlistedFold.emplace(UpperAscii(name), name);
      continue;
    }
    // A directory's identity comes with the status asked here, so that a walk into it need not ask.
    map.Entries.push_back({std::string(name), "", AttrOf(name, st), false, S_ISDIR(st.st_mode), st.st_dev, st.st_ino});
  }
  return error;
}

// The root directory's identity, asked once: every new map is compared with it.
const struct stat* RootStatus() {
  KeptState& kept = Platform.Kept;
  if (!kept.RootAsked) {
    kept.RootKnown = StatusAt(AT_FDCWD, "/", &kept.Root) == 0;
    kept.RootAsked = true;
  }
  return kept.RootKnown ? &kept.Root : nullptr;
}

}  // namespace

bool IsListedKind(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

std::uint8_t AttrOf(std::string_view host_name, const struct stat& st) {
  std::uint8_t attr = S_ISDIR(st.st_mode) ? AttrDirectory : AttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attr |= AttrReadOnly;
  if (!host_name.empty() && host_name[0] == '.') attr |= AttrHidden;
  return attr;
}

namespace {

// Finds the map of the directory whose status st gives, or makes it by reading the directory
// through the descriptor that open_to_read gives when it is needed. A directory that may be searched
// but not read gets an empty map that says so: names in it are then found by trying spellings.
template <typename OpenToRead>
int MapForStatus(const struct stat& st, OpenToRead open_to_read, NameMap** map) {
  if ((*map = HeldNameMap(st)) != nullptr) return 0;
  const OwnedFd read_fd(open_to_read());
  if (read_fd.Fd < 0 && errno != EACCES) return errno;
  auto fresh = std::make_unique<NameMap>();
  fresh->Dev = st.st_dev;
  fresh->Ino = st.st_ino;
  const struct stat* root = RootStatus();
  fresh->IsRoot = root != nullptr && root->st_dev == st.st_dev && root->st_ino == st.st_ino;
  if (read_fd.Fd < 0) {
    fresh->Unreadable = true;
  } else {
    if (int error = ReadEntries(read_fd.Fd, *fresh)) return error;
    AssignDosNames(*fresh, read_fd.Fd);
    ++Platform.Names.BuildCount;
  }
  *map = fresh.get();
  Platform.Names.Maps.emplace(DirKey{st.st_dev, st.st_ino}, std::move(fresh));
  return 0;
}

std::string LowerAscii(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

// The current directory is a directory, not a path: nothing but a change of directory makes it
// another one, so its identity is asked again only after the program has changed it
// (ForgetCurrentDir) or the maps were forgotten.
void ForgetCurrentDir() {
  Platform.Names.CurrentDirKnown = false;
  Platform.Names.CurrentDirReadFd = -1;
  ++Platform.Names.DirChanges;
}

int CurrentDirChanges() { return Platform.Names.DirChanges; }

void NoteCurrentDirReadable(int fd) { Platform.Names.CurrentDirReadFd = fd; }

int CurrentDirReadable() { return Platform.Names.CurrentDirReadFd; }

int NameMapOf(int dir_fd, NameMap** map) {
  struct stat st;
  if (dir_fd == AT_FDCWD) {
    if (!Platform.Names.CurrentDirKnown) {
      if (StatusAt(AT_FDCWD, ".", &Platform.Names.CurrentDirStatus) != 0) return errno;
      Platform.Names.CurrentDirKnown = true;
    }
    st = Platform.Names.CurrentDirStatus;
  } else if (StatusOf(dir_fd, &st) != 0) {
    return errno;
  }
  // The descriptor may be one for the path only; the directory is read through one of its own.
  return MapForStatus(
      st, [dir_fd] { return RetryEintr([&] { return openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }); },
      map);
}

int NameMapAt(int base_fd, const char* dir_path, const struct stat& st, NameMap** map) {
  if (*dir_path == '\0') dir_path = ".";
  return MapForStatus(
      st,
      [base_fd, dir_path] {
        return RetryEintr([&] { return openat(base_fd, dir_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
      },
      map);
}

NameMap* HeldNameMap(const struct stat& st) {
  auto held = Platform.Names.Maps.find(DirKey{st.st_dev, st.st_ino});
  return held == Platform.Names.Maps.end() ? nullptr : held->second.get();
}

// An entry bears a host name exactly only where it bears it up to ASCII case, so the exact match
// is among the entries of the upper-cased name.
int FindHostName(const NameMap& map, std::string_view host_name) {
  auto folded = map.ByFold.find(UpperAscii(host_name));
  if (folded == map.ByFold.end()) return -1;
  for (int i : folded->second) {
    if (map.Entries[i].Host == host_name) return i;
  }
  return -1;
}

int FindListed(const NameMap& map, std::string_view component) {
  if (auto dos = map.ByDos.find(DosNameKey(component)); dos != map.ByDos.end()) return dos->second;
  return FindByHostName(map, component);
}

int FindByHostName(const NameMap& map, std::string_view name) {
  if (int exact = FindHostName(map, name); exact >= 0) return exact;
  // Only a name with a byte from 0x80 reads otherwise as code page 866; a plain ASCII name is spared
  // the conversion.
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string converted = ascii ? std::string() : Utf8FromCp866(name);
  if (!ascii) {
    if (int exact = FindHostName(map, converted); exact >= 0) return exact;
  }
  int smallest = -1;
  for (std::string_view spelling : {name, std::string_view(converted)}) {
    if (spelling.empty()) continue;
    auto folded = map.ByFold.find(UpperAscii(spelling));
    if (folded == map.ByFold.end()) continue;
    for (int i : folded->second) {
      if (smallest < 0 || map.Entries[i].Host < map.Entries[smallest].Host) smallest = i;
    }
  }
  return smallest;
}

std::string JoinHostPath(std::string_view dir_path, std::string_view name) {
  std::string joined(dir_path);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

int FindNamed(NameMap& map, int base_fd, std::string_view dir_path, std::string_view component) {
  const int listed = FindListed(map, component);
  if (listed >= 0 || !map.Unreadable) return listed;
  const std::string_view spelt = SpeltHostName(component);
  if (spelt.empty() || spelt.find('\0') != std::string_view::npos) return -1;
  // Last, the host name that the bytes spell as code page 866, as FindByHostName reads them.
  const std::string spellings[] = {UpperAscii(spelt), std::string(spelt), LowerAscii(spelt), Utf8FromCp866(spelt)};
  for (std::size_t s = 0; s < std::size(spellings); ++s) {
    const std::string& spelling = spellings[s];
    if (std::find(spellings, spellings + s, spelling) != spellings + s) continue;
    struct stat st;
    const std::string path = JoinHostPath(dir_path, spelling);
    if (StatusAt(base_fd, path.c_str(), &st, 0) != 0 || !IsListedKind(st)) continue;
    if (int known = FindHostName(map, spelling); known >= 0) return known;
    return AddNameEntry(map, spelling, AttrOf(spelling, st));
  }
  return -1;
}

int KnowReadOnly(NameMap& map, int i, int base_fd, std::string_view dir_path) {
  NameEntry& entry = map.Entries[i];
  if (entry.ReadOnlyKnown) return 0;
  struct stat st;
  if (StatusAt(base_fd, JoinHostPath(dir_path, entry.Host).c_str(), &st, 0) != 0) return errno;
  if ((st.st_mode & S_IWUSR) == 0) entry.Attr |= AttrReadOnly;
  entry.ReadOnlyKnown = true;
  return 0;
}

void PretendKindsUnknown(bool pretend) { Platform.Names.KindsUnknown = pretend; }

bool HiddenNameTaken(const NameMap& map, std::string_view component) {
  return map.UnlistedFold.count(UpperAscii(SpeltHostName(component))) != 0;
}

std::string HiddenHostName(const NameMap& map, std::string_view component) {
  const auto found = map.UnlistedFold.find(UpperAscii(SpeltHostName(component)));
  return found == map.UnlistedFold.end() ? std::string() : found->second;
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
  map.ByDos.erase(entry.Dos);
  auto folded = map.ByFold.find(UpperAscii(entry.Host));
  if (folded == map.ByFold.end()) return;
  folded->second.Erase(index);
  if (folded->second.empty()) map.ByFold.erase(folded);
}

namespace {

// The kind of entry that a directory record gives.
ShortHostName::Kind KindOfRecord(unsigned char type) {
  if (Platform.Names.KindsUnknown) return ShortHostName::Ask;
  switch (type) {
    case DT_REG: return ShortHostName::File;
    case DT_DIR: return ShortHostName::Dir;
    case DT_LNK:
    case DT_UNKNOWN: return ShortHostName::Ask;
    default: return ShortHostName::Hidden;
  }
}

}  // namespace

int ShortHostNames(int base_fd, const char* dir_path, const struct stat& st,
                   const std::vector<ShortHostName>** names) {
  ShortNames& last = Platform.Names.LastShortNames;
  *names = &last.Names;
  if (last.Held && last.Dev == st.st_dev && last.Ino == st.st_ino) return 0;
  // Probes that go back and forth between directories would read them again and again.
  if (!last.Before.insert(DirKey{st.st_dev, st.st_ino}).second) {
    *names = nullptr;
    return 0;
  }
  last.Held = false;
  last.Names.clear();
  OwnedFd opened;
  int read_fd = base_fd;
  if (dir_path != nullptr) {
    opened = OwnedFd(RetryEintr([&] { return openat(base_fd, dir_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (opened.Fd < 0) return errno;
    read_fd = opened.Fd;
  }
  DirRecords records{read_fd};
  int error = 0;
  while (const dirent64* found = NextDirRecord(records, &error)) {
    const std::string_view name = found->d_name;
    if (name.size() <= ShortHostNameMax && !name.empty() && name[0] != '.')
      last.Names.push_back({std::string(name), KindOfRecord(found->d_type)});
  }
  if (error != 0) return error;
  last.Held = true;
  last.Dev = st.st_dev;
  last.Ino = st.st_ino;
  return 0;
}

bool IsLiveNameMap(const void* map) {
  for (const auto& [key, held] : Platform.Names.Maps) {
    if (held.get() == map) return true;
  }
  return false;
}

int NameMapBuildCount() { return Platform.Names.BuildCount; }

void ForgetNameMaps() {
  Platform.Names.Maps.clear();
  Platform.Names.LastShortNames.Held = false;
  Platform.Names.LastShortNames.Before.clear();
  ForgetCurrentDir();
}

}  // namespace kovra
