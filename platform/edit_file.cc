#include "platform/edit_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos_text.h"
#include "platform/environment.h"
#include "platform/host_calls.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"

namespace kovra {

namespace {

DosError RefuseEditFile(DosError error, std::string_view reason) {
  ForgetFailure();
  NoteFailure(error, Platform.Edit.Path, DosFormat(DosText("%s; nothing written"), {reason}));
  return error;
}

// The part of a label that is safe in a file name.
std::string SafeLabel(std::string_view label) {
  std::string out;
  for (char c : label) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    out += plain ? c : '_';
  }
  return out.empty() ? std::string("catalog") : out;
}

// A refusal of the edit's directory, in a line of its own: "kovra: DIR: what failed".
DosError RefuseEditDir(std::string_view dir, DosError error, const std::string& why) {
  ForgetFailure();
  const bool set = !DosEnvironment("TMPDIR").empty();
  NoteFailure(error, dir,
              DosFormat(set ? DosText("%s; --edit wrote nothing; set TMPDIR to a directory of your own (or unset it for /tmp)")
                            : DosText("%s; --edit wrote nothing; set TMPDIR to a directory of your own"),
                        {why}));
  return error;
}

// Why another user could swap what a directory holds for something else while the editor opens
// the edit file by its path; empty where nobody but the user and root can.
std::string WhyOthersMaySwap(const struct stat& st) {
  if (st.st_uid != geteuid() && st.st_uid != 0)
    return DosFormat(DosText("belongs to another user (uid %s), who could swap the file the editor opens"),
                     {std::to_string(st.st_uid)});
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return DosFormat(DosText("other users may write it (mode %s) and it has no sticky bit: they could swap the file "
                             "the editor opens"),
                     {mode});
  }
  return "";
}

// Whether the directory behind fd holds a catalog file, by either name in any case; one that cannot
// be listed cannot be catalogued either.
bool HoldsCatalogFile(int fd, std::string* name) {
  const int listing = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return false;
  }
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, "DELKAR.DIR") == 0 || strcasecmp(entry->d_name, "ZEL.DIR") == 0) {
      *name = entry->d_name;
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the edit's directory still stands at its name in $TMPDIR.
bool EditDirInPlace() {
  const EditState& edit = Platform.Edit;
  struct stat st {};
  return fstatat(edit.ParentFd, edit.DirName, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == edit.DirDevice &&
         st.st_ino == edit.DirInode;
}

// Removes every entry but directories from the edit's directory: the file, and the backups and
// swap files that editors leave beside it. Async-signal-safe: raw directory records, a buffer on
// the stack.
void EmptyEditDir() {
  const int fd = openat(Platform.Edit.DirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char records[4096];
  ssize_t got = 0;
  while ((got = getdents64(fd, records, sizeof records)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(records + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (entry->d_type == DT_DIR || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      unlinkat(Platform.Edit.DirFd, name, 0);
    }
  }
  close(fd);
}

// Settles the directory TMPDIR names (dir, as given): *real receives it without links, *parent its
// descriptor, where it may hold the edit's directory; otherwise the refusal names what failed.
DosError JudgeTmpdir(const std::string& dir, std::string* real, OwnedFd* parent) {
  if (dir.front() != '/')
    return RefuseEditDir(dir, DosPathNotFound,
                         DosText("TMPDIR is a relative path, which would put the edit file where the catalog is"));
  // The directories on the way as they are, without links, so that each can be judged.
  char* resolved = realpath(dir.c_str(), nullptr);
  if (resolved == nullptr) {
    const int host_errno = errno;
    return RefuseEditDir(dir, DosErrorFromErrno(host_errno, DosCall::ChangeDir),
                         std::string("TMPDIR: ") + std::string(HostReason(host_errno)));
  }
  *real = resolved;
  std::free(resolved);
  // No read permission needed: a directory others may only write and enter serves too.
  *parent = OwnedFd(RetryEintr([&] { return open(real->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  struct stat st {};
  if (parent->Fd < 0 || fstat(parent->Fd, &st) != 0) {
    const int host_errno = errno;
    return RefuseEditDir(dir, DosErrorFromErrno(host_errno, DosCall::ChangeDir),
                         std::string("TMPDIR: ") + std::string(HostReason(host_errno)));
  }
  if (const std::string why = WhyOthersMaySwap(st); !why.empty())
    return RefuseEditDir(dir, DosAccessDenied, "TMPDIR: " + why);
  for (std::size_t slash = real->rfind('/'); slash != std::string::npos && slash > 0;
       slash = real->rfind('/', slash - 1)) {
    const std::string above = real->substr(0, slash);
    struct stat up {};
    if (lstat(above.c_str(), &up) != 0) {
      const int host_errno = errno;
      return RefuseEditDir(above, DosGeneralFailure,
                           DosFormat(DosText("above TMPDIR: %s"), {HostReason(host_errno)}));
    }
    if (const std::string why = WhyOthersMaySwap(up); !why.empty())
      return RefuseEditDir(above, DosAccessDenied, DosFormat(DosText("above TMPDIR (%s): %s"), {*real, why}));
  }
  // The command runs in the catalog's directory.
  struct stat here {};
  if (stat(".", &here) == 0 && SameFile(st, here))
    return RefuseEditDir(
        dir, DosAccessDenied,
        DosText("TMPDIR is the catalog's own directory, where a run would catalogue the edit's directory and a kept "
                "text"));
  if (std::string catalog; HoldsCatalogFile(parent->Fd, &catalog))
    return RefuseEditDir(dir, DosAccessDenied,
                         DosFormat(DosText("TMPDIR holds a catalog file (%s), so a run there would catalogue the "
                                           "edit's directory and a kept text"),
                                   {catalog}));
  return DosOk;
}

// Makes the edit's directory in real (TMPDIR, dir as given), and keeps its descriptor and that of
// TMPDIR: whatever later stands at these paths, the file is read and removed through them.
DosError MakeEditDir(const std::string& dir, const std::string& real, int parent_fd) {
  EditState& edit = Platform.Edit;
  const std::string made = (real == "/" ? std::string() : real) + "/kovra-XXXXXX";
  if (made.size() + 1 + EditNameRoom >= EditPathRoom)
    return RefuseEditDir(dir, DosPathNotFound, std::string("TMPDIR: ") + std::string(HostReason(ENAMETOOLONG)));
  std::memcpy(edit.Path, made.c_str(), made.size() + 1);
  if (mkdtemp(edit.Path) == nullptr) {
    const int host_errno = errno;
    return RefuseEditDir(
        dir, DosErrorFromErrno(host_errno, DosCall::Create),
        DosFormat(DosText("TMPDIR: cannot make the edit's directory in it: %s"), {HostReason(host_errno)}));
  }
  const char* name = std::strrchr(edit.Path, '/') + 1;
  std::memcpy(edit.DirName, name, std::strlen(name) + 1);
  const int dir_fd =
      RetryEintr([&] { return openat(parent_fd, edit.DirName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  struct stat own {};
  if (dir_fd < 0 || fstat(dir_fd, &own) != 0 || own.st_uid != geteuid() || (own.st_mode & 077) != 0) {
    if (dir_fd >= 0) close(dir_fd);
    return RefuseEditDir(edit.Path, DosAccessDenied, DosText("the edit's directory was replaced as soon as it was made"));
  }
  edit.ParentFd = fcntl(parent_fd, F_DUPFD_CLOEXEC, 3);
  if (edit.ParentFd < 0) {
    const int host_errno = errno;
    close(dir_fd);
    rmdir(edit.Path);
    return FailOnCall(dir, host_errno, DosCall::Open);
  }
  edit.DirFd = dir_fd;
  edit.DirDevice = own.st_dev;
  edit.DirInode = own.st_ino;
  edit.Ours = 1;
  return DosOk;
}

}  // namespace

DosError DosCreateEditFile(std::string_view label, std::string_view text, std::string* path) {
  std::string dir(DosEnvironment("TMPDIR"));
  if (dir.empty()) dir = "/tmp";
  std::string real;
  OwnedFd parent;
  if (const DosError error = JudgeTmpdir(dir, &real, &parent)) return error;
  if (const DosError error = MakeEditDir(dir, real, parent.Fd)) return error;
  EditState& edit = Platform.Edit;
  const std::string file = SafeLabel(label).substr(0, EditNameRoom - 5) + ".txt";
  std::memcpy(edit.Name, file.c_str(), file.size() + 1);
  *path = std::string(edit.Path) + "/" + file;
  std::memcpy(edit.Path, path->c_str(), path->size() + 1);
  const OwnedFd out(RetryEintr([&] {
    return openat(edit.DirFd, edit.Name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  }));
  if (out.Fd < 0) return FailOnCall(*path, errno, DosCall::Create);
  if (fchmod(out.Fd, 0600) != 0) return FailOnCall(*path, errno, DosCall::Create);
  if (!WriteAll(out.Fd, text)) return FailOnCall(*path, errno, DosCall::Write);
  return DosOk;
}

DosError DosReadEditFile(std::string* text) {
  const EditState& edit = Platform.Edit;
  const OwnedFd file(RetryEintr(
      [&] { return openat(edit.DirFd, edit.Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
  if (file.Fd < 0) {
    if (errno == ELOOP) return RefuseEditFile(DosAccessDenied, DosText("is a symbolic link now; nothing is read through it"));
    return FailOnCall(edit.Path, errno, DosCall::Open);
  }
  struct stat st {};
  if (fstat(file.Fd, &st) != 0) return FailOnCall(edit.Path, errno, DosCall::GetAttr);
  if (!S_ISREG(st.st_mode)) return RefuseEditFile(DosAccessDenied, DosText(NotPlainReason));
  if (!ReadAll(file.Fd, text)) return FailOnCall(edit.Path, errno, DosCall::Read);
  // The editor was given the path: where another directory stands there now, it worked on that.
  if (!EditDirInPlace()) {
    ForgetFailure();
    const std::string dir(edit.Path, std::strlen(edit.Path) - std::strlen(edit.Name) - 1);
    NoteFailure(DosAccessDenied, dir,
                DosText("the edit's directory was moved away or replaced while the editor ran, so the editor may "
                        "have worked on another file; nothing written"));
    return DosAccessDenied;
  }
  return DosOk;
}

void DosKeepEditFile(bool keep) { Platform.Edit.Kept = keep ? 1 : 0; }

void DosRemoveEditFile() {
  EditState& edit = Platform.Edit;
  if (!edit.Ours || edit.Kept) return;
  EmptyEditDir();
  // Only the directory this run made: another of the same name is left alone.
  if (EditDirInPlace()) unlinkat(edit.ParentFd, edit.DirName, AT_REMOVEDIR);
  edit.Ours = 0;
}

}  // namespace kovra
