#include "platform/dos_text.h"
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
#include "platform/platform_state.h"
#include "platform/stop_cause.h"

// Names and paths are DOS strings: "\" or "/" between components, an optional "C:" in front, each
// component matched to a host name through the name map of its directory (platform/name_map.h).

namespace kovra {

namespace {

// Each failure is noted with the host file it concerns, for the line that names a stop's cause: here
// the file behind a handle.
DosError FailOnHandle(DosHandle handle, DosError error, int host_errno) {
  NoteFailure(error, HostPathOfHandle(handle), host_errno != 0 ? HostReason(host_errno) : DosReason(error));
  return error;
}

// A handle that is open, only not for writing, is refused as DOS refuses a write to a file opened
// for reading; any other bad handle is an invalid one.
DosError HandleError(DosHandle handle, int host_errno, DosCall call) {
  if (host_errno == EBADF || host_errno == EINVAL) {
    const int flags = fcntl(handle, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) == O_RDONLY) return FailOnHandle(handle, DosAccessDenied, host_errno);
  }
  return FailOnHandle(handle, DosErrorFromErrno(host_errno, call), host_errno);
}

// The status of the entry now (what it points to, for a link), to refuse read-only files by what
// they are at the moment of the change.
DosError StatusNow(const ResolvedPath& where, DosCall call, struct stat* st) {
  if (StatusAt(where.Dir.Fd, FoundEntry(where).Host.c_str(), st, 0) != 0)
    return FailOn(where.Dir.Fd, HostNameOf(where), errno, call);
  return DosOk;
}

// Opens the listed file that where found. Refuses a directory, anything that has stopped being a
// plain file since the listing, and, for writing, a read-only file (the host would let root write).
DosError OpenListedFile(const ResolvedPath& where, int access, DosCall call, int* fd_out) {
  const NameEntry& entry = FoundEntry(where);
  if (entry.Attr & AttrDirectory) return RefuseOn(where.Dir.Fd, HostNameOf(where), DosAccessDenied, HostReason(EISDIR));
  // Not blocking: a FIFO put in the file's place must not hold the run waiting for a writer.
  const int fd =
      RetryEintr([&] { return openat(where.Dir.Fd, entry.Host.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) {
    // A file whose own mode denies the write is refused as read-only, in the same words whoever
    // runs the program: root, whom the host lets in, is refused by the rule below. Any other
    // refusal is the system's, in its words.
    const int error = errno;
    struct stat st;
    if (access != O_RDONLY && (error == EACCES || error == EPERM || error == EROFS) &&
        StatusAt(where.Dir.Fd, entry.Host.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
        WriteDenial(where.Dir.Fd, entry.Host.c_str(), st) == ReadOnlyMode)
      return RefuseOn(where.Dir.Fd, HostNameOf(where), DosAccessDenied, ReadOnlyReason);
    return FailOn(where.Dir.Fd, HostNameOf(where), error, call);
  }
  // Asked as the replace asks a catalog's name (fstatat), so that the version kept for the reading
  // compares with it whatever a library in between makes of file times.
  struct stat st;
  DosError refusal = DosOk;
  int denial = 0;
  if (StatusAt(fd, "", &st, AT_EMPTY_PATH) != 0) {
    refusal = FailOn(where.Dir.Fd, HostNameOf(where), errno, call);
  } else if (!S_ISREG(st.st_mode)) {
    refusal = RefuseOn(where.Dir.Fd, HostNameOf(where), DosAccessDenied, NotPlainReason);
  } else if (access != O_RDONLY && (denial = WriteDenial(where.Dir.Fd, entry.Host.c_str(), st)) != 0) {
    refusal = RefuseUnwritable(where.Dir.Fd, HostNameOf(where), denial);
  }
  // The non-blocking flag stays: on a regular file, which this now is, reads and writes never
  // block anyway, so taking it off would cost two calls for nothing.
  if (refusal != DosOk) {
    close(fd);
    return refusal;
  }
  NoteHandleOpened(fd, where.Dir.Fd, entry.Host);
  // A file opened for writing may change at once (emptied, written): only a reading's is kept.
  if (access == O_RDONLY) KeepOpenStatus(fd, st);
  *fd_out = fd;
  return DosOk;
}

// Makes a new file under the name as the caller spelt it (handle null: only asks whether the host
// would let it be made). O_EXCL: whatever appeared under that name behind the program's back is
// never opened or emptied.
DosError CreateFresh(ResolvedPath& where, DosError if_exists, DosHandle* handle) {
  if (!IsSpellableName(where.Leaf))
    return RefuseOn(where.Dir.Fd, HostNameOf(where), DosPathNotFound, HostReason(EINVAL));
  if (handle == nullptr) {
    if (int error = NewNameRefusal(where.Dir.Fd)) return FailOn(where.Dir.Fd, HostNameOf(where), error, DosCall::Create);
    return DosOk;
  }
  const std::string host(SpeltHostName(where.Leaf));
  const int fd = RetryEintr(
      [&] { return openat(where.Dir.Fd, host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666); });
  if (fd < 0) {
    if (errno == EEXIST) return RefuseOn(where.Dir.Fd, HostNameOf(where), if_exists, HostReason(EEXIST));
    return FailOn(where.Dir.Fd, HostNameOf(where), errno, DosCall::Create);
  }
  struct stat st;
  const std::uint8_t attr = StatusOf(fd, &st) == 0 ? AttrOf(host, st) : AttrArchive;
  AddNameEntry(*where.Map, host, attr);
  NoteHandleOpened(fd, where.Dir.Fd, host);
  *handle = fd;
  return DosOk;
}

// The start of every service on an existing entry: the call is counted for the fault plan, and the
// name must resolve to an entry of its directory (a path that names a directory itself is refused).
DosError ResolveExisting(std::string_view name, DosCall call, ResolvedPath* where) {
  if (int injected = InjectedErrno(call)) return FailOnName(name, DosErrorFromErrno(injected, call), injected);
  if (DosError error = ResolveDosPath(name, call, where)) return FailOnName(name, error, 0);
  if (where->NamesDir) return RefuseOn(where->Dir.Fd, HostNameOf(*where), DosAccessDenied, HostReason(EISDIR));
  if (where->Index < 0) return RefuseOn(where->Dir.Fd, HostNameOf(*where), DosFileNotFound, HostReason(ENOENT));
  return DosOk;
}

// A file reached through a symbolic link is never written: what a change would write is what the
// link points to, which may lie anywhere and belong to anyone. It is refused as a read-only file is.
DosError RefuseLink(const ResolvedPath& where) {
  struct stat st;
  if (StatusAt(where.Dir.Fd, FoundEntry(where).Host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
    return DosOk;
  return RefuseOn(where.Dir.Fd, HostNameOf(where), DosAccessDenied, DosText(LinkedCatalogReason));
}

// Every WritebackStep bytes written to a file, its disk is set to work on them (no wait), so that
// the flush that closes a rewrite finds most of its bytes written already: the disk writes while
// the program decodes, instead of after it. Only a hint to the host, whose failures the flush tells.
constexpr std::uint32_t WritebackStep = 1u << 20;

void StartWriteback(DosHandle handle, std::uint32_t count) {
  HostState& host = Platform.Host;
  if (host.WritingFd != handle) {
    host.WritingFd = handle;
    host.UnstartedBytes = 0;
  }
  host.UnstartedBytes += count;
  if (host.UnstartedBytes < WritebackStep) return;
  host.UnstartedBytes = 0;
  // From the start of the file: what is under way or written already is passed over.
  sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace

DosError DosOpen(std::string_view name, DosOpenMode mode, DosHandle* handle) {
  ResolvedPath where;
  if (DosError error = ResolveExisting(name, DosCall::Open, &where)) return error;
  if (mode == DosOpenMode::ReadWrite) {
    if (DosError error = RefuseLink(where)) return error;
  }
  return OpenListedFile(where, mode == DosOpenMode::ReadWrite ? O_RDWR : O_RDONLY, DosCall::Open, handle);
}

DosError DosAskOpenForWriting(std::string_view name) {
  ResolvedPath where;
  if (DosError error = ResolveExisting(name, DosCall::Open, &where)) return error;
  if (DosError error = RefuseLink(where)) return error;
  const NameEntry& entry = FoundEntry(where);
  // What OpenListedFile refuses, in its order: the open's own failure, then the file's kind and access.
  if (entry.Attr & AttrDirectory) return RefuseOn(where.Dir.Fd, HostNameOf(where), DosAccessDenied, HostReason(EISDIR));
  struct stat st;
  if (StatusAt(where.Dir.Fd, entry.Host.c_str(), &st, 0) != 0) return FailOn(where.Dir.Fd, HostNameOf(where), errno, DosCall::Open);
  const int denial = S_ISREG(st.st_mode) ? WriteDenial(where.Dir.Fd, entry.Host.c_str(), st) : 0;
  if (const int error = WriteOpenRefusal(where.Dir.Fd, entry.Host.c_str(), st)) {
    if ((error == EACCES || error == EPERM || error == EROFS) && denial == ReadOnlyMode)
      return RefuseOn(where.Dir.Fd, HostNameOf(where), DosAccessDenied, ReadOnlyReason);
    return FailOn(where.Dir.Fd, HostNameOf(where), error, DosCall::Open);
  }
  if (!S_ISREG(st.st_mode)) return RefuseOn(where.Dir.Fd, HostNameOf(where), DosAccessDenied, NotPlainReason);
  if (denial != 0) return RefuseUnwritable(where.Dir.Fd, HostNameOf(where), denial);
  // The close that follows the open counts as a call of its own.
  if (int injected = InjectedErrno(DosCall::Close)) return FailOn(where.Dir.Fd, HostNameOf(where), injected, DosCall::Close);
  return DosOk;
}

DosError DosCreate(std::string_view name, DosHandle* handle) {
  if (int injected = InjectedErrno(DosCall::Create)) return FailOnName(name, DosErrorFromErrno(injected, DosCall::Create), injected);
  ResolvedPath where;
  if (DosError error = ResolveDosPath(name, DosCall::Create, &where)) return FailOnName(name, error, 0);
  if (where.NamesDir) return RefuseOn(where.Dir.Fd, HostNameOf(where), DosAccessDenied, HostReason(EISDIR));
  if (where.Index < 0) {
    if (HiddenNameTaken(*where.Map, where.Leaf))
      return RefuseOn(where.Dir.Fd, HostNameOf(where), DosAccessDenied, HostReason(EEXIST));
    return CreateFresh(where, DosAccessDenied, handle);
  }
  // The file that answers to the name is emptied in place: its host name stays, no case twin appears.
  int fd = -1;
  if (DosError error = OpenListedFile(where, O_RDWR, DosCall::Create, &fd)) return error;
  if (RetryEintr([&] { return ftruncate(fd, 0); }) != 0) {
    const int error = errno;
    close(fd);
    return FailOn(where.Dir.Fd, HostNameOf(where), error, DosCall::Create);
  }
  *handle = fd;
  return DosOk;
}

DosError DosCreateNew(std::string_view name, DosHandle* handle) {
  if (int injected = InjectedErrno(DosCall::Create)) return FailOnName(name, DosErrorFromErrno(injected, DosCall::Create), injected);
  ResolvedPath where;
  if (DosError error = ResolveDosPath(name, DosCall::Create, &where)) return FailOnName(name, error, 0);
  if (where.NamesDir || where.Index >= 0 || HiddenNameTaken(*where.Map, where.Leaf))
    return RefuseOn(where.Dir.Fd, HostNameOf(where), DosFileExists, HostReason(EEXIST));
  return CreateFresh(where, DosFileExists, handle);
}

DosError DosRead(DosHandle handle, void* bytes, std::uint32_t count, std::uint32_t* got) {
  if (int injected = InjectedErrno(DosCall::Read)) return FailOnHandle(handle, DosErrorFromErrno(injected, DosCall::Read), injected);
  if (handle < 0) return FailOnHandle(handle, DosInvalidHandle, EBADF);
  const ssize_t read_now = RetryEintr([&] { return read(handle, bytes, count); });
  if (read_now < 0) return HandleError(handle, errno, DosCall::Read);
  *got = static_cast<std::uint32_t>(read_now);
  return DosOk;
}

DosError DosWrite(DosHandle handle, const void* bytes, std::uint32_t count) {
  if (int injected = InjectedErrno(DosCall::Write)) return FailOnHandle(handle, DosErrorFromErrno(injected, DosCall::Write), injected);
  if (handle < 0) return FailOnHandle(handle, DosInvalidHandle, EBADF);
  const char* next = static_cast<const char*>(bytes);
  std::size_t left = count;
  while (left > 0) {
    const ssize_t put = RetryEintr([&] { return write(handle, next, left); });
    if (put < 0) return HandleError(handle, errno, DosCall::Write);
    if (put == 0) return FailOnHandle(handle, DosWriteFault, 0);
    next += put;
    left -= static_cast<std::size_t>(put);
  }
  StartWriteback(handle, count);
  return DosOk;
}

DosError DosSeek(DosHandle handle, std::uint64_t offset, std::uint64_t* position) {
  if (int injected = InjectedErrno(DosCall::Seek)) return FailOnHandle(handle, DosErrorFromErrno(injected, DosCall::Seek), injected);
  if (handle < 0) return FailOnHandle(handle, DosInvalidHandle, EBADF);
  const off_t at = lseek(handle, static_cast<off_t>(offset), SEEK_SET);
  if (at < 0) return HandleError(handle, errno, DosCall::Seek);
  *position = static_cast<std::uint64_t>(at);
  return DosOk;
}

DosError DosFlush(DosHandle handle) {
  if (int injected = InjectedErrno(DosCall::Flush)) return FailOnHandle(handle, DosErrorFromErrno(injected, DosCall::Flush), injected);
  if (handle < 0) return FailOnHandle(handle, DosInvalidHandle, EBADF);
  if (RetryEintr([&] { return fsync(handle); }) == 0) return DosOk;
  // A handle to something that keeps nothing on disk (a pipe, a terminal) has nothing to force.
  if (errno == EINVAL || errno == EROFS) return DosOk;
  const int error = errno;
  return FailOnHandle(handle, DosErrorFromErrno(error, DosCall::Flush), error);
}

DosError DosClose(DosHandle handle) {
  if (handle < 0) {
    if (int injected = InjectedErrno(DosCall::Close)) return FailOnHandle(handle, DosErrorFromErrno(injected, DosCall::Close), injected);
    return FailOnHandle(handle, DosInvalidHandle, EBADF);
  }
  // Once closed, the descriptor can no longer tell which file it was: a handle that no service of
  // ours opened is asked first, for a report; for the others the note of their open tells.
  const bool noted = HandleNoted(handle);
  std::string path = noted ? std::string() : HostPathOfHandle(handle);
  int error = InjectedErrno(DosCall::Close);
  // The host lets the descriptor go even when close reports an error. Never retried: after EINTR
  // the descriptor is already gone, and another open may have reused it.
  if (close(handle) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0 && noted) path = HostPathOfHandle(handle);
  NoteHandleClosed(handle);
  ForgetOpenStatus(handle);
  if (error == 0) return DosOk;
  const DosError dos_error = DosErrorFromErrno(error, DosCall::Close);
  NoteHostFailure(dos_error, path, error);
  return dos_error;
}

DosError DosDelete(std::string_view name) {
  ResolvedPath where;
  if (DosError error = ResolveExisting(name, DosCall::Delete, &where)) return error;
  if (FoundEntry(where).Attr & AttrDirectory)
    return RefuseOn(where.Dir.Fd, HostNameOf(where), DosAccessDenied, HostReason(EISDIR));
  struct stat st;
  if (DosError error = StatusNow(where, DosCall::Delete, &st)) return error;
  if (const int denial = WriteDenial(where.Dir.Fd, FoundEntry(where).Host.c_str(), st))
    return RefuseUnwritable(where.Dir.Fd, HostNameOf(where), denial);
  if (unlinkat(where.Dir.Fd, FoundEntry(where).Host.c_str(), 0) != 0)
    return FailOn(where.Dir.Fd, HostNameOf(where), errno, DosCall::Delete);
  RemoveNameEntry(*where.Map, where.Index);
  return DosOk;
}

std::string DosReportPath(std::string_view name) {
  ResolvedPath where;
  if (ResolveDosPath(name, DosCall::Open, &where) == DosOk && !where.NamesDir)
    return HostPathIn(where.Dir.Fd, HostNameOf(where));
  return HostPathIn(AT_FDCWD, name);
}

DosNameFound DosFindName(std::string_view name) {
  DosNameFound found;
  ResolvedPath where;
  if (ResolveDosPath(name, DosCall::Open, &where) != DosOk || where.NamesDir) return found;
  const std::string host = where.Index >= 0 ? FoundEntry(where).Host : HiddenHostName(*where.Map, where.Leaf);
  if (host.empty()) return found;
  found.HostPath = HostPathIn(where.Dir.Fd, host);
  struct stat st;
  if (StatusAt(where.Dir.Fd, host.c_str(), &st, 0) == 0) {
    if (S_ISREG(st.st_mode)) {
      found.Kind = DosNameKind::File;
      return found;
    }
    found.Reason = S_ISDIR(st.st_mode) ? HostReason(EISDIR) : std::string(DosText(NotPlainReason));
  } else {
    found.Reason = errno == ENOENT ? std::string(DosText("is a symbolic link that leads nowhere")) : std::string(HostReason(errno));
  }
  found.Kind = DosNameKind::Other;
  return found;
}

DosError DosGetAttributes(std::string_view path, std::uint8_t* attr, std::uint8_t wanted) {
  // Most failures here only mean "not there" to the prober, and cost no note; a lack of memory or
  // handles stops the run, and is noted for its cause line.
  auto failed = [path](DosError error, int host_errno) {
    if (error == DosNoMemory || error == DosTooManyOpenFiles) return FailOnName(path, error, host_errno);
    return error;
  };
  if (int injected = InjectedErrno(DosCall::GetAttr)) return failed(DosErrorFromErrno(injected, DosCall::GetAttr), injected);
  ResolvedPath where;
  // Only the name maps are asked: the attributes come from the listing of the directory.
  if (DosError error = ResolveDosPathForAttributes(path, DosCall::GetAttr, (wanted & AttrReadOnly) != 0, &where))
    return failed(error, 0);
  if (where.NamesDir) {
    *attr = AttrDirectory;
    return DosOk;
  }
  if (!where.Found) return DosFileNotFound;
  *attr = where.Attr;
  // Not asked for, the bit is left out even where it happens to be known: the answer does not
  // depend on what was asked before.
  if ((wanted & AttrReadOnly) == 0) *attr &= static_cast<std::uint8_t>(~AttrReadOnly);
  return DosOk;
}

bool DosDirIdentity(std::string_view path, std::uint64_t* device, std::uint64_t* inode) {
  ResolvedPath where;
  if (ResolveDosPath(path, DosCall::GetAttr, &where) != DosOk) return false;
  struct stat st = {};
  if (where.NamesDir) {
    if (StatusAt(where.Dir.Fd, ".", &st) != 0) return false;
  } else if (where.Index < 0 || StatusAt(where.Dir.Fd, FoundEntry(where).Host.c_str(), &st) != 0) {
    return false;
  }
  if (!S_ISDIR(st.st_mode)) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

}  // namespace kovra
