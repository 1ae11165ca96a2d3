#include "platform/host_calls.h"

#include <poll.h>
#include <unistd.h>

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

bool MayNotWrite(int dir_fd, const char* host_name, const struct stat& st) {
  if ((st.st_mode & S_IWUSR) == 0) return true;
  return faccessat(dir_fd, host_name, W_OK, AT_EACCESS) != 0;
}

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
      if (RetryEintr([&] { return poll(&ready, 1, -1); }) < 0) return false;
      continue;
    }
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace kovra
