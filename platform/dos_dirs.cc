#include "platform/dos_text.h"
#include "platform/dos_dirs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/fault_plan.h"
#include "platform/host_calls.h"
#include "platform/lock_holders.h"
#include "platform/name_map.h"
#include "platform/path_resolution.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"
#include "platform/temp_copies.h"

// "C:" is the host root and the only drive.

namespace kovra {

namespace {

DosError ChangeInto(int dir_fd) {
  if (dir_fd == AT_FDCWD) return DosOk;
  ForgetCurrentDir();
  if (fchdir(dir_fd) != 0) return FailOn(AT_FDCWD, "", errno, DosCall::ChangeDir);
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
    if ((search->Mask & AttrReadOnly) == 0) attr &= static_cast<std::uint8_t>(~AttrReadOnly);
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

DosError DosSelectDrive(char letter) { return letter == 'C' || letter == 'c' ? DosOk : DosInvalidDrive; }

DosError DosChangeDir(std::string_view path) {
  if (int injected = InjectedErrno(DosCall::ChangeDir))
    return FailOnName(path, DosErrorFromErrno(injected, DosCall::ChangeDir), injected);
  ResolvedPath where;
  if (DosError error = ResolveDosPath(path, DosCall::ChangeDir, &where)) return FailOnName(path, error, 0);
  if (where.NamesDir) return ChangeInto(where.Dir.Fd);
  if (where.Index < 0 || (FoundEntry(where).Attr & AttrDirectory) == 0)
    return FailOnName(path, DosPathNotFound, where.Index < 0 ? ENOENT : ENOTDIR);
  OwnedFd target(RetryEintr(
      [&] { return openat(where.Dir.Fd, FoundEntry(where).Host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (target.Fd < 0) return FailOnName(path, DosErrorFromErrno(errno, DosCall::ChangeDir), errno);
  return ChangeInto(target.Fd);
}

DosError DosChangeToHostDir(std::string_view host_path) {
  if (int injected = InjectedErrno(DosCall::ChangeDir)) {
    Platform.Dirs.HostDirRefusal = injected;
    return FailOn(AT_FDCWD, "", injected, DosCall::ChangeDir);
  }
  Platform.Dirs.HostDirRefusal = ENOENT;
  if (host_path.empty() || host_path.find('\0') != std::string_view::npos) return DosPathNotFound;
  const std::string path(host_path);
  ForgetCurrentDir();
  if (RetryEintr([&] { return chdir(path.c_str()); }) != 0) {
    Platform.Dirs.HostDirRefusal = errno;
    return errno == ENOENT || errno == ENOTDIR ? DosPathNotFound : FailOn(AT_FDCWD, "", errno, DosCall::ChangeDir);
  }
  Platform.Dirs.HostDirRefusal = 0;
  return DosOk;
}

std::string DosWhyNotEntered() {
  const int refusal = Platform.Dirs.HostDirRefusal;
  return std::string(HostReason(refusal != 0 ? refusal : ENOENT));
}

DosError DosHoldCurrentDir(DosDirHandle* dir) {
  const int here = RetryEintr([] { return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (here < 0) return FailOn(AT_FDCWD, "", errno, DosCall::ChangeDir);
  *dir = here;
  return DosOk;
}

DosError DosReturnToDir(DosDirHandle dir) {
  if (int injected = InjectedErrno(DosCall::ChangeDir)) return FailOn(AT_FDCWD, "", injected, DosCall::ChangeDir);
  if (dir < 0) return DosPathNotFound;
  return ChangeInto(dir);
}

void DosReleaseDir(DosDirHandle dir) {
  if (dir >= 0) close(dir);
}

DosError DosFindFirst(std::string_view pattern, std::uint8_t mask, DosSearch* search, DosFoundEntry* found) {
  if (int injected = InjectedErrno(DosCall::Search)) return FailOn(AT_FDCWD, "", injected, DosCall::Search);
  if (pattern != "*.*") return DosFileNotFound;
  NameMap* map = nullptr;
  // The listing is read here, into containers of the library: too little memory is error 8.
  try {
    if (int error = NameMapOf(AT_FDCWD, &map)) return FailOn(AT_FDCWD, "", error, DosCall::Search);
  } catch (const std::bad_alloc&) {
    return DosNoMemory;
  }
  if (map->Unreadable) return FailOn(AT_FDCWD, "", EACCES, DosCall::Search);
  // The listing left the read-only bits to be asked for; a search that reports them asks now, while
  // the directory is still the current one. An entry gone since keeps its bit clear.
  if (mask & AttrReadOnly) {
    for (int i = 0; i < static_cast<int>(map->Entries.size()); ++i) {
      if (!map->Entries[i].Gone) KnowReadOnly(*map, i, AT_FDCWD, "");
    }
  }
  *search = DosSearch{map, 0, mask};
  return NextFound(*map, search, found);
}

DosError DosFindNext(DosSearch* search, DosFoundEntry* found) {
  if (int injected = InjectedErrno(DosCall::Search)) return FailOn(AT_FDCWD, "", injected, DosCall::Search);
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

namespace {

double SecondsNow() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// "process 1234 (flock), user alice" or the words for a holder the system does not name.
std::string HolderWords(int fd, bool for_writing) {
  const std::string holders = LockHolders(fd, for_writing);
  return holders.empty() ? std::string(DosText("the system names no holder")) : DosFormat(DosText("held by %s"), {holders});
}

// The line that tells a wait, once it has lasted a second: how long it may go on and who holds the
// lock, so that a run that seems to hang says what it waits for.
void TellWait(int fd, std::string_view shown, LockUse use) {
  const int wait = Platform.Dirs.LockWait;
  const std::string holders = HolderWords(fd, use == LockUse::Writing);
  // The preview holds no lock once it may read: a run started meanwhile goes on, never held back.
  const bool preview = use == LockUse::Preview;
  if (wait == LockWaitForever)
    return WriteNoticeLine(
        shown, DosFormat(preview ? DosText("preview waiting for another run to finish (%s); the preview then holds no lock")
                                 : DosText("waiting for another run to finish (%s)"),
                         {holders}));
  WriteNoticeLine(shown, DosFormat(preview ? DosText("preview waiting up to %s s for another run to finish (%s); the "
                                                     "preview then holds no lock")
                                           : DosText("waiting up to %s s for another run to finish (%s)"),
                                   {std::to_string(wait), holders}));
}

// The stop's own line where the wait ran out, nothing having been written.
DosError TellWaitRanOut(int fd, std::string_view shown, LockUse use) {
  const int wait = Platform.Dirs.LockWait;
  const std::string holders = HolderWords(fd, use == LockUse::Writing);
  if (wait == 0)
    WriteCauseLine(shown, DosFormat(DosText("locked by another run or program (%s); nothing written; run again later, "
                                            "or give --wait=SECONDS or --wait=forever"),
                                    {holders}));
  else
    WriteCauseLine(shown, DosFormat(DosText("still locked after %s s by another run or program (%s); nothing written; "
                                            "run again later, or give --wait=SECONDS or --wait=forever"),
                                    {std::to_string(wait), holders}));
  return DosLockViolation;
}

// Takes the lock on fd, exclusive for a writing run and shared for a preview, waiting while
// another process holds one in the way for as long as DosSetLockWait allows. DosOk once it is
// taken; DosLockViolation, told, where the wait ran out; another error, noted, where the host
// refuses the lock.
DosError TakeLock(int fd, std::string_view shown, LockUse use) {
  const int kind = use == LockUse::Writing ? LOCK_EX : LOCK_SH;
  const int wait = Platform.Dirs.LockWait;
  const double start = SecondsNow();
  bool told = false;
  for (;;) {
    if (flock(fd, kind | LOCK_NB) == 0) return DosOk;
    if (errno != EWOULDBLOCK && errno != EINTR) return FailOn(fd, "", errno, DosCall::Open);
    const double waited = SecondsNow() - start;
    if (wait != LockWaitForever && waited >= wait) return TellWaitRanOut(fd, shown, use);
    if (!told && waited >= 1) {
      TellWait(fd, shown, use);
      told = true;
      if (wait == LockWaitForever) break;
    }
    const timespec pause = {0, 50'000'000};
    nanosleep(&pause, nullptr);
  }
  if (RetryEintr([&] { return flock(fd, kind); }) != 0) return FailOn(fd, "", errno, DosCall::Open);
  return DosOk;
}

}  // namespace

void DosSetLockWait(int seconds) { Platform.Dirs.LockWait = seconds; }

DosError DosLockCurrentDir(std::string_view shown_as, LockUse use) {
  if (int injected = InjectedErrno(DosCall::Open)) return FailOn(AT_FDCWD, "", injected, DosCall::Open);
  OwnedFd here(RetryEintr([] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (here.Fd < 0) return FailOn(AT_FDCWD, "", errno, DosCall::Open);
  // A second lock of the same directory would wait for this very process.
  if (Platform.Dirs.LockedDir.Fd >= 0 && SameFile(Platform.Dirs.LockedDir.Fd, here.Fd)) return DosOk;
  const std::string path = shown_as.empty() ? HostPathIn(here.Fd, "") : std::string();
  if (DosError error = TakeLock(here.Fd, shown_as.empty() ? std::string_view(path) : shown_as, use)) return error;
  // What was read while another run held the lock may be stale now; the directory is read afresh.
  ForgetNameMaps();
  if (use == LockUse::Preview) {
    NoteCurrentDirReadable(here.Fd);
    Platform.Dirs.PreviewDir = std::move(here);
    flock(Platform.Dirs.PreviewDir.Fd, LOCK_UN);
    return DosOk;
  }
  Platform.Dirs.LockedDir = std::move(here);
  // The run lists the directory next, and the one reading also finds what is to be removed now that
  // no other run works here, the copies that killed runs left.
  NoteCurrentDirReadable(Platform.Dirs.LockedDir.Fd);
  NameMap* map = nullptr;
  bool listed = false;
  try {
    listed = NameMapOf(Platform.Dirs.LockedDir.Fd, &map) == 0 && !map->Unreadable;
  } catch (const std::bad_alloc&) {
    // The listing then tries again, and says so when it fails.
  }
  if (!listed) {
    RemoveLeftoverCopies(Platform.Dirs.LockedDir.Fd);
    return DosOk;
  }
  for (const std::string& copy : map->Copies) RemoveLeftoverCopy(Platform.Dirs.LockedDir.Fd, copy.c_str());
  map->Copies.clear();
  return DosOk;
}

}  // namespace kovra
