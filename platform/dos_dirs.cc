#include "platform/dos_dirs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/fault_plan.h"
#include "platform/host_calls.h"
#include "platform/name_map.h"
#include "platform/path_resolution.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"
#include "platform/temp_copies.h"

namespace kovra {

namespace {

// The callers keep the current directory in at most this many bytes.
constexpr std::size_t DosPathLimit = 67;
constexpr std::size_t MaxRemembered = 16;

// A current directory as DosGetCurrentDir gave it, with the exact host directory behind it.
struct RememberedDir {
  std::string Dos;
  OwnedFd Dir;
};

std::vector<RememberedDir>& Remembered() {
  static std::vector<RememberedDir> remembered;
  return remembered;
}

// The lock of DosLockCurrentDir, held until the process ends.
OwnedFd LockedDir{-1};

// Each failure here concerns the current directory, and is noted under its path for the line that
// names a stop's cause.
DosError Fail(int host_errno, DosCall call) {
  const DosError error = DosErrorFromErrno(host_errno, call);
  NoteHostFailure(error, HostPathIn(AT_FDCWD, ""), host_errno);
  return error;
}

// A directory to change into that is not there: noted under the path as the caller gave it.
DosError FailOnDir(std::string_view path, DosError error, int host_errno) {
  NoteFailure(error, HostPathIn(AT_FDCWD, path), host_errno != 0 ? HostReason(host_errno) : DosReason(error));
  return error;
}

bool HostCurrentDir(std::string* host) {
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 2);
  }
  *host = buffer.c_str();
  return true;
}

// The DOS name of one part of the current directory's host path, from the name map of the directory
// above it; from the name alone where that directory cannot be read. Moves dir down into the part.
std::string DosNameOfPart(OwnedFd& dir, const std::string& part) {
  std::string name = KeepsPlainName(part) ? UpperAscii(part) : GeneratedDosName(part, 0);
  NameMap* map = nullptr;
  if (dir.Fd >= 0 && NameMapOf(dir.Fd, &map) == 0) {
    auto listed = map->ByHost.find(part);
    if (listed != map->ByHost.end()) name = map->Entries[listed->second].Dos;
  }
  const int below =
      dir.Fd >= 0 ? RetryEintr([&] { return openat(dir.Fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }) : -1;
  dir = OwnedFd(below);
  return name;
}

void Remember(const std::string& dos) {
  const int here = RetryEintr([] { return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (here < 0) return;
  std::vector<RememberedDir>& remembered = Remembered();
  for (RememberedDir& held : remembered) {
    if (held.Dos == dos) {
      held.Dir = OwnedFd(here);
      return;
    }
  }
  if (remembered.size() == MaxRemembered) remembered.erase(remembered.begin());
  remembered.push_back({dos, OwnedFd(here)});
}

// The remembered directory that a path given to DosChangeDir stands for: the string given, or its
// first 67 bytes, which is all a caller keeps of a longer one.
const RememberedDir* RememberedFor(std::string_view path) {
  const std::vector<RememberedDir>& remembered = Remembered();
  for (auto held = remembered.rbegin(); held != remembered.rend(); ++held) {
    const std::string_view dos = held->Dos;
    if (path == dos || (dos.size() > DosPathLimit && path == dos.substr(0, DosPathLimit))) return &*held;
  }
  return nullptr;
}

DosError ChangeInto(int dir_fd) {
  if (dir_fd == AT_FDCWD) return DosOk;
  ForgetCurrentDir();
  if (fchdir(dir_fd) != 0) return Fail(errno, DosCall::ChangeDir);
  return DosOk;
}

void Fill(DosFoundEntry* found, std::string_view name, std::uint8_t attr) {
  *found = DosFoundEntry{};
  const std::size_t len = name.size() < sizeof found->Name ? name.size() : sizeof found->Name - 1;
  std::memcpy(found->Name, name.data(), len);
  found->NameLen = static_cast<std::uint8_t>(len);
  found->Attr = attr;
}

// The search goes over "." and ".." (not at the root), then the map's entries in their order.
DosError NextFound(const NameMap& map, DosSearch* search, DosFoundEntry* found) {
  const int dots = map.IsRoot ? 0 : 2;
  const int total = dots + static_cast<int>(map.Entries.size());
  while (search->Next < total) {
    const int at = search->Next++;
    std::string_view name = at == 0 ? "." : "..";
    std::uint8_t attr = AttrDirectory;
    if (at >= dots) {
      const NameEntry& entry = map.Entries[at - dots];
      if (entry.Gone) continue;
      name = entry.Dos;
      attr = entry.Attr;
    }
    // As on DOS, hidden, system and directory entries only show when the mask asks for them.
    if (attr & (AttrHidden | AttrSystem | AttrDirectory) & ~search->Mask) continue;
    Fill(found, name, attr);
    return DosOk;
  }
  return DosNoMoreFiles;
}

bool SameFile(int a, int b) {
  struct stat sa, sb;
  return StatusOf(a, &sa) == 0 && StatusOf(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

DosError DosGetCurrentDir(std::string* dos_path) {
  std::string host;
  if (!HostCurrentDir(&host)) return Fail(errno, DosCall::ChangeDir);
  std::string dos = "C:\\";
  OwnedFd dir(RetryEintr([] { return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  std::size_t start = 0;
  while (start < host.size()) {
    std::size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    if (end > start) {
      if (dos.size() > 3) dos += '\\';
      dos += DosNameOfPart(dir, host.substr(start, end - start));
    }
    start = end + 1;
  }
  Remember(dos);
  *dos_path = dos;
  return DosOk;
}

DosError DosSelectDrive(char letter) { return letter == 'C' || letter == 'c' ? DosOk : DosInvalidDrive; }

DosError DosChangeDir(std::string_view path) {
  if (int injected = InjectedErrno(DosCall::ChangeDir))
    return FailOnDir(path, DosErrorFromErrno(injected, DosCall::ChangeDir), injected);
  if (const RememberedDir* held = RememberedFor(path)) return ChangeInto(held->Dir.Fd);
  ResolvedPath where;
  if (DosError error = ResolveDosPath(path, DosCall::ChangeDir, &where)) return FailOnDir(path, error, 0);
  if (where.NamesDir) return ChangeInto(where.Dir.Fd);
  if (where.Index < 0 || (FoundEntry(where).Attr & AttrDirectory) == 0)
    return FailOnDir(path, DosPathNotFound, where.Index < 0 ? ENOENT : ENOTDIR);
  OwnedFd target(RetryEintr(
      [&] { return openat(where.Dir.Fd, FoundEntry(where).Host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (target.Fd < 0) return FailOnDir(path, DosErrorFromErrno(errno, DosCall::ChangeDir), errno);
  return ChangeInto(target.Fd);
}

DosError DosChangeToHostDir(std::string_view host_path) {
  if (int injected = InjectedErrno(DosCall::ChangeDir)) return Fail(injected, DosCall::ChangeDir);
  if (host_path.empty() || host_path.find('\0') != std::string_view::npos) return DosPathNotFound;
  const std::string path(host_path);
  ForgetCurrentDir();
  if (RetryEintr([&] { return chdir(path.c_str()); }) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? DosPathNotFound : Fail(errno, DosCall::ChangeDir);
  }
  return DosOk;
}

DosError DosHoldCurrentDir(DosDirHandle* dir) {
  const int here = RetryEintr([] { return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (here < 0) return Fail(errno, DosCall::ChangeDir);
  *dir = here;
  return DosOk;
}

DosError DosReturnToDir(DosDirHandle dir) {
  if (int injected = InjectedErrno(DosCall::ChangeDir)) return Fail(injected, DosCall::ChangeDir);
  if (dir < 0) return DosPathNotFound;
  return ChangeInto(dir);
}

void DosReleaseDir(DosDirHandle dir) {
  if (dir >= 0) close(dir);
}

DosError DosFindFirst(std::string_view pattern, std::uint8_t mask, DosSearch* search, DosFoundEntry* found) {
  if (int injected = InjectedErrno(DosCall::Search)) return Fail(injected, DosCall::Search);
  if (pattern != "*.*") return DosFileNotFound;
  NameMap* map = nullptr;
  // The listing is read here, into containers of the library: too little memory is error 8.
  try {
    if (int error = NameMapOf(AT_FDCWD, &map)) return Fail(error, DosCall::Search);
  } catch (const std::bad_alloc&) {
    return DosNoMemory;
  }
  if (map->Unreadable) return Fail(EACCES, DosCall::Search);
  *search = DosSearch{map, 0, mask};
  return NextFound(*map, search, found);
}

DosError DosFindNext(DosSearch* search, DosFoundEntry* found) {
  if (int injected = InjectedErrno(DosCall::Search)) return Fail(injected, DosCall::Search);
  // A search whose map was forgotten since has nothing more to give.
  if (search->Map == nullptr || !IsLiveNameMap(search->Map)) return DosNoMoreFiles;
  return NextFound(*static_cast<const NameMap*>(search->Map), search, found);
}

bool DosGeneratedNameOf(std::string_view dos_name, std::string* host_name) {
  NameMap* map = nullptr;
  if (NameMapOf(AT_FDCWD, &map) != 0) return false;
  auto listed = map->ByDos.find(std::string(dos_name));
  if (listed == map->ByDos.end()) return false;
  const NameEntry& entry = map->Entries[listed->second];
  if (entry.Gone || UpperAscii(entry.Host) == entry.Dos) return false;
  *host_name = entry.Host;
  return true;
}

void ForgetRememberedDirs() {
  Remembered().clear();
  LockedDir = OwnedFd(-1);
}

DosError DosLockCurrentDir() {
  if (int injected = InjectedErrno(DosCall::Open)) return Fail(injected, DosCall::Open);
  OwnedFd here(RetryEintr([] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (here.Fd < 0) return Fail(errno, DosCall::Open);
  // A second lock of the same directory would wait for this very process.
  if (LockedDir.Fd >= 0 && SameFile(LockedDir.Fd, here.Fd)) return DosOk;
  if (RetryEintr([&] { return flock(here.Fd, LOCK_EX); }) != 0) return Fail(errno, DosCall::Open);
  // No other run works here now: a copy of the pattern is what a killed run left.
  RemoveLeftoverCopies(here.Fd);
  LockedDir = std::move(here);
  // What was read while another run held the lock may be stale now; the directory is read afresh.
  ForgetNameMaps();
  return DosOk;
}

}  // namespace kovra
