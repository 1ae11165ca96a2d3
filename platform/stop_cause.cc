/*
 * Keeps one noted failure in Platform.Cause and turns it into the cause line that a stop writes to
 * standard error. A service records its call first; a step that fails then stores error, path and
 * reason, each note replacing the one before. The stop prints the note if it is about the error
 * the stop carries, else words made from the error alone. A table by descriptor remembers the name
 * each handle was opened under, and the count of directory changes tells whether a relative name
 * can still be joined to the current directory.
 */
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

#include "platform/cp866.h"
#include "platform/dos_text.h"
#include "platform/host_calls.h"
#include "platform/name_map.h"
#include "platform/platform_state.h"

// Standard output keeps its "Runtime error N" line for batch files; the line of standard error is for
// the person who has to mend the cause. The services note each failure here as they report it, so
// that the stop that follows can name it. Noting and the stop take no memory from the heap: a run
// whose memory stays exhausted still tells its cause.

namespace kovra {

namespace {

// The view returned points into the one MadeReason buffer, which the next call overwrites: use or
// copy it before asking for other words. The words "error " and the number 5 give "error 5".
std::string_view MadeWords(std::string_view words, int number) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", number);
  Platform.Cause.MadeReason.Set(words);
  Platform.Cause.MadeReason.Add(std::string_view(digits, n > 0 ? static_cast<std::size_t>(n) : 0));
  return Platform.Cause.MadeReason.View();
}

std::string CurrentDir() {
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE means a buffer too small; after any other failure "." stands for a directory
    // whose path is not known.
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  // Through c_str the result ends at the path's NUL; the buffer itself would bring its unused zero
  // bytes along.
  return buffer.c_str();
}

std::string LinkText(const std::string& link) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t got = readlink(link.c_str(), buffer.data(), buffer.size());
    if (got < 0) return "";
    // readlink does not tell that it cut the text, so a result that fills the buffer counts as
    // cut: 256 bytes in a buffer of 256 are read again with 512.
    if (static_cast<std::size_t>(got) < buffer.size()) return buffer.substr(0, static_cast<std::size_t>(got));
    buffer.resize(buffer.size() * 2);
  }
}

// Linux shows here the path behind an open descriptor; the result is empty where the link cannot
// be read.
std::string FdLink(int fd) { return LinkText("/proc/self/fd/" + std::to_string(fd)); }

// Adds host_path to line as the user reaches it: a path inside the work directory as the argument
// and the rest, any other as it is.
template <std::size_t Room>
void AddReportPath(FixedText<Room>& line, std::string_view host_path) {
  const std::string_view work = Platform.Cause.WorkDirPath.View();
  // The prefix has to end at a whole part: with the work directory /a/b, the path /a/b/X is inside
  // and /a/bc is not. The root is let through by itself, as its own slash already ends the part.
  if (Platform.Cause.WorkDirChanges >= 0 && !work.empty() && host_path.starts_with(work) &&
      (host_path.size() == work.size() || host_path[work.size()] == '/' || work == "/")) {
    std::string_view rest = host_path.substr(work.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const std::string_view argument = Platform.Cause.ArgumentText.View();
    line.Add(argument);
    if (!rest.empty()) {
      // With the work directory /a/b typed as "b" or as "b/", the path /a/b/X is shown as b/X
      // either way.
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
  FixedText<LineRoom>& line = Platform.Cause.Line;
  // Setting the length is enough to start over: old bytes stay in the buffer, but View ends at
  // Len.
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
  // Names, arguments and the catalog's text in the line are data, never commands to the terminal.
  line.Len = MaskControls(line.View(), line.Bytes);
  // Masking and recoding both work within the line's own buffer and give its new length. The line
  // end is added after them, so neither ever sees it.
  if (DosTextInCp866()) line.Len = CodePageInPlace(line.Bytes, line.Len);
  line.Add("\n");
  // Standard error is the last place left to tell anything: whether it takes the line changes nothing.
  WriteAll(STDERR_FILENO, line.View());
}

}  // namespace

// Stays in force until the next start or ForgetFailure: each failure noted in between takes this
// call as its own.
void NoteServiceStart(DosCall call) {
  Platform.Cause.ServiceKnown = true;
  Platform.Cause.Service = call;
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
    // Count is the number of kinds, not a call; its empty word makes WriteLine leave the operation
    // out.
    case DosCall::Count:
      break;
  }
  return "";
}

// Path and reason are copied into fixed room and cut there, at 4096 and 256 bytes, so a reason may
// be a view into a buffer that is reused later.
void NoteFailure(DosError error, std::string_view host_path, std::string_view reason) {
  Platform.Cause.Noted.Error = error;
  Platform.Cause.Noted.HasCall = Platform.Cause.ServiceKnown;
  Platform.Cause.Noted.Call = Platform.Cause.Service;
  Platform.Cause.Noted.Path.Set(host_path);
  Platform.Cause.Noted.Reason.Set(reason);
}

void NoteHostFailure(DosError error, std::string_view host_path, int host_errno) {
  NoteFailure(error, host_path, HostReason(host_errno));
}

DosError FailOn(int dir_fd, std::string_view host_name, int host_errno, DosCall call) {
  const DosError error = DosErrorFromErrno(host_errno, call);
  NoteHostFailure(error, HostPathIn(dir_fd, host_name), host_errno);
  return error;
}

DosError RefuseOn(int dir_fd, std::string_view host_name, DosError error, std::string_view reason) {
  NoteFailure(error, HostPathIn(dir_fd, host_name), reason);
  return error;
}

// denial is either the marker ReadOnlyMode or a host errno. The error returned is the same for
// both; only the words of the reason differ.
DosError RefuseUnwritable(int dir_fd, std::string_view host_name, int denial) {
  if (denial == ReadOnlyMode) return RefuseOn(dir_fd, host_name, DosAccessDenied, DosText(ReadOnlyReason));
  NoteHostFailure(DosAccessDenied, HostPathIn(dir_fd, host_name), denial);
  return DosAccessDenied;
}

DosError FailOnName(std::string_view name, DosError error, int host_errno) {
  // An errno of 0 means that no host call gave a reason, so the words come from the DOS error.
  NoteFailure(error, HostPathIn(AT_FDCWD, name), host_errno != 0 ? HostReason(host_errno) : DosReason(error));
  return error;
}

DosError FailOnCall(std::string_view host_path, int host_errno, DosCall call) {
  const DosError error = DosErrorFromErrno(host_errno, call);
  // The operation is written into the reason below, so the service has to be cleared first: with
  // HasCall set, the line would name an operation twice.
  ForgetFailure();
  NoteFailure(error, host_path, std::string(OperationName(call)) + ": " + std::string(HostReason(host_errno)));
  return error;
}

// Clears CauseTold too, so that a failure after this point can get a cause line of its own.
void ForgetFailure() {
  Platform.Cause.Noted.Error = DosOk;
  Platform.Cause.Noted.HasCall = false;
  Platform.Cause.Noted.Path.Len = 0;
  Platform.Cause.Noted.Reason.Len = 0;
  Platform.Cause.ServiceKnown = false;
  Platform.Cause.CauseTold = false;
}

std::string_view HostReason(int host_errno) {
  KeptState& kept = Platform.Kept;
  if (!kept.CLocaleAsked) {
    kept.CLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // Set whether or not newlocale succeeded: a failure is not tried again, and the reasons are
    // then made from the number. The locale lies in the kept state, so a reset does not create a
    // second one.
    kept.CLocaleAsked = true;
  }
  const locale_t c_locale = kept.CLocale;
  if (c_locale == static_cast<locale_t>(0)) return MadeWords(DosText("error "), host_errno);
  return strerror_l(host_errno, c_locale);
}

// Errors with a counterpart on the host borrow its words, so one cause reads alike whichever side
// reported it. An error without a case is told by number: 31 gives "DOS error " and 31.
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
      return DosText("file not open for this operation");
    case DosNoMemory:
      return DosText("out of memory");
    case DosInvalidDrive:
      return DosText("no such drive");
    case DosInvalidData:
      return DosText("invalid data");
    case DosLockViolation:
      return DosText("locked by another process");
    case DosNotSameDevice:
      return HostReason(EXDEV);
    case DosFileExists:
      return HostReason(EEXIST);
    case DosReadFault:
    case DosWriteFault:
      return HostReason(EIO);
    default:
      return MadeWords(DosText("DOS error "), error);
  }
}

void NoteWorkDirArgument(std::string_view argument) {
  Platform.Cause.ArgumentText.Set(argument);
  const std::string dir = CurrentDir();
  // A directory that is not known is stored as empty text, which AddReportPath takes as no work
  // directory: paths are then shown whole.
  Platform.Cause.WorkDirPath.Set(dir == "." ? std::string_view() : std::string_view(dir));
  Platform.Cause.WorkDirChanges = CurrentDirChanges();
}

std::string ShownPath(std::string_view host_path) {
  // A buffer of its own leaves the shared scratch line alone.
  FixedText<LineRoom> shown;
  AddReportPath(shown, host_path);
  return std::string(shown.View());
}

void WriteCauseLine(std::string_view host_path, std::string_view reason) {
  WriteLine(host_path, "", reason);
  // From here WriteStopCause stays silent until ForgetFailure; a notice line does not set this, so
  // the cause can still follow it.
  Platform.Cause.CauseTold = true;
}

void WriteNoticeLine(std::string_view host_path, std::string_view text) { WriteLine(host_path, "", text); }

void WriteStopCause(DosError error) {
  if (Platform.Cause.CauseTold) return;
  const NotedFailure& noted = Platform.Cause.Noted;
  // A note about another error than the stop's is passed over, as it would name the wrong file.
  // DosOk is ruled out because an emptied note holds it too.
  if (noted.Error == error && error != DosOk) {
    WriteLine(noted.Path.View(), noted.HasCall ? OperationName(noted.Call) : "", noted.Reason.View());
  } else {
    // Only a lack of memory names the stage; for other errors it may have nothing to do with the
    // cause.
    WriteLine(error == DosNoMemory ? Platform.Cause.Stage.View() : std::string_view(), "", DosReason(error));
  }
  Platform.Cause.CauseTold = true;
}

void NoteStage(std::string_view what) { Platform.Cause.Stage.Set(what); }

void NoteStageOfHandle(int fd) {
  const std::vector<OpenedAs>& opened = Platform.Cause.Opened;
  if (fd < 0 || static_cast<std::size_t>(fd) >= opened.size() || !opened[static_cast<std::size_t>(fd)].Known) return;
  const OpenedAs& as = opened[static_cast<std::size_t>(fd)];
  FixedText<PathRoom>& stage = Platform.Cause.Stage;
  if (!as.InCurrentDir) return stage.Set(as.Path);
  // Joined to the current directory, asked into fixed room; where the handle was opened in another
  // one, or the path is longer than the room, the name stands alone. The path is asked once per
  // current directory (nothing but a change of directory makes it another), not once per catalog.
  stage.Len = 0;
  CauseState& cause = Platform.Cause;
  if (cause.StageDirChanges != CurrentDirChanges()) {
    cause.StageDirChanges = CurrentDirChanges();
    cause.StageDirKnown = getcwd(cause.StageDir, sizeof cause.StageDir) != nullptr;
  }
  // Both counts matter: a name noted at count 2 and joined at count 3 would point into a directory
  // it was never opened in.
  if (as.DirChanges == CurrentDirChanges() && cause.StageDirKnown) {
    const std::string_view work = cause.StageDir;
    stage.Add(work);
    if (work.back() != '/') stage.Add("/");
  }
  stage.Add(as.NameSize != 0 ? std::string_view(as.Name, as.NameSize) : std::string_view(as.Path));
}

// An absolute name needs no directory, and an empty one means the directory itself. Where the
// descriptor's link cannot be read, the bare name is the best answer left.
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

std::vector<OpenedAs>& Opened() { return Platform.Cause.Opened; }

}  // namespace

void NoteHandleOpened(int fd, int dir_fd, std::string_view host_name) {
  if (fd < 0) return;
  std::vector<OpenedAs>& opened = Opened();
  // The spare 16 entries save a resize for each new descriptor: 3 in an empty table makes 19
  // entries, enough up to descriptor 18. Growing moves the entries, so no reference to one may be
  // held across this call.
  if (static_cast<std::size_t>(fd) >= opened.size()) opened.resize(static_cast<std::size_t>(fd) + 16);
  OpenedAs& as = opened[static_cast<std::size_t>(fd)];
  as.Known = true;
  as.InCurrentDir = dir_fd == AT_FDCWD && (host_name.empty() || host_name[0] != '/');
  as.DirChanges = CurrentDirChanges();
  // A reused entry may still hold the Path of an earlier handle. NameSize decides which of the two
  // counts, so it is 0 unless the name goes into Name.
  as.NameSize = 0;
  // A name of 23 bytes still fits, as NameSize gives its end and no NUL is stored; one of 24 goes
  // to Path.
  if (as.InCurrentDir && !host_name.empty() && host_name.size() <= sizeof as.Name) {
    std::memcpy(as.Name, host_name.data(), host_name.size());
    as.NameSize = static_cast<std::uint8_t>(host_name.size());
  } else {
    as.Path = as.InCurrentDir ? std::string(host_name) : HostPathIn(dir_fd, host_name);
  }
}

void NoteHandleClosed(int fd) {
  std::vector<OpenedAs>& opened = Opened();
  // Clearing Known is enough: the old name stays in the entry, but readers check Known first.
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
    // A relative name is joined only while the current directory is the one it was noted in; after
    // a change, or for a handle not noted, the descriptor's own link answers.
    if (as.Known && as.DirChanges == CurrentDirChanges()) return HostPathIn(AT_FDCWD, as.Held());
  }
  return FdLink(fd);
}

}  // namespace kovra
