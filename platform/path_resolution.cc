#include "platform/path_resolution.h"

#include <fcntl.h>

#include <string>

namespace kovra {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A directory part that cannot be reached is a missing path, whatever the host called it.
DosError PartError(int host_errno, DosCall call) {
  if (host_errno == ENOENT || host_errno == ENOTDIR) return DosPathNotFound;
  return DosErrorFromErrno(host_errno, call);
}

// Moves dir one part down (or up, for ".."). The directories passed through are opened for the
// path only, which needs no read permission.
DosError EnterPart(OwnedFd& dir, std::string_view part, DosCall call) {
  if (part == ".") return DosOk;
  std::string host = "..";
  if (part != "..") {
    NameMap* map = nullptr;
    if (int error = NameMapOf(dir.Fd, &map)) return PartError(error, call);
    const int i = FindListed(*map, part);
    if (i < 0 || (map->Entries[i].Attr & AttrDirectory) == 0) return DosPathNotFound;
    host = map->Entries[i].Host;
  }
  const int fd = RetryEintr([&] { return openat(dir.Fd, host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return PartError(errno, call);
  dir = OwnedFd(fd);
  return DosOk;
}

}  // namespace

bool IsSpellableName(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

DosError ResolveDosPath(std::string_view path, DosCall call, ResolvedPath* where) {
  if (path.size() >= 2 && path[1] == ':') {
    if (path[0] != 'C' && path[0] != 'c') return DosPathNotFound;
    path.remove_prefix(2);  // "C:" alone and "c:sub\x" are relative to the current directory
  }
  where->Dir = OwnedFd();
  if (!path.empty() && IsSeparator(path[0])) {
    const int root = RetryEintr([] { return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (root < 0) return PartError(errno, call);
    where->Dir = OwnedFd(root);
  }

  // The parts between separators; empty ones (doubled or final separators) add nothing.
  std::string_view last;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    if (i > start) {
      if (!last.empty()) {
        if (DosError error = EnterPart(where->Dir, last, call)) return error;
      }
      last = path.substr(start, i - start);
    }
    start = i + 1;
  }
  const bool names_dir = last.empty() || last == "." || last == ".." || IsSeparator(path.back());
  if (names_dir) {
    if (!last.empty()) {
      if (DosError error = EnterPart(where->Dir, last, call)) return error;
    }
    where->NamesDir = true;
    return DosOk;
  }

  if (int error = NameMapOf(where->Dir.Fd, &where->Map)) return PartError(error, call);
  where->Leaf = last;
  where->Index = FindListed(*where->Map, last);
  return DosOk;
}

}  // namespace kovra
