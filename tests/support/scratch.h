// Scratch directories and whole-file bytes for the tests. Everything here talks to the host directly:
// the tests check what the program left on disk, not what it believes it left.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::test {

// Returns the bytes of the file at path; fails the current test when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Writes bytes as the whole content of the file at path, creating folders on the way.
void WriteFileBytes(const std::string& path, std::string_view bytes);

// Returns true iff something (file, directory, link) exists at path.
bool PathPresent(const std::string& path);

// Removes path and everything below it; a missing path is fine.
void RemoveTree(const std::string& path);

// Copies the tree at from into the new or empty directory to, keeping file modes.
void CopyTree(const std::string& from, const std::string& to);

// Every file below root, as relative path to bytes; directories appear with the value "<dir>".
std::map<std::string, std::string> SnapshotTree(const std::string& root);

// A fresh empty directory under /tmp, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  // The absolute path of name inside the scratch directory.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace kovra::test
