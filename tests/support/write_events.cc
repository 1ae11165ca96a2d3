/*
 * Watches a directory tree through one inotify descriptor and turns the queued kernel events into
 * text. The constructor records which directory stands behind each watch number, and Seen uses
 * that record to build paths, since an event carries just the number and a name. Directories made
 * after construction get no watch.
 */
#include "support/write_events.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace kovra::test {

namespace {

constexpr std::uint32_t Watched =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;

std::string KindOf(std::uint32_t mask) {
  if (mask & IN_CLOSE_WRITE) return "CLOSE_WRITE";
  if (mask & IN_MODIFY) return "MODIFY";
  if (mask & IN_CREATE) return "CREATE";
  if (mask & IN_ATTRIB) return "ATTRIB";
  if (mask & IN_DELETE) return "DELETE";
  return "MOVE";
}

}  // namespace

WriteEvents::WriteEvents(const std::string& root) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  const auto watch = [&](const std::string& dir) {
    const int wd = inotify_add_watch(fd_, dir.c_str(), Watched);
    if (wd >= 0) dirs_[wd] = dir;
  };
  watch(root);
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    // is_directory follows links, so a link to a directory needs its own test to stay unwatched.
    if (it->is_directory(error) && !it->is_symlink(error)) watch(it->path().string());
  }
}

WriteEvents::~WriteEvents() {
  if (fd_ >= 0) close(fd_);
}

std::vector<std::string> WriteEvents::Seen() {
  std::vector<std::string> seen;
  alignas(inotify_event) char buffer[8192];
  ssize_t got = 0;
  // The descriptor is nonblocking, so an empty queue makes read return -1 and ends the loop.
  while (fd_ >= 0 && (got = read(fd_, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + got;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
      seen.push_back(KindOf(event->mask) + " " + dirs_[event->wd] + "/" + (event->len > 0 ? event->name : ""));
      // Records vary in length: len counts the name with its padding.
      at += sizeof(inotify_event) + event->len;
    }
  }
  return seen;
}

}  // namespace kovra::test
