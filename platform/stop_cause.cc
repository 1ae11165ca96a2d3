#include "platform/stop_cause.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_calls.h"
#include "platform/name_map.h"

namespace kovra {

namespace {

// Fixed room, so that neither noting a failure nor the stop that tells it needs the heap: memory
// that has run out must not keep a stop from being told.
constexpr std::size_t PathRoom = 4096;
constexpr std::size_t ReasonRoom = 256;
constexpr std::size_t LineRoom = 2 * PathRoom + ReasonRoom + 64;

// Bytes of a fixed size, filled up to their room and cut there.
template <std::size_t Room>
struct FixedText {
  char Bytes[Room] = {};
  std::size_t Len = 0;

  void Set(std::string_view text) {
    Len = text.size() < Room ? text.size() : Room;
    std::memcpy(Bytes, text.data(), Len);
  }
  void Add(std::string_view text) {
    const std::size_t n = text.size() < Room - Len ? text.size() : Room - Len;
    std::memcpy(Bytes + Len, text.data(), n);
    Len += n;
  }
  std::string_view View() const { return std::string_view(Bytes, Len); }
};

struct NotedFailure {
  DosError Error = DosOk;
  bool HasCall = false;
  DosCall Call = DosCall::Open;
  FixedText<PathRoom> Path;
  FixedText<ReasonRoom> Reason;
};

NotedFailure Noted;

// The service under way, for the failure noted during it.
bool ServiceKnown = false;
DosCall Service = DosCall::Open;

// How the user reaches the work directory: the argument as typed, and the host path it led to.
FixedText<PathRoom> ArgumentText;
FixedText<PathRoom> WorkDirPath;
int WorkDirChanges = -1;  // CurrentDirChanges() when it was entered; -1 before

// A cause line has gone out: a stop tells one cause, not two.
bool CauseTold = false;

// The words of HostReason and DosReason that are made rather than found.
FixedText<64> MadeReason;

std::string_view MadeWords(std::string_view words, int number) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", number);
  MadeReason.Set(words);
  MadeReason.Add(std::string_view(digits, n > 0 ? static_cast<std::size_t>(n) : 0));
  return MadeReason.View();
}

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

// Adds host_path to line as the user reaches it: a path inside the work directory as the argument
// and the rest, any other as it is.
template <std::size_t Room>
void AddReportPath(FixedText<Room>& line, std::string_view host_path) {
  const std::string_view work = WorkDirPath.View();
  if (WorkDirChanges >= 0 && !work.empty() && host_path.starts_with(work) &&
      (host_path.size() == work.size() || host_path[work.size()] == '/' || work == "/")) {
    std::string_view rest = host_path.substr(work.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const std::string_view argument = ArgumentText.View();
    line.Add(argument);
    if (!rest.empty()) {
      if (argument.empty() || argument.back() != '/') line.Add("/");
      line.Add(rest);
    }
    return;
  }
  line.Add(host_path);
}

// Writes "kovra: FILE: operation: reason" (the parts that are there) and a line end to standard
// error, from fixed room.
void WriteLine(std::string_view host_path, std::string_view operation, std::string_view reason) {
  static FixedText<LineRoom> line;
  line.Len = 0;
  line.Add("kovra: ");
  if (!host_path.empty()) {
    AddReportPath(line, host_path);
    line.Add(": ");
  }
  if (!operation.empty()) {
    line.Add(operation);
    line.Add(": ");
  }
  line.Add(reason);
  line.Add("\n");
  // Standard error is the last place left to tell anything: whether it takes the line changes nothing.
  WriteAll(STDERR_FILENO, line.View());
}

}  // namespace

void NoteServiceStart(DosCall call) {
  ServiceKnown = true;
  Service = call;
}

std::string_view OperationName(DosCall call) {
  switch (call) {
    case DosCall::Open:
      return "open";
    case DosCall::Create:
      return "create";
    case DosCall::Read:
      return "read";
    case DosCall::Write:
      return "write";
    case DosCall::Flush:
      return "sync";
    case DosCall::Close:
      return "close";
    case DosCall::Delete:
      return "delete";
    case DosCall::Rename:
      return "rename";
    case DosCall::GetAttr:
      return "stat";
    case DosCall::Search:
      return "list";
    case DosCall::Seek:
      return "seek";
    case DosCall::ChangeDir:
      return "chdir";
    case DosCall::Count:
      break;
  }
  return "";
}

void NoteFailure(DosError error, std::string_view host_path, std::string_view reason) {
  Noted.Error = error;
  Noted.HasCall = ServiceKnown;
  Noted.Call = Service;
  Noted.Path.Set(host_path);
  Noted.Reason.Set(reason);
}

void NoteHostFailure(DosError error, std::string_view host_path, int host_errno) {
  NoteFailure(error, host_path, HostReason(host_errno));
}

void ForgetFailure() {
  Noted.Error = DosOk;
  Noted.HasCall = false;
  Noted.Path.Len = 0;
  Noted.Reason.Len = 0;
  ServiceKnown = false;
  CauseTold = false;
}

std::string_view HostReason(int host_errno) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c_locale == static_cast<locale_t>(0)) return MadeWords("error ", host_errno);
  return strerror_l(host_errno, c_locale);
}

std::string_view DosReason(DosError error) {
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
    case DosInvalidData:
      return "invalid data";
    case DosNotSameDevice:
      return HostReason(EXDEV);
    case DosFileExists:
      return HostReason(EEXIST);
    case DosReadFault:
    case DosWriteFault:
      return HostReason(EIO);
    default:
      return MadeWords("DOS error ", error);
  }
}

void NoteWorkDirArgument(std::string_view argument) {
  ArgumentText.Set(argument);
  const std::string dir = CurrentDir();
  WorkDirPath.Set(dir == "." ? std::string_view() : std::string_view(dir));
  WorkDirChanges = CurrentDirChanges();
}

std::string ShownPath(std::string_view host_path) {
  static FixedText<LineRoom> shown;
  shown.Len = 0;
  AddReportPath(shown, host_path);
  return std::string(shown.View());
}

void WriteCauseLine(std::string_view host_path, std::string_view reason) {
  WriteLine(host_path, "", reason);
  CauseTold = true;
}

void WriteNoticeLine(std::string_view host_path, std::string_view text) { WriteLine(host_path, "", text); }

void WriteStopCause(DosError error) {
  if (CauseTold) return;
  if (Noted.Error == error && error != DosOk) {
    WriteLine(Noted.Path.View(), Noted.HasCall ? OperationName(Noted.Call) : "", Noted.Reason.View());
  } else {
    WriteLine("", "", DosReason(error));
  }
  CauseTold = true;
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
