/*
 * Test inputs are written as raw bytes, and SnapshotTree reads a whole tree back into a map, so
 * that two states of a directory can be compared with ==. ScratchDir owns the place they live in
 * and clears it through RemoveTree.
 */
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kovra::test {

namespace fs = std::filesystem;

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream bytes;
  // An empty file sets failbit on bytes here, yet str() still returns "".
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// The link itself is examined, so a dangling link counts as present.
bool PathPresent(const std::string& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  // Tests make directories without write permission; give it back so the tree can go.
  for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // is_directory follows links; without the second test a link would change the mode of a
    // directory outside the tree. The mode is set before increment opens the directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path, ignored);
}

void CopyTree(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  // Without copy_symlinks the targets of links would be copied in their place.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::map<std::string, std::string> SnapshotTree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Lexically: a link is listed under its own name, not under the path of what it points to.
    std::string relative = entry.path().lexically_relative(root).string();
    // Links are tested first because the other two tests follow them.
    if (entry.is_symlink()) {
      files[relative] = "<link " + fs::read_symlink(entry.path()).string() + ">";
    } else if (entry.is_directory()) {
      files[relative] = "<dir>";
    } else if (entry.is_regular_file()) {
      files[relative] = ReadFileBytes(entry.path().string());
    } else {
      files[relative] = "<special>";
    }
  }
  return files;
}

ScratchDir::ScratchDir() {
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/kovra-test-XXXXXX";
  char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  path_ = made ? made : "/tmp";
}

ScratchDir::~ScratchDir() {
  // "/tmp" marks a failed mkdtemp and must survive.
  if (path_ != "/tmp") RemoveTree(path_);
}

std::string ScratchDir::operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

}  // namespace kovra::test
