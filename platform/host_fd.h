// Host calls retried while a signal interrupts them, and descriptors that close themselves.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kovra {

// Calls f until it ends for a reason other than an interrupting signal; returns its last result.
template <typename Call>
auto RetryEintr(Call f) {
  for (;;) {
    auto result = f();
    if (result != -1 || errno != EINTR) return result;
  }
}

// A host descriptor, closed when its holder goes. AT_FDCWD stands for the current directory and is
// never closed.
struct OwnedFd {
  int Fd = AT_FDCWD;

  OwnedFd() = default;
  explicit OwnedFd(int fd) : Fd(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : Fd(std::exchange(other.Fd, AT_FDCWD)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      Reset();
      Fd = std::exchange(other.Fd, AT_FDCWD);
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { Reset(); }

  void Reset() {
    if (Fd >= 0) close(Fd);
    Fd = AT_FDCWD;
  }

  bool operator==(const OwnedFd&) const = default;
};

}  // namespace kovra
