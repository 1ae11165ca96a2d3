#include "platform/temp_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fault_plan.h"
#include "platform/host_calls.h"
#include "platform/name_map.h"
#include "platform/path_resolution.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"

namespace kovra {

namespace {

constexpr std::string_view CopyPrefix = ".kovra~";
constexpr std::size_t CopyDigits = 12;  // the process's number (8) and a count of its copies (4)
constexpr std::size_t CheckDigits = 8;
constexpr std::size_t CopyNameSize = CopyPrefix.size() + CopyDigits + CheckDigits;
// More than the deepest nesting of catalogs (one per entry of a directory) plus the new-entry
// section's copy.
constexpr int MaxCopies = 4100;
// Tries of further names when one is taken, which only another program can have done.
constexpr int NameTries = 64;

// What the stops read, the handler of a signal among them: written before Named is set, and the name
// given only after that, so a stop at any moment knows every name a copy may bear.
struct CopySlot {
  volatile std::sig_atomic_t Live = 0;
  volatile std::sig_atomic_t Named = 0;  // Host is the copy's name in DirFd
  int DirFd = AT_FDCWD;  // the directory of copy and catalog: the current one, or a descriptor of our own
  int Fd = -1;           // the copy itself, held to the replace: an unnamed copy exists only through it
  char Host[CopyNameSize + 1] = {};
};

// One extended attribute of a catalog, as its handle showed it when the copy was made.
struct KeptAttribute {
  std::string Name;
  std::string Value;
};

// What only the replace needs.
struct CopyFacts {
  std::string CatalogHost;
  NameMap* Map = nullptr;
  int Index = -1;
  DosFileVersion Seen;  // the catalog as its open handle showed it when the reading began
  // Read when the copy is made: whatever changes them later changes the catalog's change time too,
  // which the replace compares.
  std::vector<KeptAttribute> Attributes;
};

// A change of a file's change time that a replace of this run made itself: the old file of a
// catalog that has a second name in the directory loses a name, which moves that time.
struct OwnChange {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t BeforeSec = 0, BeforeNsec = 0;
  std::int64_t AfterSec = 0, AfterNsec = 0;
};

CopySlot Slots[MaxCopies];
CopyFacts Facts[MaxCopies];
std::vector<OwnChange> OwnChanges;
volatile std::sig_atomic_t SlotsInUse = 0;  // slots from here on were never used
int FirstFree = 0;
unsigned NameCounter = 0;
unsigned long ProcessNumber = 0;  // asked of the host once a run, not once a copy
bool NoUnnamedCopies = false;

constexpr std::string_view ChangedReason = "changed by another program during the run; its version is kept";
constexpr std::string_view GoneReason = "removed or renamed by another program during the run";
constexpr std::string_view FixedNamesReason =
    "cannot be replaced: its directory is append-only or immutable, so no name added to it could be removed";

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

// What of the catalog's access a copy could not be given: the catalog is named, the copy has none
// worth telling.
DosError CannotKeep(int dir_fd, std::string_view catalog_host, std::string_view what, int host_errno) {
  std::string reason = "its ";
  reason += what;
  reason += " cannot be kept (";
  reason += HostReason(host_errno);
  reason += "); the catalog is left as it was";
  return RefuseOn(dir_fd, catalog_host, DosAccessDenied, reason);
}

void PutHex(char* at, unsigned long value, std::size_t digits) {
  for (std::size_t i = digits; i-- > 0; value >>= 4) at[i] = "0123456789abcdef"[value & 15];
}

// The check of a copy's name: a hash (FNV-1a) of the prefix and the digits before it.
std::uint32_t NameCheck(std::string_view checked) {
  std::uint32_t hash = 2166136261u;
  for (char c : checked) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// The next name of the pattern: the process's number, a count of its copies, then their check.
void NextName(CopySlot& slot) {
  std::memcpy(slot.Host, CopyPrefix.data(), CopyPrefix.size());
  if (ProcessNumber == 0) ProcessNumber = static_cast<unsigned long>(getpid()) & 0xFFFFFFFFul;
  PutHex(slot.Host + CopyPrefix.size(), ProcessNumber, 8);
  PutHex(slot.Host + CopyPrefix.size() + 8, NameCounter++ & 0xFFFFu, 4);
  const std::size_t checked = CopyPrefix.size() + CopyDigits;
  PutHex(slot.Host + checked, NameCheck(std::string_view(slot.Host, checked)), CheckDigits);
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
  slot.Named = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (slot.Fd >= 0) close(slot.Fd);
  slot.Fd = -1;
  if (slot.DirFd >= 0) close(slot.DirFd);
  slot.DirFd = AT_FDCWD;
  Facts[copy] = CopyFacts{};
  if (copy < FirstFree) FirstFree = copy;
}

bool IsRecorded(DosCopy copy) { return copy >= 0 && copy < MaxCopies && Slots[copy].Live; }

// True when the change time now is the one seen, or one that the run's own replaces moved it to.
bool SameChangeTime(const struct stat& now, const DosFileVersion& seen) {
  std::int64_t sec = seen.ChangedSec, nsec = seen.ChangedNsec;
  for (std::size_t hops = 0;; ++hops) {
    if (now.st_ctim.tv_sec == sec && now.st_ctim.tv_nsec == nsec) return true;
    if (hops == OwnChanges.size()) return false;
    const OwnChange* next = nullptr;
    for (const OwnChange& own : OwnChanges) {
      if (own.Device == seen.Device && own.Inode == seen.Inode && own.BeforeSec == sec && own.BeforeNsec == nsec) {
        next = &own;
        break;
      }
    }
    if (next == nullptr) return false;
    sec = next->AfterSec;
    nsec = next->AfterNsec;
  }
}

// The catalog is still the very file that was read, with the content that was read: its name leads
// to the same inode, and neither its size nor its times have moved, but for what the run's own
// replaces did to it.
bool SameVersion(const struct stat& now, const DosFileVersion& seen) {
  return now.st_dev == seen.Device && now.st_ino == seen.Inode && now.st_size == seen.Size &&
         now.st_mtim.tv_sec == seen.ModifiedSec && now.st_mtim.tv_nsec == seen.ModifiedNsec &&
         SameChangeTime(now, seen);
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

// True where a name added to the directory could never be removed again, or none can be added: an
// append-only or immutable directory. A file system that keeps no such flags, or a directory that
// cannot be opened to ask, has neither.
bool NamesAreFixed(int dir_fd) {
  const int held = dir_fd == AT_FDCWD ? CurrentDirReadable() : -1;
  const OwnedFd own(held >= 0 ? -1
                              : RetryEintr([&] { return openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  const int dir = held >= 0 ? held : own.Fd;
  int flags = 0;
  if (dir < 0 || ioctl(dir, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// The names of the extended attributes of the file behind fd, each ended by a NUL; none where the
// file system keeps none. 0 or an errno.
int AttributeNames(int fd, std::string* names) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names->clear();
      return errno == ENOTSUP ? 0 : errno;
    }
    names->resize(static_cast<std::size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // grown since it was sized: asked again
  }
}

// The value of one extended attribute; 0 or an errno (ENODATA: the file has none of that name).
int AttributeValue(int fd, const char* name, std::string* value) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return errno;
    value->resize(static_cast<std::size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// Reads every extended attribute of the file behind fd; 0 or an errno.
int ReadAttributes(int fd, std::vector<KeptAttribute>* kept) {
  std::string names;
  if (int error = AttributeNames(fd, &names)) return error;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    KeptAttribute attribute{names.c_str() + at, {}};
    if (int error = AttributeValue(fd, attribute.Name.c_str(), &attribute.Value)) {
      if (error == ENODATA) continue;  // removed since it was listed: the change time tells at the replace
      return error;
    }
    kept->push_back(std::move(attribute));
  }
  return 0;
}

const KeptAttribute* FindAttribute(const std::vector<KeptAttribute>& kept, std::string_view name) {
  for (const KeptAttribute& attribute : kept) {
    if (attribute.Name == name) return &attribute;
  }
  return nullptr;
}

// Gives the copy everything that governs access to its catalog, each only where it differs: the
// owner and group first (a change of them may clear the set-id bits), then the owner's permission
// bits, which the host asks of whoever sets an ordinary extended attribute, then the extended
// attributes (setting an ACL sets the permission bits with it), the whole mode last. The catalog's
// owner may write it (a read-only catalog is refused before), so no step gives more than it has.
// What the copy has and the catalog lacks is taken away: an ACL that a directory's default gave it
// would let others in. The result is asked again, since the host may leave out a bit without a word
// (the set-group bit of a group the user is not in).
DosError KeepAccess(const CopySlot& slot, const CopyFacts& facts) {
  const int fd = slot.Fd;
  const int dir = slot.DirFd;
  const std::string& catalog = facts.CatalogHost;
  const DosFileVersion& want = facts.Seen;
  struct stat own;
  if (fstat(fd, &own) != 0) return FailOn(dir, catalog, errno, DosCall::Rename);
  if (own.st_uid != want.Owner || own.st_gid != want.Group) {
    const uid_t owner = own.st_uid != want.Owner ? want.Owner : static_cast<uid_t>(-1);
    const gid_t group = own.st_gid != want.Group ? want.Group : static_cast<gid_t>(-1);
    if (fchown(fd, owner, group) != 0) return CannotKeep(dir, catalog, "owner and group", errno);
  }
  const mode_t mode = static_cast<mode_t>(want.Mode & 07777);
  if (fstat(fd, &own) != 0) return FailOn(dir, catalog, errno, DosCall::Rename);
  if ((own.st_mode & 0777) != (mode & 0700) && fchmod(fd, mode & 0700) != 0)
    return CannotKeep(dir, catalog, "mode", errno);
  std::vector<KeptAttribute> has;
  if (int error = ReadAttributes(fd, &has)) return CannotKeep(dir, catalog, "extended attributes", error);
  for (const KeptAttribute& extra : has) {
    if (FindAttribute(facts.Attributes, extra.Name) != nullptr) continue;
    if (fremovexattr(fd, extra.Name.c_str()) != 0 && errno != ENODATA)
      return CannotKeep(dir, catalog, "lack of the extended attribute " + extra.Name, errno);
  }
  for (const KeptAttribute& attribute : facts.Attributes) {
    const KeptAttribute* now = FindAttribute(has, attribute.Name);
    if (now != nullptr && now->Value == attribute.Value) continue;
    if (fsetxattr(fd, attribute.Name.c_str(), attribute.Value.data(), attribute.Value.size(), 0) != 0)
      return CannotKeep(dir, catalog, "extended attribute " + attribute.Name, errno);
  }
  if (fstat(fd, &own) != 0) return FailOn(dir, catalog, errno, DosCall::Rename);
  if ((own.st_mode & 07777) != mode && fchmod(fd, mode) != 0) return CannotKeep(dir, catalog, "mode", errno);
  if (fstat(fd, &own) != 0) return FailOn(dir, catalog, errno, DosCall::Rename);
  if (own.st_uid != want.Owner || own.st_gid != want.Group) return CannotKeep(dir, catalog, "owner and group", EPERM);
  if ((own.st_mode & 07777) != mode) return CannotKeep(dir, catalog, "mode", EPERM);
  return DosOk;
}

// Gives the unnamed copy a name of the pattern, recorded before it exists. Through the descriptor's
// entry in /proc, which needs no privilege, unlike a link by the descriptor itself; that is tried
// only where /proc is not mounted.
DosError NameCopy(CopySlot& slot, std::string_view catalog) {
  char fd_path[40];
  std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", slot.Fd);
  for (int tries = 0; tries < NameTries; ++tries) {
    NextName(slot);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.Named = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (linkat(AT_FDCWD, fd_path, slot.DirFd, slot.Host, AT_SYMLINK_FOLLOW) == 0) return DosOk;
    int error = errno;
    if (error == ENOENT) {
      if (linkat(slot.Fd, "", slot.DirFd, slot.Host, AT_EMPTY_PATH) == 0) return DosOk;
      if (errno == EEXIST) error = EEXIST;
    }
    // Not ours: a name taken by another program must never be removed at a stop.
    slot.Named = 0;
    if (error != EEXIST) return FailOn(slot.DirFd, catalog, error, DosCall::Rename);
  }
  return FailOn(slot.DirFd, catalog, EEXIST, DosCall::Rename);
}

// True where the user may not write the file st describes under host_name: its owner may not (the
// rule for root too), or an access check with the effective ids refuses it.
DosError CheckWritable(int dir_fd, std::string_view host_name, const struct stat& st) {
  if (MayNotWrite(dir_fd, std::string(host_name).c_str(), st)) return RefuseOn(dir_fd, host_name, DosAccessDenied, ReadOnlyReason);
  return DosOk;
}

// What refuses the replace of the catalog by the copy in slot before anything is done: the
// catalog's status now (*now) must show the very file that was read, a plain one the user may
// write, in a directory where the copy's name can be removed again by the rename.
DosError ReplaceRefusal(const CopySlot& slot, const CopyFacts& facts, struct stat* now) {
  const char* catalog = facts.CatalogHost.c_str();
  if (fstatat(slot.DirFd, catalog, now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return FailOn(slot.DirFd, catalog, errno, DosCall::Rename);
    return RefuseOn(slot.DirFd, catalog, DosSharingViolation, GoneReason);
  }
  if (S_ISLNK(now->st_mode)) return RefuseOn(slot.DirFd, catalog, DosAccessDenied, LinkedCatalogReason);
  if (!S_ISREG(now->st_mode)) return RefuseOn(slot.DirFd, catalog, DosAccessDenied, NotPlainReason);
  if (DosError error = CheckWritable(slot.DirFd, catalog, *now)) return error;
  if (!SameVersion(*now, facts.Seen)) return RefuseOn(slot.DirFd, catalog, DosSharingViolation, ChangedReason);
  if (!slot.Named && NamesAreFixed(slot.DirFd)) return RefuseOn(slot.DirFd, catalog, DosAccessDenied, FixedNamesReason);
  return DosOk;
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
  const std::size_t checked = CopyPrefix.size() + CopyDigits;
  char check[CheckDigits];
  PutHex(check, NameCheck(host_name.substr(0, checked)), CheckDigits);
  return host_name.substr(checked) == std::string_view(check, CheckDigits);
}

namespace {

// What a copy of the catalog catalog_name needs before one is made: its directory, its host name,
// and its extended attributes as source shows them now.
DosError PrepareCopy(std::string_view catalog_name, DosHandle source, ResolvedPath* where,
                     std::vector<KeptAttribute>* attributes) {
  if (DosError error = ResolveDosPath(catalog_name, DosCall::Create, where)) return error;
  if (where->NamesDir) return RefuseOn(where->Dir.Fd, "", DosAccessDenied, HostReason(EISDIR));
  if (where->Index < 0) return RefuseOn(where->Dir.Fd, where->Leaf, DosFileNotFound, HostReason(ENOENT));
  // Whether the name still leads to the file that was read, with the content that was read, is
  // asked once, at the replace, against the version the reading began with.
  if (int error = ReadAttributes(source, attributes))
    return CannotKeep(where->Dir.Fd, FoundEntry(*where).Host, "extended attributes", error);
  return DosOk;
}

// Takes a slot for a copy in the directory of where; -1 where none is left or the directory cannot
// be held, the failure noted.
int RecordCopy(const ResolvedPath& where, const std::string& catalog_host, DosError* error) {
  const int at = TakeSlot();
  if (at < 0) {
    *error = RefuseOn(where.Dir.Fd, catalog_host, DosTooManyOpenFiles, HostReason(EMFILE));
    return -1;
  }
  CopySlot& slot = Slots[at];
  slot.Live = 1;
  if (where.Dir.Fd != AT_FDCWD) {
    slot.DirFd = fcntl(where.Dir.Fd, F_DUPFD_CLOEXEC, 0);
    if (slot.DirFd < 0) {
      const int failed = errno;
      Forget(at);
      *error = FailOn(where.Dir.Fd, "", failed, DosCall::Create);
      return -1;
    }
  }
  return at;
}

// The failure of a copy that the directory refused, under the catalog's name: the copy's is the
// program's own, and gone at the stop. Where the directory refuses the copy, a catalog the user may
// not write is the reason to tell: it reads the same whoever runs the program, root whom the
// directory lets in included.
DosError CopyRefused(const ResolvedPath& where, const std::string& catalog_host, int error) {
  struct stat now;
  if ((error == EACCES || error == EPERM || error == EROFS) &&
      StatusAt(where.Dir.Fd, catalog_host.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
      MayNotWrite(where.Dir.Fd, catalog_host.c_str(), now))
    return RefuseOn(where.Dir.Fd, catalog_host, DosAccessDenied, ReadOnlyReason);
  return FailOn(where.Dir.Fd, catalog_host, error, DosCall::Create);
}

}  // namespace

DosError DosCreateCopy(std::string_view catalog_name, DosHandle source, const DosFileVersion& read, DosCopy* copy,
                       DosHandle* handle) {
  if (int injected = InjectedErrno(DosCall::Create)) return FailOn(AT_FDCWD, catalog_name, injected, DosCall::Create);
  ResolvedPath where;
  std::vector<KeptAttribute> attributes;
  if (DosError error = PrepareCopy(catalog_name, source, &where, &attributes)) return error;
  const std::string& catalog_host = FoundEntry(where).Host;
  DosError recorded = DosOk;
  const int at = RecordCopy(where, catalog_host, &recorded);
  if (at < 0) return recorded;
  CopySlot& slot = Slots[at];
  // No permission bit until the replace gives it the catalog's, but for reading by its owner, the
  // user who has just read the catalog, where the catalog's owner may read it too: the copy is
  // never more open than the catalog, whatever the umask or a default ACL of the directory would
  // give it.
  constexpr int Access = O_RDWR | O_CLOEXEC | O_NOCTTY;
  const mode_t mode = static_cast<mode_t>(read.Mode & S_IRUSR);
  int fd = NoUnnamedCopies ? -1 : RetryEintr([&] { return openat(slot.DirFd, ".", O_TMPFILE | Access, mode); });
  if (fd < 0 && (NoUnnamedCopies || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: the copy is named from the start, where its name can be
    // removed again.
    if (NamesAreFixed(slot.DirFd)) {
      Forget(at);
      return RefuseOn(where.Dir.Fd, catalog_host, DosAccessDenied, FixedNamesReason);
    }
    for (int tries = 0; fd < 0 && tries < NameTries; ++tries) {
      NextName(slot);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      slot.Named = 1;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      fd = RetryEintr([&] { return openat(slot.DirFd, slot.Host, O_CREAT | O_EXCL | Access, mode); });
      if (fd < 0) {
        // Not ours: a name taken by another program must never be removed at a stop.
        slot.Named = 0;
        if (errno != EEXIST) break;
      }
    }
  }
  if (fd < 0) {
    const int error = errno;
    Forget(at);
    return CopyRefused(where, catalog_host, error);
  }
  slot.Fd = fd;
  // The writer gets a handle of its own: its close must not end an unnamed copy.
  const int written = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (written < 0) {
    const int error = errno;
    if (slot.Named) unlinkat(slot.DirFd, slot.Host, 0);
    Forget(at);
    return FailOn(where.Dir.Fd, catalog_host, error, DosCall::Create);
  }
  // A failing write to the copy concerns the catalog it is to become, and is told under its name.
  NoteHandleOpened(written, slot.DirFd, catalog_host);
  Facts[at] = {catalog_host, where.Map, where.Index, read, std::move(attributes)};
  *copy = at;
  *handle = written;
  return DosOk;
}

DosError DosPlanCopy(std::string_view catalog_name, DosHandle source, const DosFileVersion& read, DosCopy* copy) {
  // A refusal names the operation the real service would have failed in.
  NoteServiceStart(DosCall::Create);
  ResolvedPath where;
  std::vector<KeptAttribute> attributes;
  if (DosError error = PrepareCopy(catalog_name, source, &where, &attributes)) return error;
  const std::string& catalog_host = FoundEntry(where).Host;
  DosError recorded = DosOk;
  const int at = RecordCopy(where, catalog_host, &recorded);
  if (at < 0) return recorded;
  if (NoUnnamedCopies && NamesAreFixed(Slots[at].DirFd)) {
    Forget(at);
    return RefuseOn(where.Dir.Fd, catalog_host, DosAccessDenied, FixedNamesReason);
  }
  if (int error = NewNameRefusal(Slots[at].DirFd)) {
    Forget(at);
    return CopyRefused(where, catalog_host, error);
  }
  Facts[at] = {catalog_host, where.Map, where.Index, read, std::move(attributes)};
  *copy = at;
  return DosOk;
}

DosError DosReplaceByCopy(DosCopy copy) {
  if (!IsRecorded(copy)) return RefuseOn(AT_FDCWD, "", DosFileNotFound, HostReason(ENOENT));
  CopySlot& slot = Slots[copy];
  const CopyFacts& facts = Facts[copy];
  const char* catalog = facts.CatalogHost.c_str();
  if (int injected = InjectedErrno(DosCall::Rename)) return FailOn(slot.DirFd, catalog, injected, DosCall::Rename);
  struct stat now;
  if (DosError error = ReplaceRefusal(slot, facts, &now)) return error;
  if (DosError error = KeepAccess(slot, facts)) return error;
  if (UnsafeReplacePlanned()) {
    // The wrong order, for the fault sweep's negative control only: between the two steps the
    // content exists only in the copy.
    if (int injected = InjectedErrno(DosCall::Delete)) return FailOn(slot.DirFd, catalog, injected, DosCall::Delete);
    if (unlinkat(slot.DirFd, catalog, 0) != 0) return FailOn(slot.DirFd, catalog, errno, DosCall::Delete);
    if (int injected = InjectedErrno(DosCall::Rename)) return FailOn(slot.DirFd, catalog, injected, DosCall::Rename);
  }
  if (!slot.Named) {
    if (DosError error = NameCopy(slot, catalog)) return error;
  }
  // The old file keeps its other names; the change time the rename gives it is the run's own.
  const OwnedFd old(now.st_nlink > 1 ? openat(slot.DirFd, catalog, O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1);
  // A window of microseconds remains between the comparison and the rename; no host call closes it.
  if (renameat(slot.DirFd, slot.Host, slot.DirFd, catalog) != 0)
    return FailOn(slot.DirFd, catalog, errno, DosCall::Rename);
  // Asked as the version the reading began with was, whatever a library in between makes of file times.
  struct stat after;
  if (old.Fd >= 0 && fstatat(old.Fd, "", &after, AT_EMPTY_PATH) == 0 && after.st_dev == now.st_dev &&
      after.st_ino == now.st_ino) {
    OwnChanges.push_back({static_cast<std::uint64_t>(now.st_dev), static_cast<std::uint64_t>(now.st_ino),
                          now.st_ctim.tv_sec, now.st_ctim.tv_nsec, after.st_ctim.tv_sec, after.st_ctim.tv_nsec});
  }
  if (facts.Map != nullptr && IsLiveNameMap(facts.Map) && !facts.Map->Entries[facts.Index].Gone) {
    facts.Map->Entries[facts.Index].Attr = AttrOf(facts.CatalogHost, now);
  }
  // The copy's name went with the rename: a stop from here on must not remove what may bear it now.
  slot.Named = 0;
  const DosError flushed = FlushDirectory(slot.DirFd);
  Forget(copy);
  return flushed;
}

namespace {

// True where the user is in group, as its primary group or a supplementary one.
bool InGroup(gid_t group) {
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

// Whether a copy the running user makes in the directory of slot could be given the catalog's owner
// and group, as KeepAccess gives them: another owner only by root, and a group other than the one a
// new file there gets only where it is one of the user's.
bool MayKeepOwnerAndGroup(const CopySlot& slot, const DosFileVersion& want) {
  if (geteuid() == 0) return true;
  if (want.Owner != geteuid()) return false;
  struct stat dir;
  const gid_t given = fstatat(slot.DirFd, ".", &dir, 0) == 0 && (dir.st_mode & S_ISGID) ? dir.st_gid : getegid();
  return want.Group == given || InGroup(want.Group);
}

}  // namespace

DosError DosCheckReplace(DosCopy planned) {
  NoteServiceStart(DosCall::Rename);
  if (!IsRecorded(planned)) return RefuseOn(AT_FDCWD, "", DosFileNotFound, HostReason(ENOENT));
  const CopySlot& slot = Slots[planned];
  const CopyFacts& facts = Facts[planned];
  struct stat now;
  DosError error = ReplaceRefusal(slot, facts, &now);
  if (error == DosOk && !MayKeepOwnerAndGroup(slot, facts.Seen))
    error = CannotKeep(slot.DirFd, facts.CatalogHost, "owner and group", EPERM);
  Forget(planned);
  return error;
}

DosError DosCheckNewCatalogReplace(std::string_view catalog_name) {
  NoteServiceStart(DosCall::Rename);
  ResolvedPath where;
  if (DosError error = ResolveDosPath(catalog_name, DosCall::Create, &where)) return error;
  if (NamesAreFixed(where.Dir.Fd)) return RefuseOn(where.Dir.Fd, where.Leaf, DosAccessDenied, FixedNamesReason);
  return DosOk;
}

DosError DosDropCopy(DosCopy copy) {
  if (!IsRecorded(copy)) return RefuseOn(AT_FDCWD, "", DosFileNotFound, HostReason(ENOENT));
  const CopySlot& slot = Slots[copy];
  const std::string_view catalog = Facts[copy].CatalogHost;
  if (int injected = InjectedErrno(DosCall::Delete)) return FailOn(slot.DirFd, catalog, injected, DosCall::Delete);
  if (slot.Named && unlinkat(slot.DirFd, slot.Host, 0) != 0) return FailOn(slot.DirFd, catalog, errno, DosCall::Delete);
  Forget(copy);
  return DosOk;
}

void DosRemoveCopies() {
  const int used = SlotsInUse;
  for (int i = 0; i < used; ++i) {
    if (!Slots[i].Live) continue;
    if (Slots[i].Named) unlinkat(Slots[i].DirFd, Slots[i].Host, 0);
    Slots[i].Named = 0;
    Slots[i].Live = 0;
  }
}

void ForgetCopies() {
  for (int i = 0; i < SlotsInUse; ++i) Forget(i);
  SlotsInUse = 0;
  FirstFree = 0;
  NameCounter = 0;
  ProcessNumber = 0;
  OwnChanges.clear();
  NoUnnamedCopies = false;
}

void PretendNoUnnamedCopies(bool pretend) { NoUnnamedCopies = pretend; }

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
  if (!IsCopyHostName(host_name)) return;
  struct stat st;
  if (fstatat(dir_fd, host_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_uid != geteuid())
    return;
  // A read-only mount or a directory the user may not write keeps it; that stops nothing.
  unlinkat(dir_fd, host_name, 0);
}

}  // namespace kovra
