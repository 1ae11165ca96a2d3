#include "platform/path_resolution.h"

#include <fcntl.h>
#include <sys/stat.h>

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

// The walk of ResolveDosPathForLookup: the host path of the directory reached (empty for the current
// directory, as every relative path starts) and, once it has been entered, its status.
struct HostWalk {
  std::string Dir;
  struct stat Status = {};
  bool HasStatus = false;
};

// The name map of the directory the walk has reached, reading the directory when none is held.
int WalkedMap(HostWalk& walk, NameMap** map) {
  if (walk.Dir.empty()) return NameMapOf(AT_FDCWD, map);
  if (!walk.HasStatus) {
    if (stat(walk.Dir.c_str(), &walk.Status) != 0) return errno;
    walk.HasStatus = true;
  }
  return NameMapAt(walk.Dir.c_str(), walk.Status, map);
}

// EnterPart without a descriptor: the part is looked up as there, and the directory it names is
// asked for its status, which fails where opening it would.
DosError EnterWalkedPart(HostWalk& walk, std::string_view part, DosCall call) {
  if (part == ".") return DosOk;
  std::string host = "..";
  if (part != "..") {
    NameMap* map = nullptr;
    if (int error = WalkedMap(walk, &map)) return PartError(error, call);
    const int i = FindListed(*map, part);
    if (i < 0 || (map->Entries[i].Attr & AttrDirectory) == 0) return DosPathNotFound;
    host = map->Entries[i].Host;
  }
  std::string next = walk.Dir;
  if (!next.empty() && next.back() != '/') next += '/';
  next += host;
  struct stat st;
  if (stat(next.c_str(), &st) != 0) return PartError(errno, call);
  if (!S_ISDIR(st.st_mode)) return DosPathNotFound;
  walk.Dir = std::move(next);
  walk.Status = st;
  walk.HasStatus = true;
  return DosOk;
}

// Takes the drive off a path. C: is the only drive; "C:" alone and "c:sub\x" are relative to the
// current directory.
DosError StripDrive(std::string_view& path) {
  if (path.size() < 2 || path[1] != ':') return DosOk;
  if (path[0] != 'C' && path[0] != 'c') return DosPathNotFound;
  path.remove_prefix(2);
  return DosOk;
}

// Calls enter for every part of the path but the last, in order, and gives the last. The parts lie
// between separators; empty ones (doubled or final separators) add nothing.
template <typename Enter>
DosError EnterAllButLast(std::string_view path, Enter enter, std::string_view* last) {
  *last = {};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    if (i > start) {
      if (!last->empty()) {
        if (DosError error = enter(*last)) return error;
      }
      *last = path.substr(start, i - start);
    }
    start = i + 1;
  }
  return DosOk;
}

}  // namespace

bool IsSpellableName(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

DosError ResolveDosPath(std::string_view path, DosCall call, ResolvedPath* where) {
  if (DosError error = StripDrive(path)) return error;
  where->Dir = OwnedFd();
  if (!path.empty() && IsSeparator(path[0])) {
    const int root = RetryEintr([] { return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (root < 0) return PartError(errno, call);
    where->Dir = OwnedFd(root);
  }

  std::string_view last;
  auto enter = [&](std::string_view part) { return EnterPart(where->Dir, part, call); };
  if (DosError error = EnterAllButLast(path, enter, &last)) return error;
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

DosError ResolveDosPathForLookup(std::string_view path, DosCall call, ResolvedPath* where) {
  if (DosError error = StripDrive(path)) return error;
  where->Dir = OwnedFd();
  HostWalk walk;
  if (!path.empty() && IsSeparator(path[0])) walk.Dir = "/";

  std::string_view last;
  auto enter = [&](std::string_view part) { return EnterWalkedPart(walk, part, call); };
  if (DosError error = EnterAllButLast(path, enter, &last)) return error;
  const bool names_dir = last.empty() || last == "." || last == ".." || IsSeparator(path.back());
  if (names_dir) {
    if (!last.empty()) {
      if (DosError error = EnterWalkedPart(walk, last, call)) return error;
    } else if (!walk.Dir.empty()) {
      // The root itself: asked as ResolveDosPath asks it, by opening it.
      const OwnedFd root(RetryEintr([] { return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
      if (root.Fd < 0) return PartError(errno, call);
    }
    where->NamesDir = true;
    return DosOk;
  }

  if (int error = WalkedMap(walk, &where->Map)) return PartError(error, call);
  where->Leaf = last;
  where->Index = FindListed(*where->Map, last);
  return DosOk;
}

}  // namespace kovra
