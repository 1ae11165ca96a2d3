#include "platform/stop_cause.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_calls.h"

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

std::string HostPathOfHandle(int fd) { return fd < 0 ? "" : FdLink(fd); }

}  // namespace kovra
