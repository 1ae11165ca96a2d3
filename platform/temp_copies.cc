#include "platform/temp_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/fault_plan.h"
#include "platform/host_calls.h"
#include "platform/name_map.h"
#include "platform/path_resolution.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"

namespace kovra {

namespace {

constexpr std::string_view CopyPrefix = ".kovra-";
constexpr std::size_t CopyDigits = 12;
constexpr std::size_t CopyNameSize = 7 + CopyDigits;  // the prefix and the digits
// More than the deepest nesting of catalogs (one per entry of a directory) plus the new-entry
// section's copy.
constexpr int MaxCopies = 4100;
// Tries of further names when one is taken, which only another program can have done.
constexpr int NameTries = 64;

// What the stops read, the handler of a signal among them: written before Live is set, and the copy
// created only after that, so a stop at any moment knows every copy that may exist.
struct CopySlot {
  volatile std::sig_atomic_t Live = 0;
  int DirFd = AT_FDCWD;  // the directory of copy and catalog: the current one, or a descriptor of our own
  char Host[CopyNameSize + 1] = {};
};

// What only the replace needs.
struct CopyFacts {
  std::string CatalogHost;
  NameMap* Map = nullptr;
  int Index = -1;
  DosFileVersion Seen;  // the catalog as its open handle showed it when the reading began
};

CopySlot Slots[MaxCopies];
CopyFacts Facts[MaxCopies];
volatile std::sig_atomic_t SlotsInUse = 0;  // slots from here on were never used
int FirstFree = 0;
unsigned NameCounter = 0;
unsigned long ProcessNumber = 0;  // asked of the host once a run, not once a copy

constexpr std::string_view ChangedReason = "changed by another program during the run; its version is kept";
constexpr std::string_view GoneReason = "removed or renamed by another program during the run";

// Each failure is noted with the host file it concerns, for the line that names a stop's cause.
DosError FailOn(int dir_fd, std::string_view host_name, int host_errno, DosCall call) {
  const DosError error = DosErrorFromErrno(host_errno, call);
  NoteHostFailure(error, HostPathIn(dir_fd, host_name), host_errno);
  return error;
}

DosError RefuseOn(int dir_fd, std::string_view host_name, DosError error, std::string_view reason) {
  NoteFailure(error, HostPathIn(dir_fd, host_name), reason);
  return error;
}

void PutHex(char* at, unsigned long value, std::size_t digits) {
  for (std::size_t i = digits; i-- > 0; value >>= 4) at[i] = "0123456789abcdef"[value & 15];
}

// The next name of the pattern: the process's number, then a count of its copies.
void NextName(CopySlot& slot) {
  std::memcpy(slot.Host, CopyPrefix.data(), CopyPrefix.size());
  if (ProcessNumber == 0) ProcessNumber = static_cast<unsigned long>(getpid()) & 0xFFFFFFFFul;
  PutHex(slot.Host + CopyPrefix.size(), ProcessNumber, 8);
  PutHex(slot.Host + CopyPrefix.size() + 8, NameCounter++ & 0xFFFFu, 4);
  slot.Host[CopyNameSize] = '\0';
}

int TakeSlot() {
  for (int i = FirstFree; i < MaxCopies; ++i) {
    if (Slots[i].Live) continue;
    FirstFree = i + 1;
    if (i >= SlotsInUse) SlotsInUse = i + 1;
    return i;
  }
  return -1;
}

void Forget(DosCopy copy) {
  CopySlot& slot = Slots[copy];
  slot.Live = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (slot.DirFd >= 0) close(slot.DirFd);
  slot.DirFd = AT_FDCWD;
  Facts[copy] = CopyFacts{};
  if (copy < FirstFree) FirstFree = copy;
}

bool IsRecorded(DosCopy copy) { return copy >= 0 && copy < MaxCopies && Slots[copy].Live; }

// The catalog is still the very file that was read, with the content that was read: its name leads
// to the same inode, and neither its size nor its times have moved.
bool SameVersion(const struct stat& now, const DosFileVersion& seen) {
  return now.st_dev == seen.Device && now.st_ino == seen.Inode && now.st_size == seen.Size &&
         now.st_mtim.tv_sec == seen.ModifiedSec && now.st_mtim.tv_nsec == seen.ModifiedNsec &&
         now.st_ctim.tv_sec == seen.ChangedSec && now.st_ctim.tv_nsec == seen.ChangedNsec;
}

// Forces the directory's new entry to disk, so that a power cut leaves the old file or the new one.
DosError FlushDirectory(int dir_fd) {
  if (int injected = InjectedErrno(DosCall::Flush)) return FailOn(dir_fd, "", injected, DosCall::Flush);
  // The locked work directory is held open for reading already; any other is opened for the flush.
  const int held = dir_fd == AT_FDCWD ? CurrentDirReadable() : -1;
  const OwnedFd own(held >= 0 ? -1
                              : RetryEintr([&] { return openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  const int dir = held >= 0 ? held : own.Fd;
  if (dir < 0) return FailOn(dir_fd, "", errno, DosCall::Flush);
  if (RetryEintr([&] { return fsync(dir); }) == 0 || errno == EINVAL) return DosOk;
  return FailOn(dir_fd, "", errno, DosCall::Flush);
}

// Gives the new copy the catalog's owner where allowed, and the catalog's mode where the umask took
// bits away; it was created with no bit the catalog lacks. The copy is asked, not assumed: a
// directory's set-group bit or default permissions decide its group and mode too.
void TakeOwnerAndMode(int fd, const DosFileVersion& catalog) {
  struct stat own;
  if (fstat(fd, &own) != 0) return;
  if ((own.st_uid != catalog.Owner || own.st_gid != catalog.Group) && fchown(fd, catalog.Owner, catalog.Group) != 0) {
    // Not allowed to give the file away: it stays the caller's, which is no reason to stop.
  }
  if ((own.st_mode & 0777) != (catalog.Mode & 0777) && fchmod(fd, catalog.Mode & 0777) != 0) {
    // The copy keeps the narrower mode the umask gave it.
  }
}

}  // namespace

DosError DosVersionOf(DosHandle handle, DosFileVersion* version) {
  // Asked with the host call the replace asks the catalog's name with, so that both answers come
  // from one kind of call, whatever a library in between makes of file times.
  struct stat st;
  if (!TakeOpenStatus(handle, &st) && fstatat(handle, "", &st, AT_EMPTY_PATH) != 0) {
    const int error = errno;
    NoteHostFailure(DosErrorFromErrno(error, DosCall::Open), "", error);
    return DosErrorFromErrno(error, DosCall::Open);
  }
  *version = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
              st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec,
              st.st_uid, st.st_gid, st.st_mode};
  return DosOk;
}

bool IsCopyHostName(std::string_view host_name) {
  if (host_name.size() != CopyNameSize || host_name.substr(0, CopyPrefix.size()) != CopyPrefix) return false;
  for (char c : host_name.substr(CopyPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

DosError DosCreateCopy(std::string_view catalog_name, const DosFileVersion& read, DosCopy* copy, DosHandle* handle) {
  if (int injected = InjectedErrno(DosCall::Create)) return FailOn(AT_FDCWD, catalog_name, injected, DosCall::Create);
  ResolvedPath where;
  if (DosError error = ResolveDosPath(catalog_name, DosCall::Create, &where)) return error;
  if (where.NamesDir) return RefuseOn(where.Dir.Fd, "", DosAccessDenied, HostReason(EISDIR));
  if (where.Index < 0) return RefuseOn(where.Dir.Fd, where.Leaf, DosFileNotFound, HostReason(ENOENT));
  const std::string& catalog_host = FoundEntry(where).Host;
  // Whether the name still leads to the file that was read, with the content that was read, is
  // asked once, at the replace, against the version the reading began with.
  const mode_t mode = static_cast<mode_t>(read.Mode & 0777);

  const int at = TakeSlot();
  if (at < 0) return RefuseOn(where.Dir.Fd, catalog_host, DosTooManyOpenFiles, HostReason(EMFILE));
  CopySlot& slot = Slots[at];
  if (where.Dir.Fd != AT_FDCWD) {
    slot.DirFd = fcntl(where.Dir.Fd, F_DUPFD_CLOEXEC, 0);
    if (slot.DirFd < 0) {
      const int error = errno;
      Forget(at);
      return FailOn(where.Dir.Fd, "", error, DosCall::Create);
    }
  }
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < NameTries; ++tries) {
    NextName(slot);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.Live = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fd = RetryEintr([&] {
      return openat(slot.DirFd, slot.Host, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    });
    if (fd < 0) {
      // Not ours: a name taken by another program must never be removed at a stop.
      slot.Live = 0;
      if (errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    // Reported under the catalog's name: the copy's is the program's own, and gone at the stop.
    const int error = errno;
    Forget(at);
    return FailOn(where.Dir.Fd, catalog_host, error, DosCall::Create);
  }
  TakeOwnerAndMode(fd, read);
  NoteHandleOpened(fd, where.Dir.Fd, catalog_host);
  Facts[at] = {catalog_host, where.Map, where.Index, read};
  *copy = at;
  *handle = fd;
  return DosOk;
}

DosError DosReplaceByCopy(DosCopy copy) {
  if (!IsRecorded(copy)) return RefuseOn(AT_FDCWD, "", DosFileNotFound, HostReason(ENOENT));
  const CopySlot& slot = Slots[copy];
  const CopyFacts& facts = Facts[copy];
  const char* catalog = facts.CatalogHost.c_str();
  if (int injected = InjectedErrno(DosCall::Rename)) return FailOn(slot.DirFd, catalog, injected, DosCall::Rename);
  struct stat now;
  if (fstatat(slot.DirFd, catalog, &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return FailOn(slot.DirFd, catalog, errno, DosCall::Rename);
    return RefuseOn(slot.DirFd, catalog, DosSharingViolation, GoneReason);
  }
  if (S_ISLNK(now.st_mode)) return RefuseOn(slot.DirFd, catalog, DosAccessDenied, LinkedCatalogReason);
  if (!S_ISREG(now.st_mode)) return RefuseOn(slot.DirFd, catalog, DosAccessDenied, NotPlainReason);
  if ((now.st_mode & S_IWUSR) == 0) return RefuseOn(slot.DirFd, catalog, DosAccessDenied, ReadOnlyReason);
  if (!SameVersion(now, facts.Seen)) return RefuseOn(slot.DirFd, catalog, DosSharingViolation, ChangedReason);
  if (UnsafeReplacePlanned()) {
    // The wrong order, for the fault sweep's negative control only: between the two steps the
    // content exists only under the copy's name.
    if (int injected = InjectedErrno(DosCall::Delete)) return FailOn(slot.DirFd, catalog, injected, DosCall::Delete);
    if (unlinkat(slot.DirFd, catalog, 0) != 0) return FailOn(slot.DirFd, catalog, errno, DosCall::Delete);
    if (int injected = InjectedErrno(DosCall::Rename)) return FailOn(slot.DirFd, catalog, injected, DosCall::Rename);
  }
  // A window of microseconds remains between the comparison and the rename; no host call closes it.
  if (renameat(slot.DirFd, slot.Host, slot.DirFd, catalog) != 0)
    return FailOn(slot.DirFd, catalog, errno, DosCall::Rename);
  if (facts.Map != nullptr && IsLiveNameMap(facts.Map) && !facts.Map->Entries[facts.Index].Gone) {
    facts.Map->Entries[facts.Index].Attr = AttrOf(facts.CatalogHost, now);
  }
  // Still recorded while the directory is flushed: a stop then finds nothing under the copy's name.
  const DosError flushed = FlushDirectory(slot.DirFd);
  Forget(copy);
  return flushed;
}

DosError DosDropCopy(DosCopy copy) {
  if (!IsRecorded(copy)) return RefuseOn(AT_FDCWD, "", DosFileNotFound, HostReason(ENOENT));
  const CopySlot& slot = Slots[copy];
  const char* catalog = Facts[copy].CatalogHost.c_str();
  if (int injected = InjectedErrno(DosCall::Delete)) return FailOn(slot.DirFd, catalog, injected, DosCall::Delete);
  if (unlinkat(slot.DirFd, slot.Host, 0) != 0) return FailOn(slot.DirFd, catalog, errno, DosCall::Delete);
  Forget(copy);
  return DosOk;
}

void DosRemoveCopies() {
  const int used = SlotsInUse;
  for (int i = 0; i < used; ++i) {
    if (!Slots[i].Live) continue;
    unlinkat(Slots[i].DirFd, Slots[i].Host, 0);
    Slots[i].Live = 0;
  }
}

void ForgetCopies() {
  for (int i = 0; i < SlotsInUse; ++i) Forget(i);
  SlotsInUse = 0;
  FirstFree = 0;
  NameCounter = 0;
  ProcessNumber = 0;
}

void RemoveLeftoverCopies(int dir_fd) {
  const OwnedFd dir(RetryEintr([&] { return openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (dir.Fd < 0) return;
  alignas(dirent64) char buffer[4096];
  for (;;) {
    const ssize_t got = RetryEintr([&] { return getdents64(dir.Fd, buffer, sizeof buffer); });
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* found = reinterpret_cast<const dirent64*>(buffer + at);
      at += found->d_reclen;
      if (IsCopyHostName(found->d_name)) RemoveLeftoverCopy(dir.Fd, found->d_name);
    }
  }
}

void RemoveLeftoverCopy(int dir_fd, const char* host_name) {
  struct stat st;
  if (fstatat(dir_fd, host_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  // A read-only mount or a directory the user may not write keeps it; that stops nothing.
  unlinkat(dir_fd, host_name, 0);
}

}  // namespace kovra
