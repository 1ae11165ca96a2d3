#include "platform/edit_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/dos_text.h"
#include "platform/host_calls.h"
#include "platform/name_map.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"

namespace kovra {

namespace {

// No DOS service is under way here: the line names the call itself, never one of a service before.
DosError FailOnPath(std::string_view path, int host_errno, DosCall call) {
  const DosError error = DosErrorFromErrno(host_errno, call);
  ForgetFailure();
  NoteFailure(error, path, std::string(OperationName(call)) + ": " + std::string(HostReason(host_errno)));
  return error;
}

DosError RefuseEditFile(DosError error, std::string_view reason) {
  ForgetFailure();
  NoteFailure(error, Platform.Edit.Path, DosFormat(DosText("%s; nothing written"), {reason}));
  return error;
}

DosError ReadAll(int fd, std::string* bytes, std::string_view path) {
  bytes->clear();
  char chunk[65536];
  for (;;) {
    const ssize_t got = RetryEintr([&] { return read(fd, chunk, sizeof chunk); });
    if (got == 0) return DosOk;
    if (got < 0) return FailOnPath(path, errno, DosCall::Read);
    bytes->append(chunk, static_cast<std::size_t>(got));
  }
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

}  // namespace

bool DosOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool DosInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::string_view DosEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

void DosWriteOutput(std::string_view bytes) {
  // A reader that has gone away is a failed write, not a signal; StopOnFailedOutput settles the end.
  if (!Platform.Kept.BrokenPipeIgnored) {
    std::signal(SIGPIPE, SIG_IGN);
    Platform.Kept.BrokenPipeIgnored = true;
  }
  if (!WriteAll(STDOUT_FILENO, bytes)) StopOnFailedOutput(errno);
}

void DosHoldClosedInput() {
  if (fcntl(STDIN_FILENO, F_GETFD) >= 0 || errno != EBADF) return;
  // The lowest free number: the one of standard input.
  const int fd = open("/dev/null", O_RDONLY);
  if (fd >= 0 && fd != STDIN_FILENO) close(fd);
  Platform.Edit.InputClosed = true;
}

DosError DosReadInput(std::string* bytes) {
  if (Platform.Edit.InputClosed) {
    ForgetFailure();
    NoteFailure(DosGeneralFailure, DosText("standard input"),
                DosText("is closed; --import reads the catalog's new text from it (kovra --import DIR <FILE)"));
    return DosGeneralFailure;
  }
  return ReadAll(STDIN_FILENO, bytes, DosText("standard input"));
}

DosError DosNameOfHostFile(std::string_view host_name, std::string* dos_name) {
  NameMap* map = nullptr;
  if (const int error = NameMapOf(AT_FDCWD, &map))
    return FailOnPath(HostPathIn(AT_FDCWD, host_name), error, DosCall::Search);
  const int index = FindHostName(*map, host_name);
  if (index < 0 || map->Entries[index].Gone) {
    NoteHostFailure(DosFileNotFound, HostPathIn(AT_FDCWD, host_name), ENOENT);
    return DosFileNotFound;
  }
  const NameEntry& entry = map->Entries[index];
  if (entry.Attr & AttrDirectory) {
    NoteHostFailure(DosAccessDenied, HostPathIn(AT_FDCWD, host_name), EISDIR);
    return DosAccessDenied;
  }
  *dos_name = entry.Dos;
  return DosOk;
}

namespace {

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
    return FailOnPath(dir, host_errno, DosCall::Open);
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
  if (out.Fd < 0) return FailOnPath(*path, errno, DosCall::Create);
  if (fchmod(out.Fd, 0600) != 0) return FailOnPath(*path, errno, DosCall::Create);
  if (!WriteAll(out.Fd, text)) return FailOnPath(*path, errno, DosCall::Write);
  return DosOk;
}

DosError DosReadEditFile(std::string* text) {
  const EditState& edit = Platform.Edit;
  const OwnedFd file(RetryEintr(
      [&] { return openat(edit.DirFd, edit.Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
  if (file.Fd < 0) {
    if (errno == ELOOP) return RefuseEditFile(DosAccessDenied, DosText("is a symbolic link now; nothing is read through it"));
    return FailOnPath(edit.Path, errno, DosCall::Open);
  }
  struct stat st {};
  if (fstat(file.Fd, &st) != 0) return FailOnPath(edit.Path, errno, DosCall::GetAttr);
  if (!S_ISREG(st.st_mode)) return RefuseEditFile(DosAccessDenied, DosText(NotPlainReason));
  if (const DosError error = ReadAll(file.Fd, text, edit.Path)) return error;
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

int DosRunEditor(std::string* editor) {
  std::string_view chosen = DosEnvironment("VISUAL");
  if (chosen.empty()) chosen = DosEnvironment("EDITOR");
  if (chosen.empty()) chosen = "vi";
  *editor = chosen;
  // The editor's command is the shell's to split, so that "emacsclient -t" works; the file's name
  // goes in as an argument of its own and needs no quoting.
  const std::string command = *editor + " \"$1\"";
  struct sigaction ignore = {}, old_int = {}, old_quit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  const pid_t child = fork();
  if (child == 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    execl("/bin/sh", "sh", "-c", command.c_str(), "sh", Platform.Edit.Path, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  pid_t waited = child;
  if (child > 0) {
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (child < 0 || waited < 0) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool DosAskYesNo(std::string_view question) {
  for (;;) {
    std::string asked(question);
    if (DosTextInCp866()) asked.resize(CodePageInPlace(asked.data(), asked.size()));
    WriteAll(STDERR_FILENO, asked);
    std::string answer;
    char c = 0;
    ssize_t got = 0;
    while ((got = RetryEintr([&] { return read(STDIN_FILENO, &c, 1); })) == 1 && c != '\n') answer += c;
    if (got <= 0 && answer.empty()) {
      WriteAll(STDERR_FILENO, "\n");
      return false;
    }
    if (answer == "y" || answer == "Y" || answer == "yes") return true;
    if (answer == "n" || answer == "N" || answer == "no") return false;
    // The answers of the user's language too ("д" in Russian), as the messages' locale gives them.
    const int matched = rpmatch(answer.c_str());
    if (matched >= 0) return matched == 1;
  }
}

}  // namespace kovra
