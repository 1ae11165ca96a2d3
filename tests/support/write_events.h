// What a program that watches a tree through inotify would see: every event that tells a write, a
// new name, a name gone or moved, or a change of a file's status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kovra::test {

class WriteEvents {
 public:
  // Watches root and every directory below it, as far as they may be read.
  explicit WriteEvents(const std::string& root);
  ~WriteEvents();
  WriteEvents(const WriteEvents&) = delete;
  WriteEvents& operator=(const WriteEvents&) = delete;

  // False where inotify is not to be had here.
  bool Watching() const { return fd_ >= 0 && !dirs_.empty(); }

  // The events seen since the last call, one "KIND DIR/NAME" each.
  std::vector<std::string> Seen();

 private:
  int fd_ = -1;
  std::map<int, std::string> dirs_;
};

}  // namespace kovra::test
