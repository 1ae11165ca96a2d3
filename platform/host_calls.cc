/*
 * Holds the host calls that the platform's services share. The status wrappers raise one counter
 * in Platform.Host, whether or not the query succeeds. The refusal checks predict from modes,
 * access checks and file flags what a write would meet, and answer with an errno. One status can
 * be kept between an open and the next question about that descriptor, so whoever closes the
 * descriptor has to call ForgetOpenStatus.
 */
#include "platform/host_calls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/dos_names.h"
#include "platform/platform_state.h"

namespace kovra {

int StatusAt(int dir_fd, const char* path, struct stat* st, int flags) {
  ++Platform.Host.StatusQueries;
  return fstatat(dir_fd, path, st, flags);
}

int StatusXAt(int dir_fd, const char* path, int flags, unsigned int mask, struct statx* st) {
  ++Platform.Host.StatusQueries;
  return statx(dir_fd, path, flags, mask, st);
}

int WriteDenial(int dir_fd, const char* host_name, const struct stat& st) {
  // The mode comes first because the access check below lets root write whatever the permission
  // bits say.
  if ((st.st_mode & S_IWUSR) == 0) return ReadOnlyMode;
  return faccessat(dir_fd, host_name, W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool FileIsFixed(int dir_fd, const char* host_name) {
  constexpr std::uint64_t Fixing = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  struct statx st = {};
  // A clear attribute bit means "not set" only where stx_attributes_mask says the file system
  // reports it; unless both are reported, the flags are asked through ioctl.
  if (StatusXAt(dir_fd, host_name, 0, STATX_BASIC_STATS, &st) == 0 && (st.stx_attributes_mask & Fixing) == Fixing)
    return (st.stx_attributes & Fixing) != 0;
  // Opened for reading only, as the preview reads the file anyway: a watcher sees no write.
  const int fd = openat(dir_fd, host_name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool fixed = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  close(fd);
  return fixed;
}

int WriteOpenRefusal(int dir_fd, const char* host_name, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISSOCK(st.st_mode)) return ENXIO;
  if (faccessat(dir_fd, host_name, R_OK | W_OK, AT_EACCESS) != 0) return errno;
  // The host lets an append-only file be opened for writing only to append.
  if (S_ISREG(st.st_mode) && FileIsFixed(dir_fd, host_name)) return EPERM;
  return 0;
}

// Making an entry takes both write and search permission on the directory.
int NewNameRefusal(int dir_fd) { return faccessat(dir_fd, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno; }

bool IsOwnCopyAt(int dir_fd, const char* host_name) {
  if (!IsCopyHostName(host_name)) return false;
  struct stat st;
  return StatusAt(dir_fd, host_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
         st.st_uid == geteuid();
}

void KeepOpenStatus(int fd, const struct stat& st) {
  Platform.Host.KeptFd = fd;
  Platform.Host.KeptStatus = st;
}

bool TakeOpenStatus(int fd, struct stat* st) {
  // KeptFd is -1 when nothing is kept, so a negative fd must be turned away before it can match.
  if (fd < 0 || fd != Platform.Host.KeptFd) return false;
  Platform.Host.KeptFd = -1;
  *st = Platform.Host.KeptStatus;
  return true;
}

void ForgetOpenStatus(int fd) {
  if (fd == Platform.Host.KeptFd) Platform.Host.KeptFd = -1;
}

int StatusOf(int fd, struct stat* st) {
  ++Platform.Host.StatusQueries;
  return fstat(fd, st);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = RetryEintr([&] { return write(fd, bytes.data(), bytes.size()); });
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {fd, POLLOUT, 0};
      // Waits without a time limit until the descriptor takes bytes again, instead of spinning on
      // EAGAIN.
      if (RetryEintr([&] { return poll(&ready, 1, -1); }) < 0) return false;
      continue;
    }
    // A write of 0 bytes would leave the rest unchanged and repeat forever.
    if (put <= 0) return false;
    // After a short write, say 4096 of 10000 bytes, the next round sends the remaining 5904.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool ReadAll(int fd, std::string* bytes) {
  bytes->clear();
  char chunk[65536];
  for (;;) {
    const ssize_t got = RetryEintr([&] { return read(fd, chunk, sizeof chunk); });
    if (got == 0) return true;
    // What was read before the failure stays in *bytes.
    if (got < 0) return false;
    bytes->append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace kovra
