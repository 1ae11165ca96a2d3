#include "platform/edit_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/host_calls.h"
#include "platform/name_map.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"

namespace kovra {

namespace {

// The edit file's path, in fixed room so that a signal handler can remove it.

DosError FailOnPath(std::string_view path, int host_errno, DosCall call) {
  const DosError error = DosErrorFromErrno(host_errno, call);
  NoteHostFailure(error, path, host_errno);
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
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    out += plain ? c : '_';
  }
  return out.empty() ? std::string("catalog") : out;
}

}  // namespace

bool DosOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool DosInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::string_view DosEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

void DosWriteOutput(std::string_view bytes) {
  // A reader that has gone away is a failed write, not a signal that ends the run.
  if (!Platform.Kept.BrokenPipeIgnored) {
    std::signal(SIGPIPE, SIG_IGN);
    Platform.Kept.BrokenPipeIgnored = true;
  }
  if (WriteAll(STDOUT_FILENO, bytes)) return;
  NoteHostFailure(DosWriteFault, "standard output", errno);
  StopOnFileError(DosWriteFault);
}

DosError DosReadInput(std::string* bytes) { return ReadAll(STDIN_FILENO, bytes, "standard input"); }

DosError DosNameOfHostFile(std::string_view host_name, std::string* dos_name) {
  NameMap* map = nullptr;
  if (const int error = NameMapOf(AT_FDCWD, &map)) return FailOnPath(HostPathIn(AT_FDCWD, host_name), error, DosCall::Search);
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

DosError DosCreateEditFile(std::string_view label, std::string_view text, std::string* path) {
  std::string dir(DosEnvironment("TMPDIR"));
  if (dir.empty()) dir = "/tmp";
  if (dir.back() != '/') dir += '/';
  std::string name = dir + "kovra-" + SafeLabel(label) + "-XXXXXX.txt";
  if (name.size() >= EditPathRoom) return FailOnPath(dir, ENAMETOOLONG, DosCall::Create);
  // Recorded before it exists, so that a stop at any moment finds it; mkstemps fills in the name.
  std::memcpy(Platform.Edit.Path, name.c_str(), name.size() + 1);
  const int fd = mkstemps(Platform.Edit.Path, 4);
  if (fd < 0) return FailOnPath(dir, errno, DosCall::Create);
  Platform.Edit.Ours = 1;
  *path = Platform.Edit.Path;
  const OwnedFd file(fd);
  if (fchmod(fd, 0600) != 0) return FailOnPath(*path, errno, DosCall::Create);
  if (!WriteAll(fd, text)) return FailOnPath(*path, errno, DosCall::Write);
  return DosOk;
}

DosError DosReadEditFile(std::string* text) {
  const OwnedFd file(RetryEintr([] { return open(Platform.Edit.Path, O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
  if (file.Fd < 0) return FailOnPath(Platform.Edit.Path, errno, DosCall::Open);
  return ReadAll(file.Fd, text, Platform.Edit.Path);
}

void DosKeepEditFile(bool keep) { Platform.Edit.Kept = keep ? 1 : 0; }

void DosRemoveEditFile() {
  if (Platform.Edit.Ours && !Platform.Edit.Kept) {
    unlink(Platform.Edit.Path);
    Platform.Edit.Ours = 0;
  }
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
    WriteAll(STDERR_FILENO, question);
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
  }
}

}  // namespace kovra
