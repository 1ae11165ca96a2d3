#include "platform/dos_text.h"
#include "platform/temp_copies.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/dir_records.h"
#include "platform/fault_plan.h"
#include "platform/host_calls.h"
#include "platform/name_map.h"
#include "platform/path_resolution.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"

// A copy lives beside its catalog, so that putting it in the catalog's place is one atomic rename.
// Where the file system allows it a copy has no name at all until that rename, so that a run killed
// while it writes leaves nothing; elsewhere, and for the moment between its naming and the rename,
// it bears a host name of the program's own (platform/dos_names.h), a shape that no name a user
// gives by chance is likely to have. Every copy is recorded, in fixed storage and before it gets a
// name, so that every stop, a stop by signal included, can remove the copies it leaves; a run that
// takes a directory's lock removes what killed runs of the same user left there.

namespace kovra {

namespace {

// Tries of further names when one is taken, which only another program can have done.
constexpr int NameTries = 64;

constexpr const char* ChangedReason = DosTextMark("changed by another program during the run; its version is kept");
constexpr const char* GoneReason = DosTextMark("removed or renamed by another program during the run");
constexpr const char* NoNewFileReason =
    DosTextMark("Permission denied; a catalog that must be rewritten needs a new file in this directory");
constexpr const char* FixedNamesReason = DosTextMark(
    "cannot be replaced: its directory is append-only or immutable, so no name added to it could be removed");

// What of the catalog's access a copy could not be given: the catalog is named, the copy has none
// worth telling.
DosError CannotKeep(int dir_fd, std::string_view catalog_host, std::string_view what, int host_errno) {
  const std::string reason =
      DosFormat(DosText("its %s cannot be kept (%s); the catalog is left as it was"), {what, HostReason(host_errno)});
  return RefuseOn(dir_fd, catalog_host, DosAccessDenied, reason);
}

// The next name of the pattern: the process's number, a count of its copies, then their check.
void NextName(CopySlot& slot) {
  CopyState& copies = Platform.Copies;
  if (copies.ProcessNumber == 0) copies.ProcessNumber = static_cast<unsigned long>(getpid()) & 0xFFFFFFFFul;
  MakeCopyHostName(copies.ProcessNumber, copies.NameCounter++, slot.Host);
}

int TakeSlot() {
  for (int i = Platform.Copies.FirstFree; i < MaxCopies; ++i) {
    if (Platform.Copies.Slots[i].Live) continue;
    Platform.Copies.FirstFree = i + 1;
    if (i >= Platform.Copies.SlotsInUse) {
      Platform.Copies.Facts.resize(static_cast<std::size_t>(i) + 1);
      Platform.Copies.SlotsInUse = i + 1;
    }
    return i;
  }
  return -1;
}

void Forget(DosCopy copy) {
  CopySlot& slot = Platform.Copies.Slots[copy];
  slot.Live = 0;
  slot.Named = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (slot.Fd >= 0) close(slot.Fd);
  slot.Fd = -1;
  if (slot.DirFd >= 0) close(slot.DirFd);
  slot.DirFd = AT_FDCWD;
  Platform.Copies.Facts[copy] = CopyFacts{};
  if (copy < Platform.Copies.FirstFree) Platform.Copies.FirstFree = copy;
}

bool IsRecorded(DosCopy copy) { return copy >= 0 && copy < MaxCopies && Platform.Copies.Slots[copy].Live; }

// True when the change time now is the one seen, or one that the run's own replaces moved it to.
bool SameChangeTime(const struct stat& now, const DosFileVersion& seen) {
  std::int64_t sec = seen.ChangedSec, nsec = seen.ChangedNsec;
  for (std::size_t hops = 0;; ++hops) {
    if (now.st_ctim.tv_sec == sec && now.st_ctim.tv_nsec == nsec) return true;
    if (hops == Platform.Copies.OwnChanges.size()) return false;
    const OwnChange* next = nullptr;
    for (const OwnChange& own : Platform.Copies.OwnChanges) {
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
// owner and group first (a change of them may clear the set-id bits), then, where there are
// extended attributes to set or take away, the owner's permission bits, which the host asks of
// whoever sets an ordinary one, and the attributes themselves (setting an ACL sets the permission
// bits with it), the whole mode last. The catalog's owner may write it (a read-only catalog is
// refused before), so no step gives more than it has. What the copy has and the catalog lacks is
// taken away: an ACL that a directory's default gave it would let others in. The result is asked
// again after each change, since the host may leave out a bit without a word (the set-group bit of
// a group the user is not in).
DosError KeepAccess(const CopySlot& slot, const CopyFacts& facts) {
  const int fd = slot.Fd;
  const int dir = slot.DirFd;
  const std::string& catalog = facts.CatalogHost;
  const DosFileVersion& want = facts.Seen;
  struct stat own;
  if (StatusOf(fd, &own) != 0) return FailOn(dir, catalog, errno, DosCall::Rename);
  if (own.st_uid != want.Owner || own.st_gid != want.Group) {
    const uid_t owner = own.st_uid != want.Owner ? want.Owner : static_cast<uid_t>(-1);
    const gid_t group = own.st_gid != want.Group ? want.Group : static_cast<gid_t>(-1);
    if (fchown(fd, owner, group) != 0) return CannotKeep(dir, catalog, DosText("owner and group"), errno);
    if (StatusOf(fd, &own) != 0) return FailOn(dir, catalog, errno, DosCall::Rename);
  }
  const mode_t mode = static_cast<mode_t>(want.Mode & 07777);
  std::vector<KeptAttribute> has;
  if (int error = ReadAttributes(fd, &has)) return CannotKeep(dir, catalog, DosText("extended attributes"), error);
  // The attributes to take away and to set: only where there are any does the copy need the owner's
  // bits first, and its mode is asked again after them.
  std::vector<const KeptAttribute*> extras, missing;
  for (const KeptAttribute& extra : has) {
    if (FindAttribute(facts.Attributes, extra.Name) == nullptr) extras.push_back(&extra);
  }
  for (const KeptAttribute& attribute : facts.Attributes) {
    const KeptAttribute* now = FindAttribute(has, attribute.Name);
    if (now == nullptr || now->Value != attribute.Value) missing.push_back(&attribute);
  }
  if (!extras.empty() || !missing.empty()) {
    if ((own.st_mode & 0777) != (mode & 0700) && fchmod(fd, mode & 0700) != 0)
      return CannotKeep(dir, catalog, DosText("mode"), errno);
    for (const KeptAttribute* extra : extras) {
      if (fremovexattr(fd, extra->Name.c_str()) != 0 && errno != ENODATA)
        return CannotKeep(dir, catalog, DosFormat(DosText("lack of the extended attribute %s"), {extra->Name}), errno);
    }
    for (const KeptAttribute* attribute : missing) {
      if (fsetxattr(fd, attribute->Name.c_str(), attribute->Value.data(), attribute->Value.size(), 0) != 0)
        return CannotKeep(dir, catalog, DosFormat(DosText("extended attribute %s"), {attribute->Name}), errno);
    }
    if (StatusOf(fd, &own) != 0) return FailOn(dir, catalog, errno, DosCall::Rename);
  }
  // The status in hand was asked after every change so far; it is asked again after this one.
  if ((own.st_mode & 07777) != mode) {
    if (fchmod(fd, mode) != 0) return CannotKeep(dir, catalog, DosText("mode"), errno);
    if (StatusOf(fd, &own) != 0) return FailOn(dir, catalog, errno, DosCall::Rename);
  }
  if (own.st_uid != want.Owner || own.st_gid != want.Group) return CannotKeep(dir, catalog, DosText("owner and group"), EPERM);
  if ((own.st_mode & 07777) != mode) return CannotKeep(dir, catalog, DosText("mode"), EPERM);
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

// Refuses the file st describes under host_name where the user may not write it: its owner may not
// (the rule for root too), or an access check with the effective ids refuses it.
DosError CheckWritable(int dir_fd, std::string_view host_name, const struct stat& st) {
  if (const int denial = WriteDenial(dir_fd, std::string(host_name).c_str(), st))
    return RefuseUnwritable(dir_fd, host_name, denial);
  return DosOk;
}

// What refuses the replace of the catalog by the copy in slot before anything is done: the
// catalog's status now (*now) must show the very file that was read, a plain one the user may
// write, in a directory where the copy's name can be removed again by the rename.
DosError ReplaceRefusal(const CopySlot& slot, const CopyFacts& facts, struct stat* now) {
  const char* catalog = facts.CatalogHost.c_str();
  if (StatusAt(slot.DirFd, catalog, now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return FailOn(slot.DirFd, catalog, errno, DosCall::Rename);
    return RefuseOn(slot.DirFd, catalog, DosSharingViolation, DosText(GoneReason));
  }
  if (S_ISLNK(now->st_mode)) return RefuseOn(slot.DirFd, catalog, DosAccessDenied, DosText(LinkedCatalogReason));
  if (!S_ISREG(now->st_mode)) return RefuseOn(slot.DirFd, catalog, DosAccessDenied, DosText(NotPlainReason));
  if (DosError error = CheckWritable(slot.DirFd, catalog, *now)) return error;
  if (!SameVersion(*now, facts.Seen)) return RefuseOn(slot.DirFd, catalog, DosSharingViolation, DosText(ChangedReason));
  if (!slot.Named && NamesAreFixed(slot.DirFd)) return RefuseOn(slot.DirFd, catalog, DosAccessDenied, DosText(FixedNamesReason));
  return DosOk;
}

}  // namespace

DosError DosVersionOf(DosHandle handle, DosFileVersion* version) {
  // Asked with the host call the replace asks the catalog's name with, so that both answers come
  // from one kind of call, whatever a library in between makes of file times.
  struct stat st;
  if (!TakeOpenStatus(handle, &st) && StatusAt(handle, "", &st, AT_EMPTY_PATH) != 0) {
    const int error = errno;
    NoteHostFailure(DosErrorFromErrno(error, DosCall::Open), "", error);
    return DosErrorFromErrno(error, DosCall::Open);
  }
  *version = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
              st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec,
              st.st_uid, st.st_gid, st.st_mode};
  return DosOk;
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
    return CannotKeep(where->Dir.Fd, FoundEntry(*where).Host, DosText("extended attributes"), error);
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
  CopySlot& slot = Platform.Copies.Slots[at];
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

// Everything a copy and a preview's stand-in for it share: the catalog resolved, its attributes
// read, and a slot taken (*at).
DosError BeginCopy(std::string_view catalog_name, DosHandle source, ResolvedPath* where,
                   std::vector<KeptAttribute>* attributes, int* at) {
  if (DosError error = PrepareCopy(catalog_name, source, where, attributes)) return error;
  DosError recorded = DosOk;
  *at = RecordCopy(*where, FoundEntry(*where).Host, &recorded);
  return *at < 0 ? recorded : DosOk;
}

// The failure of a copy that the directory refused, under the catalog's name or the directory's:
// the copy's is the program's own, and gone at the stop. Where the directory refuses the copy, a
// catalog the user may not write is the reason to tell: it reads the same whoever runs the program,
// root whom the directory lets in included.
DosError CopyRefused(const ResolvedPath& where, const std::string& catalog_host, int error) {
  struct stat now;
  int denial = 0;
  if ((error == EACCES || error == EPERM || error == EROFS) &&
      StatusAt(where.Dir.Fd, catalog_host.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
      (denial = WriteDenial(where.Dir.Fd, catalog_host.c_str(), now)) != 0)
    return RefuseUnwritable(where.Dir.Fd, catalog_host, denial);
  // Otherwise the directory is what refuses, and is named: the catalog itself would let the user in.
  if (error == EACCES) return RefuseOn(where.Dir.Fd, "", DosAccessDenied, DosText(NoNewFileReason));
  return FailOn(where.Dir.Fd, catalog_host, error, DosCall::Create);
}

}  // namespace

DosError DosCreateCopy(std::string_view catalog_name, DosHandle source, const DosFileVersion& read, DosCopy* copy,
                       DosHandle* handle) {
  if (int injected = InjectedErrno(DosCall::Create)) return FailOn(AT_FDCWD, catalog_name, injected, DosCall::Create);
  ResolvedPath where;
  std::vector<KeptAttribute> attributes;
  int at = -1;
  if (DosError error = BeginCopy(catalog_name, source, &where, &attributes, &at)) return error;
  const std::string& catalog_host = FoundEntry(where).Host;
  CopySlot& slot = Platform.Copies.Slots[at];
  // A named copy has no permission bit until the replace gives it the catalog's, but for reading
  // by its owner, the user who has just read the catalog, where the catalog's owner may read it
  // too: it is never more open than the catalog, whatever the umask or a default ACL of the
  // directory would give it. An unnamed one is out of every other program's reach until the
  // replace has given it the catalog's access and links it: it is made with the catalog's
  // permission bits, so that where the umask keeps them they need no change.
  constexpr int Access = O_RDWR | O_CLOEXEC | O_NOCTTY;
  const mode_t mode = static_cast<mode_t>(read.Mode & S_IRUSR);
  const mode_t unnamed_mode = static_cast<mode_t>(read.Mode & 0777);
  int fd = Platform.Copies.NoUnnamedCopies
               ? -1
               : RetryEintr([&] { return openat(slot.DirFd, ".", O_TMPFILE | Access, unnamed_mode); });
  if (fd < 0 && (Platform.Copies.NoUnnamedCopies || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: the copy is named from the start, where its name can be
    // removed again.
    if (NamesAreFixed(slot.DirFd)) {
      Forget(at);
      return RefuseOn(where.Dir.Fd, catalog_host, DosAccessDenied, DosText(FixedNamesReason));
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
  Platform.Copies.Facts[at] = {catalog_host, where.Map, where.Index, read, std::move(attributes)};
  *copy = at;
  *handle = written;
  return DosOk;
}

DosError DosAskCreateCopy(std::string_view catalog_name, DosHandle source, const DosFileVersion& read, DosCopy* copy) {
  // A refusal names the operation the real service would have failed in.
  NoteServiceStart(DosCall::Create);
  ResolvedPath where;
  std::vector<KeptAttribute> attributes;
  int at = -1;
  if (DosError error = BeginCopy(catalog_name, source, &where, &attributes, &at)) return error;
  const std::string& catalog_host = FoundEntry(where).Host;
  if (Platform.Copies.NoUnnamedCopies && NamesAreFixed(Platform.Copies.Slots[at].DirFd)) {
    Forget(at);
    return RefuseOn(where.Dir.Fd, catalog_host, DosAccessDenied, DosText(FixedNamesReason));
  }
  if (int error = NewNameRefusal(Platform.Copies.Slots[at].DirFd)) {
    Forget(at);
    return CopyRefused(where, catalog_host, error);
  }
  Platform.Copies.Facts[at] = {catalog_host, where.Map, where.Index, read, std::move(attributes)};
  *copy = at;
  return DosOk;
}

DosError DosReplaceByCopy(DosCopy copy) {
  if (!IsRecorded(copy)) return RefuseOn(AT_FDCWD, "", DosFileNotFound, HostReason(ENOENT));
  CopySlot& slot = Platform.Copies.Slots[copy];
  const CopyFacts& facts = Platform.Copies.Facts[copy];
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
  if (old.Fd >= 0 && StatusAt(old.Fd, "", &after, AT_EMPTY_PATH) == 0 && after.st_dev == now.st_dev &&
      after.st_ino == now.st_ino) {
    Platform.Copies.OwnChanges.push_back({static_cast<std::uint64_t>(now.st_dev), static_cast<std::uint64_t>(now.st_ino),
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
  const gid_t given = StatusAt(slot.DirFd, ".", &dir, 0) == 0 && (dir.st_mode & S_ISGID) ? dir.st_gid : getegid();
  return want.Group == given || InGroup(want.Group);
}

}  // namespace

DosError DosAskReplaceByCopy(DosCopy planned) {
  NoteServiceStart(DosCall::Rename);
  if (!IsRecorded(planned)) return RefuseOn(AT_FDCWD, "", DosFileNotFound, HostReason(ENOENT));
  const CopySlot& slot = Platform.Copies.Slots[planned];
  const CopyFacts& facts = Platform.Copies.Facts[planned];
  struct stat now;
  DosError error = ReplaceRefusal(slot, facts, &now);
  if (error == DosOk && !MayKeepOwnerAndGroup(slot, facts.Seen))
    error = CannotKeep(slot.DirFd, facts.CatalogHost, DosText("owner and group"), EPERM);
  // The host renames nothing over an append-only or immutable file: the replace's own failure.
  if (error == DosOk && FileIsFixed(slot.DirFd, facts.CatalogHost.c_str()))
    error = FailOn(slot.DirFd, facts.CatalogHost, EPERM, DosCall::Rename);
  Forget(planned);
  return error;
}

DosError DosAskReplaceNewCatalog(std::string_view catalog_name) {
  NoteServiceStart(DosCall::Rename);
  ResolvedPath where;
  if (DosError error = ResolveDosPath(catalog_name, DosCall::Create, &where)) return error;
  if (NamesAreFixed(where.Dir.Fd)) return RefuseOn(where.Dir.Fd, where.Leaf, DosAccessDenied, DosText(FixedNamesReason));
  return DosOk;
}

bool DosAppendsInPlace(std::string_view catalog_name) {
  ResolvedPath where;
  if (ResolveDosPath(catalog_name, DosCall::Open, &where) != DosOk || where.NamesDir || where.Index < 0) return false;
  const char* catalog = FoundEntry(where).Host.c_str();
  struct stat st;
  return NewNameRefusal(where.Dir.Fd) == EACCES && StatusAt(where.Dir.Fd, catalog, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode) && !MayNotWrite(where.Dir.Fd, catalog, st);
}

namespace {

// Notes a failure of the write in place under the catalog's path; host_errno 0 for a write the
// disk took only in part.
DosError FailInPlace(int fd, int host_errno, DosCall call) {
  const DosError error = host_errno != 0 ? DosErrorFromErrno(host_errno, call) : DosWriteFault;
  NoteFailure(error, HostPathOfHandle(fd), host_errno != 0 ? HostReason(host_errno) : DosReason(error));
  return error;
}

// Puts the catalog behind fd back as it was: tail, the bytes that stood from at on, and its old size.
void PutBack(int fd, std::uint64_t at, const std::string& tail, off_t size) {
  if (!tail.empty()) RetryEintr([&] { return pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(at)); });
  RetryEintr([&] { return ftruncate(fd, size); });
  RetryEintr([&] { return fsync(fd); });
}

// Writes bytes at at in one call, cuts the file behind them and forces it to disk: 0, the failure's
// errno, or -1 for a write the disk took only in part; *failed names the call that failed.
int WriteCutFlush(int fd, std::uint64_t at, std::string_view bytes, off_t size, DosCall* failed) {
  *failed = DosCall::Write;
  if (int injected = InjectedErrno(DosCall::Write)) return injected;
  const ssize_t put = RetryEintr([&] { return pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)); });
  if (put < 0) return errno;
  if (static_cast<std::size_t>(put) != bytes.size()) return -1;
  const off_t end = static_cast<off_t>(at + bytes.size());
  if (end < size && RetryEintr([&] { return ftruncate(fd, end); }) != 0) return errno;
  *failed = DosCall::Flush;
  if (int injected = InjectedErrno(DosCall::Flush)) return injected;
  if (RetryEintr([&] { return fsync(fd); }) != 0 && errno != EINVAL) return errno;
  return 0;
}

}  // namespace

DosError DosWriteInPlace(DosHandle handle, std::uint64_t at, std::string_view bytes, const DosFileVersion& read) {
  // Asked as the version the reading began with was, whatever a library in between makes of file times.
  struct stat now;
  if (StatusAt(handle, "", &now, AT_EMPTY_PATH) != 0) return FailInPlace(handle, errno, DosCall::Write);
  if (!SameVersion(now, read)) {
    NoteFailure(DosSharingViolation, HostPathOfHandle(handle), DosText(ChangedReason));
    return DosSharingViolation;
  }
  // What the write covers, kept to be put back: only where something stands behind the data.
  std::string tail;
  if (at < static_cast<std::uint64_t>(now.st_size)) {
    try {
      tail.resize(static_cast<std::size_t>(static_cast<std::uint64_t>(now.st_size) - at));
    } catch (const std::bad_alloc&) {
      return FailInPlace(handle, ENOMEM, DosCall::Write);
    }
    const ssize_t got = RetryEintr([&] { return pread(handle, tail.data(), tail.size(), static_cast<off_t>(at)); });
    if (got < 0) return FailInPlace(handle, errno, DosCall::Read);
    if (static_cast<std::size_t>(got) != tail.size()) return FailInPlace(handle, EIO, DosCall::Read);
  }
  DosCall failed = DosCall::Write;
  const int error = WriteCutFlush(handle, at, bytes, now.st_size, &failed);
  if (error == 0) return DosOk;
  PutBack(handle, at, tail, now.st_size);
  return FailInPlace(handle, error < 0 ? 0 : error, failed);
}

DosError DosDropCopy(DosCopy copy) {
  if (!IsRecorded(copy)) return RefuseOn(AT_FDCWD, "", DosFileNotFound, HostReason(ENOENT));
  const CopySlot& slot = Platform.Copies.Slots[copy];
  const std::string_view catalog = Platform.Copies.Facts[copy].CatalogHost;
  if (int injected = InjectedErrno(DosCall::Delete)) return FailOn(slot.DirFd, catalog, injected, DosCall::Delete);
  if (slot.Named && unlinkat(slot.DirFd, slot.Host, 0) != 0) return FailOn(slot.DirFd, catalog, errno, DosCall::Delete);
  Forget(copy);
  return DosOk;
}

void DosRemoveCopies() {
  CopySlot* const slots = Platform.Copies.Slots;
  const int used = Platform.Copies.SlotsInUse;
  for (int i = 0; i < used; ++i) {
    if (!slots[i].Live) continue;
    if (slots[i].Named) unlinkat(slots[i].DirFd, slots[i].Host, 0);
    slots[i].Named = 0;
    slots[i].Live = 0;
  }
}

void PretendNoUnnamedCopies(bool pretend) { Platform.Copies.NoUnnamedCopies = pretend; }

void RemoveLeftoverCopies(int dir_fd) {
  const OwnedFd dir(RetryEintr([&] { return openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (dir.Fd < 0) return;
  DirRecords records{dir.Fd};
  int error = 0;
  while (const dirent64* found = NextDirRecord(records, &error)) {
    if (IsCopyHostName(found->d_name)) RemoveLeftoverCopy(dir.Fd, found->d_name);
  }
}

void RemoveLeftoverCopy(int dir_fd, const char* host_name) {
  if (!IsOwnCopyAt(dir_fd, host_name)) return;
  // A read-only mount or a directory the user may not write keeps it; that stops nothing.
  unlinkat(dir_fd, host_name, 0);
}

}  // namespace kovra
