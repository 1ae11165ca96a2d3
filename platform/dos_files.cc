#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/dos_names.h"
#include "platform/fault_plan.h"
#include "platform/host_calls.h"
#include "platform/path_resolution.h"

namespace kovra {

namespace {

DosError Fail(int host_errno, DosCall call) { return DosErrorFromErrno(host_errno, call); }

// A handle that is open, only not for writing, is refused as DOS refuses a write to a file opened
// for reading; any other bad handle is an invalid one.
DosError HandleError(DosHandle handle, int host_errno, DosCall call) {
  if (host_errno == EBADF || host_errno == EINVAL) {
    const int flags = fcntl(handle, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) == O_RDONLY) return DosAccessDenied;
  }
  return Fail(host_errno, call);
}

bool OwnerMayWrite(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// The status of the entry now (what it points to, for a link), to refuse read-only files by what
// they are at the moment of the change.
DosError StatusNow(const ResolvedPath& where, DosCall call, struct stat* st) {
  if (fstatat(where.Dir.Fd, FoundEntry(where).Host.c_str(), st, 0) != 0) return Fail(errno, call);
  return DosOk;
}

// Opens the listed file that where found. Refuses a directory, anything that has stopped being a
// plain file since the listing, and, for writing, a read-only file (the host would let root write).
DosError OpenListedFile(const ResolvedPath& where, int access, DosCall call, int* fd_out) {
  const NameEntry& entry = FoundEntry(where);
  if (entry.Attr & AttrDirectory) return DosAccessDenied;
  // Not blocking: a FIFO put in the file's place must not hold the run waiting for a writer.
  const int fd =
      RetryEintr([&] { return openat(where.Dir.Fd, entry.Host.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) return Fail(errno, call);
  struct stat st;
  DosError refusal = DosOk;
  if (fstat(fd, &st) != 0) {
    refusal = Fail(errno, call);
  } else if (!S_ISREG(st.st_mode) || (access != O_RDONLY && !OwnerMayWrite(st))) {
    refusal = DosAccessDenied;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    refusal = Fail(errno, call);
  }
  if (refusal != DosOk) {
    close(fd);
    return refusal;
  }
  *fd_out = fd;
  return DosOk;
}

// Makes a new file under the name as the caller spelt it. O_EXCL: whatever appeared under that name
// behind the program's back is never opened or emptied.
DosError CreateFresh(ResolvedPath& where, DosError if_exists, DosHandle* handle) {
  if (!IsSpellableName(where.Leaf)) return DosPathNotFound;
  const std::string host(SpeltHostName(where.Leaf));
  const int fd = RetryEintr(
      [&] { return openat(where.Dir.Fd, host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666); });
  if (fd < 0) return errno == EEXIST ? if_exists : Fail(errno, DosCall::Create);
  struct stat st;
  const std::uint8_t attr = fstat(fd, &st) == 0 ? AttrOf(host, st) : AttrArchive;
  AddNameEntry(*where.Map, host, attr);
  *handle = fd;
  return DosOk;
}

// Moves a file to a name that nothing answers to, never over anything that appeared there since.
int RenameNoReplace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  int done = renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE);
  if (done != 0 && errno == EINVAL) done = renameat(from_dir, from.c_str(), to_dir, to.c_str());
  return done;
}

// The new name must be free: nothing listed answers to it and nothing hidden bears it.
DosError CheckFreeName(const ResolvedPath& to) {
  if (to.NamesDir || to.Index >= 0 || HiddenNameTaken(*to.Map, to.Leaf)) return DosAccessDenied;
  if (!IsSpellableName(to.Leaf)) return DosPathNotFound;
  return DosOk;
}

std::uint8_t RenamedAttr(std::uint8_t attr, std::string_view new_host) {
  attr &= static_cast<std::uint8_t>(~AttrHidden);
  if (new_host[0] == '.') attr |= AttrHidden;
  return attr;
}

// Gives the file the owner and permission bits of the file it is to replace.
DosError TakeOwnerAndMode(const ResolvedPath& from, const struct stat& target) {
  const int fd = RetryEintr([&] {
    return openat(from.Dir.Fd, FoundEntry(from).Host.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  });
  if (fd < 0) return Fail(errno, DosCall::Rename);
  struct stat own;
  DosError error = DosOk;
  if (fstat(fd, &own) != 0) {
    error = Fail(errno, DosCall::Rename);
  } else {
    const bool other_owner = own.st_uid != target.st_uid || own.st_gid != target.st_gid;
    if (other_owner && fchown(fd, target.st_uid, target.st_gid) != 0) {
      // Not allowed to give the file away: it stays the caller's, which is no reason to stop.
    }
    if (fchmod(fd, target.st_mode & 0777) != 0) error = Fail(errno, DosCall::Rename);
  }
  close(fd);
  return error;
}

// Forces the directory's new entry to disk, so that a power cut leaves the old file or the new one.
DosError FlushDirectory(int dir_fd) {
  if (int injected = InjectedErrno(DosCall::Flush)) return Fail(injected, DosCall::Flush);
  const int fd = RetryEintr([&] { return openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return Fail(errno, DosCall::Flush);
  const int done = RetryEintr([&] { return fsync(fd); });
  const int error = errno;
  close(fd);
  return done == 0 || error == EINVAL ? DosOk : Fail(error, DosCall::Flush);
}

// The start of every service on an existing entry: the call is counted for the fault plan, and the
// name must resolve to an entry of its directory (a path that names a directory itself is refused).
DosError ResolveExisting(std::string_view name, DosCall call, ResolvedPath* where) {
  if (int injected = InjectedErrno(call)) return Fail(injected, call);
  if (DosError error = ResolveDosPath(name, call, where)) return error;
  if (where->NamesDir) return DosAccessDenied;
  if (where->Index < 0) return DosFileNotFound;
  return DosOk;
}

}  // namespace

DosError DosOpen(std::string_view name, DosOpenMode mode, DosHandle* handle) {
  ResolvedPath where;
  if (DosError error = ResolveExisting(name, DosCall::Open, &where)) return error;
  return OpenListedFile(where, mode == DosOpenMode::ReadWrite ? O_RDWR : O_RDONLY, DosCall::Open, handle);
}

DosError DosCreate(std::string_view name, DosHandle* handle) {
  if (int injected = InjectedErrno(DosCall::Create)) return Fail(injected, DosCall::Create);
  ResolvedPath where;
  if (DosError error = ResolveDosPath(name, DosCall::Create, &where)) return error;
  if (where.NamesDir) return DosAccessDenied;
  if (where.Index < 0) {
    if (HiddenNameTaken(*where.Map, where.Leaf)) return DosAccessDenied;
    return CreateFresh(where, DosAccessDenied, handle);
  }
  // The file that answers to the name is emptied in place: its host name stays, no case twin appears.
  int fd = -1;
  if (DosError error = OpenListedFile(where, O_RDWR, DosCall::Create, &fd)) return error;
  if (RetryEintr([&] { return ftruncate(fd, 0); }) != 0) {
    const int error = errno;
    close(fd);
    return Fail(error, DosCall::Create);
  }
  *handle = fd;
  return DosOk;
}

DosError DosCreateNew(std::string_view name, DosHandle* handle) {
  if (int injected = InjectedErrno(DosCall::Create)) return Fail(injected, DosCall::Create);
  ResolvedPath where;
  if (DosError error = ResolveDosPath(name, DosCall::Create, &where)) return error;
  if (where.NamesDir || where.Index >= 0 || HiddenNameTaken(*where.Map, where.Leaf)) return DosFileExists;
  return CreateFresh(where, DosFileExists, handle);
}

DosError DosRead(DosHandle handle, void* bytes, std::uint16_t count, std::uint16_t* got) {
  if (int injected = InjectedErrno(DosCall::Read)) return Fail(injected, DosCall::Read);
  if (handle < 0) return DosInvalidHandle;
  const ssize_t read_now = RetryEintr([&] { return read(handle, bytes, count); });
  if (read_now < 0) return HandleError(handle, errno, DosCall::Read);
  *got = static_cast<std::uint16_t>(read_now);
  return DosOk;
}

DosError DosWrite(DosHandle handle, const void* bytes, std::uint16_t count) {
  if (int injected = InjectedErrno(DosCall::Write)) return Fail(injected, DosCall::Write);
  if (handle < 0) return DosInvalidHandle;
  const char* next = static_cast<const char*>(bytes);
  std::size_t left = count;
  while (left > 0) {
    const ssize_t put = RetryEintr([&] { return write(handle, next, left); });
    if (put < 0) return HandleError(handle, errno, DosCall::Write);
    if (put == 0) return DosWriteFault;
    next += put;
    left -= static_cast<std::size_t>(put);
  }
  return DosOk;
}

DosError DosSeek(DosHandle handle, std::int32_t offset, DosSeekFrom from, std::uint32_t* position) {
  if (int injected = InjectedErrno(DosCall::Seek)) return Fail(injected, DosCall::Seek);
  if (handle < 0) return DosInvalidHandle;
  const off_t at = lseek(handle, offset, from == DosSeekFrom::Start ? SEEK_SET : SEEK_END);
  if (at < 0) return HandleError(handle, errno, DosCall::Seek);
  // A position beyond 32 bits cannot be told to the caller; DOS files never get there.
  if (at > static_cast<off_t>(UINT32_MAX)) return DosGeneralFailure;
  *position = static_cast<std::uint32_t>(at);
  return DosOk;
}

DosError DosTruncate(DosHandle handle) {
  if (int injected = InjectedErrno(DosCall::Truncate)) return Fail(injected, DosCall::Truncate);
  if (handle < 0) return DosInvalidHandle;
  const off_t at = lseek(handle, 0, SEEK_CUR);
  if (at < 0) return HandleError(handle, errno, DosCall::Truncate);
  if (RetryEintr([&] { return ftruncate(handle, at); }) != 0) return HandleError(handle, errno, DosCall::Truncate);
  return DosOk;
}

DosError DosFlush(DosHandle handle) {
  if (int injected = InjectedErrno(DosCall::Flush)) return Fail(injected, DosCall::Flush);
  if (handle < 0) return DosInvalidHandle;
  if (RetryEintr([&] { return fsync(handle); }) == 0) return DosOk;
  // A handle to something that keeps nothing on disk (a pipe, a terminal) has nothing to force.
  if (errno == EINVAL || errno == EROFS) return DosOk;
  return Fail(errno, DosCall::Flush);
}

DosError DosClose(DosHandle handle) {
  if (int injected = InjectedErrno(DosCall::Close)) {
    // The host lets the descriptor go even when close reports an error.
    if (handle >= 0) close(handle);
    return Fail(injected, DosCall::Close);
  }
  if (handle < 0) return DosInvalidHandle;
  // Never retried: after EINTR the descriptor is already gone, and another open may have reused it.
  if (close(handle) != 0 && errno != EINTR) return Fail(errno, DosCall::Close);
  return DosOk;
}

DosError DosDelete(std::string_view name) {
  ResolvedPath where;
  if (DosError error = ResolveExisting(name, DosCall::Delete, &where)) return error;
  if (FoundEntry(where).Attr & AttrDirectory) return DosAccessDenied;
  struct stat st;
  if (DosError error = StatusNow(where, DosCall::Delete, &st)) return error;
  if (!OwnerMayWrite(st)) return DosAccessDenied;
  if (unlinkat(where.Dir.Fd, FoundEntry(where).Host.c_str(), 0) != 0) return Fail(errno, DosCall::Delete);
  RemoveNameEntry(*where.Map, where.Index);
  return DosOk;
}

namespace {

// Gives the file at from the name that to asks for, which no entry bears yet, spelt as the caller
// spelt it; never replaces a file that came into its way meanwhile.
DosError MoveToFreeName(const ResolvedPath& from, const ResolvedPath& to) {
  if (DosError error = CheckFreeName(to)) return error;
  const std::string new_host(SpeltHostName(to.Leaf));
  if (RenameNoReplace(from.Dir.Fd, FoundEntry(from).Host, to.Dir.Fd, new_host) != 0)
    return Fail(errno, DosCall::Rename);
  const std::uint8_t attr = RenamedAttr(FoundEntry(from).Attr, new_host);
  RemoveNameEntry(*from.Map, from.Index);
  AddNameEntry(*to.Map, new_host, attr);
  return DosOk;
}

}  // namespace

DosError DosRename(std::string_view old_name, std::string_view new_name) {
  ResolvedPath from;
  if (DosError error = ResolveExisting(old_name, DosCall::Rename, &from)) return error;
  ResolvedPath to;
  if (DosError error = ResolveDosPath(new_name, DosCall::Rename, &to)) return error;
  return MoveToFreeName(from, to);
}

DosError DosReplace(std::string_view temp_name, std::string_view target_name) {
  ResolvedPath from;
  if (DosError error = ResolveExisting(temp_name, DosCall::Rename, &from)) return error;
  if (FoundEntry(from).Attr & AttrDirectory) return DosAccessDenied;
  ResolvedPath to;
  if (DosError error = ResolveDosPath(target_name, DosCall::Rename, &to)) return error;
  const std::string temp_host = FoundEntry(from).Host;

  if (!to.NamesDir && to.Index < 0) {
    // Nothing to replace: the file simply takes the name.
    if (DosError error = MoveToFreeName(from, to)) return error;
    return FlushDirectory(to.Dir.Fd);
  }

  if (to.NamesDir || (FoundEntry(to).Attr & AttrDirectory)) return DosAccessDenied;
  if (to.Map == from.Map && to.Index == from.Index) return DosAccessDenied;
  struct stat target;
  if (DosError error = StatusNow(to, DosCall::Rename, &target)) return error;
  if (!S_ISREG(target.st_mode) || !OwnerMayWrite(target)) return DosAccessDenied;
  if (DosError error = TakeOwnerAndMode(from, target)) return error;
  // The rename puts the file in place under the target's own host name; for a link, the link itself
  // is replaced and the file it pointed to stays as it was.
  const std::string target_host = FoundEntry(to).Host;
  if (UnsafeReplacePlanned()) {
    // The wrong order, for the fault sweep's negative control only: between the two steps the
    // content exists only under the copy's name.
    if (int injected = InjectedErrno(DosCall::Delete)) return Fail(injected, DosCall::Delete);
    if (unlinkat(to.Dir.Fd, target_host.c_str(), 0) != 0) return Fail(errno, DosCall::Delete);
    if (int injected = InjectedErrno(DosCall::Rename)) return Fail(injected, DosCall::Rename);
  }
  if (renameat(from.Dir.Fd, temp_host.c_str(), to.Dir.Fd, target_host.c_str()) != 0)
    return Fail(errno, DosCall::Rename);
  RemoveNameEntry(*from.Map, from.Index);
  FoundEntry(to).Attr = AttrOf(target_host, target);
  return FlushDirectory(to.Dir.Fd);
}

DosError DosGetAttributes(std::string_view path, std::uint8_t* attr) {
  if (int injected = InjectedErrno(DosCall::GetAttr)) return Fail(injected, DosCall::GetAttr);
  ResolvedPath where;
  // Only the name maps are asked: the attributes come from the listing of the directory.
  if (DosError error = ResolveDosPathForLookup(path, DosCall::GetAttr, &where)) return error;
  if (where.NamesDir) {
    *attr = AttrDirectory;
    return DosOk;
  }
  if (where.Index < 0) return DosFileNotFound;
  *attr = FoundEntry(where).Attr;
  return DosOk;
}

}  // namespace kovra
