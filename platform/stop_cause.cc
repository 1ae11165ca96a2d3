#include "platform/stop_cause.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_calls.h"
#include "platform/name_map.h"

namespace kovra {

namespace {

struct NotedFailure {
  DosError Error = DosOk;
  std::string Path;
  std::string Reason;
};

NotedFailure& Noted() {
  static NotedFailure noted;
  return noted;
}

// A cause line has gone out: a stop tells one cause, not two.
bool CauseTold = false;

std::string CurrentDir() {
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.c_str();
}

std::string LinkText(const std::string& link) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t got = readlink(link.c_str(), buffer.data(), buffer.size());
    if (got < 0) return "";
    if (static_cast<std::size_t>(got) < buffer.size()) return buffer.substr(0, static_cast<std::size_t>(got));
    buffer.resize(buffer.size() * 2);
  }
}

std::string FdLink(int fd) { return LinkText("/proc/self/fd/" + std::to_string(fd)); }

}  // namespace

void NoteFailure(DosError error, std::string_view host_path, std::string_view reason) {
  NotedFailure& noted = Noted();
  noted.Error = error;
  noted.Path = host_path;
  noted.Reason = reason;
}

void NoteHostFailure(DosError error, std::string_view host_path, int host_errno) {
  NoteFailure(error, host_path, HostReason(host_errno));
}

void ForgetFailure() {
  Noted() = NotedFailure{};
  CauseTold = false;
}

std::string HostReason(int host_errno) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c_locale == static_cast<locale_t>(0)) return "error " + std::to_string(host_errno);
  return strerror_l(host_errno, c_locale);
}

std::string DosReason(DosError error) {
  switch (error) {
    case DosFileNotFound:
    case DosPathNotFound:
      return HostReason(ENOENT);
    case DosTooManyOpenFiles:
      return HostReason(EMFILE);
    case DosAccessDenied:
      return HostReason(EACCES);
    case DosInvalidHandle:
      return "file not open for this operation";
    case DosNoMemory:
      return "out of memory";
    case DosInvalidDrive:
      return "no such drive";
    case DosNotSameDevice:
      return HostReason(EXDEV);
    case DosFileExists:
      return HostReason(EEXIST);
    case DosReadFault:
    case DosWriteFault:
      return HostReason(EIO);
    default:
      return "DOS error " + std::to_string(error);
  }
}

void WriteCauseLine(std::string_view host_path, std::string_view reason) {
  std::string line = "kovra: ";
  if (!host_path.empty()) {
    line += host_path;
    line += ": ";
  }
  line += reason;
  line += '\n';
  // Standard error is the last place left to tell anything: whether it takes the line changes nothing.
  WriteAll(STDERR_FILENO, line);
  CauseTold = true;
}

void WriteNoticeLine(std::string_view host_path, std::string_view text) {
  const bool told = CauseTold;
  WriteCauseLine(host_path, text);
  CauseTold = told;
}

void WriteStopCause(DosError error) {
  if (CauseTold) return;
  const NotedFailure& noted = Noted();
  if (noted.Error == error && error != DosOk) {
    WriteCauseLine(noted.Path, noted.Reason);
  } else {
    WriteCauseLine("", DosReason(error));
  }
}

std::string HostPathIn(int dir_fd, std::string_view host_name) {
  if (!host_name.empty() && host_name[0] == '/') return std::string(host_name);
  std::string dir = dir_fd == AT_FDCWD ? CurrentDir() : FdLink(dir_fd);
  if (dir.empty()) return std::string(host_name);
  if (host_name.empty()) return dir;
  if (dir.back() != '/') dir += '/';
  dir += host_name;
  return dir;
}

namespace {

// What NoteHandleOpened was told, by descriptor. A name in the current directory is kept as a name
// and joined to the directory only when a report needs it, unless the current directory has moved
// since: the program changes it only at the start and the end of a run.
// A name in the current directory short enough for Name is kept there: the copies' names are longer
// than a string holds without an allocation, and one is noted for every level of a deep update.
struct OpenedAs {
  bool Known = false;
  bool InCurrentDir = false;
  int DirChanges = 0;
  std::uint8_t NameSize = 0;  // the size of the name in Name, or 0 when Path holds it
  char Name[23] = {};
  std::string Path;  // the host name in the current directory, or the whole host path

  std::string Held() const { return NameSize != 0 ? std::string(Name, NameSize) : Path; }
};

std::vector<OpenedAs>& Opened() {
  static auto* const opened = new std::vector<OpenedAs>;
  return *opened;
}

}  // namespace

void NoteHandleOpened(int fd, int dir_fd, std::string_view host_name) {
  if (fd < 0) return;
  std::vector<OpenedAs>& opened = Opened();
  if (static_cast<std::size_t>(fd) >= opened.size()) opened.resize(static_cast<std::size_t>(fd) + 16);
  OpenedAs& as = opened[static_cast<std::size_t>(fd)];
  as.Known = true;
  as.InCurrentDir = dir_fd == AT_FDCWD && (host_name.empty() || host_name[0] != '/');
  as.DirChanges = CurrentDirChanges();
  as.NameSize = 0;
  if (as.InCurrentDir && !host_name.empty() && host_name.size() <= sizeof as.Name) {
    std::memcpy(as.Name, host_name.data(), host_name.size());
    as.NameSize = static_cast<std::uint8_t>(host_name.size());
  } else {
    as.Path = as.InCurrentDir ? std::string(host_name) : HostPathIn(dir_fd, host_name);
  }
}

void NoteHandleClosed(int fd) {
  std::vector<OpenedAs>& opened = Opened();
  if (fd >= 0 && static_cast<std::size_t>(fd) < opened.size()) opened[static_cast<std::size_t>(fd)].Known = false;
}

bool HandleNoted(int fd) {
  const std::vector<OpenedAs>& opened = Opened();
  return fd >= 0 && static_cast<std::size_t>(fd) < opened.size() && opened[static_cast<std::size_t>(fd)].Known;
}

std::string HostPathOfHandle(int fd) {
  if (fd < 0) return "";
  const std::vector<OpenedAs>& opened = Opened();
  if (static_cast<std::size_t>(fd) < opened.size()) {
    const OpenedAs& as = opened[static_cast<std::size_t>(fd)];
    if (as.Known && !as.InCurrentDir) return as.Path;
    if (as.Known && as.DirChanges == CurrentDirChanges()) return HostPathIn(AT_FDCWD, as.Held());
  }
  return FdLink(fd);
}

}  // namespace kovra
