/*
 * Reads one directory level at a time and leaves the descent to the caller, who gets names, kinds
 * and file system numbers to decide where to go next. Listing and identity refuse a link as the
 * last part of the path, while the device query follows it. The rest matches names and makes, or
 * asks about making, an empty file.
 */
#include "platform/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kovra {

namespace {

WalkKind KindOf(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return WalkKind::Link;
  return S_ISDIR(status.st_mode) ? WalkKind::Directory : WalkKind::Other;
}

}  // namespace

bool DosListForWalk(const std::string& path, std::vector<WalkEntry>* entries, std::string* reason) {
  entries->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
  if (listing == nullptr) {
    *reason = std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  // readdir returns null both at the end and on failure; only errno, zeroed before each call,
  // tells them apart.
  errno = 0;
  while (const dirent* record = readdir(listing)) {
    const std::string_view name = record->d_name;
    if (name == "." || name == "..") continue;
    WalkEntry entry;
    entry.Name = name;
    // Some file systems report no type, so DT_UNKNOWN is settled by fstatat; an entry it cannot
    // read stays Other with device 0.
    const bool may_be_dir = record->d_type == DT_DIR || record->d_type == DT_UNKNOWN;
    entry.Kind = record->d_type == DT_LNK ? WalkKind::Link : WalkKind::Other;
    if (may_be_dir) {
      struct stat status = {};
      if (fstatat(dirfd(listing), record->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.Kind = KindOf(status);
        entry.Device = status.st_dev;
      }
    }
    entries->push_back(std::move(entry));
    errno = 0;
  }
  // Saved before closedir can overwrite it.
  const int read_error = errno;
  closedir(listing);
  if (read_error != 0) {
    *reason = std::strerror(read_error);
    return false;
  }
  std::sort(entries->begin(), entries->end(), [](const WalkEntry& a, const WalkEntry& b) { return a.Name < b.Name; });
  return true;
}

bool DosWalkDevice(const std::string& path, std::uint64_t* device) {
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0) return false;
  *device = status.st_dev;
  return true;
}

bool DosWalkIdentity(const std::string& path, std::uint64_t* device, std::uint64_t* inode) {
  struct stat status = {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  *device = status.st_dev;
  *inode = status.st_ino;
  return true;
}

}  // namespace kovra

#include <fnmatch.h>

namespace kovra {

bool DosNameMatches(const std::string& pattern, const std::string& name) {
  // Without flags, * also matches a slash or a leading dot.
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

}  // namespace kovra

namespace kovra {

bool DosCreateEmptyFile(const std::string& path) {
  // O_EXCL makes any existing name fail, even a dangling link.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return close(fd) == 0;
}

bool DosCouldCreateEmptyFile(const std::string& path) {
  struct stat status = {};
  if (lstat(path.c_str(), &status) == 0 || errno != ENOENT) return false;
  const std::size_t slash = path.rfind('/');
  // "a" gives ".", "/a" gives "/", and "x/y/a" gives "x/y".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // AT_EACCESS checks the effective user, as open does.
  return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace kovra
