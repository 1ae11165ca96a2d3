/*
 * Runs the program twice on one tree, first with --dry-run and then for real, and holds the second
 * run to what the first one printed. Stamps and a watcher around the preview show whether it
 * touched the tree. Its output is then parsed into changed lines, appended sections and the
 * remaining report; the first two are applied to a snapshot from before both runs, which gives the
 * tree the real run must leave. Mismatches are reported through gtest expectations, so the later
 * comparisons still run.
 */
#include "support/preview_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "platform/dos_names.h"
#include "support/scratch.h"
#include "support/write_events.h"

namespace kovra::test {

namespace {

// A text that ends in CR LF gives no empty last line, and a tail without one still counts as a
// line: "a\r\nb" and "a\r\nb\r\n" both give a and b, and an empty text gives none.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// What a preview showed: per file (relative to the work directory), the lines it would change
// (number: before, after) and the section it would append (first line number, lines); the rest of
// its output, which must be the real run's.
struct Shown {
  std::map<std::string, std::map<std::uint64_t, std::pair<std::string, std::string>>> Changed;
  std::map<std::string, std::pair<std::uint64_t, std::vector<std::string>>> Appended;
  std::string Rest;
};

// A line "WORK/NAME:LINE" with a line of the preview's after it: NAME and LINE.
bool IsPlace(const std::string& line, const std::string& work, const std::string* next, std::string* name,
             std::uint64_t* number) {
  // A line of the report may look like a place too, so only a following line that starts with - or
  // + makes it one.
  if (next == nullptr || next->empty() || (next->front() != '-' && next->front() != '+')) return false;
  if (!line.starts_with(work + "/")) return false;
  const std::size_t colon = line.rfind(':');
  if (colon == std::string::npos || colon + 1 == line.size()) return false;
  for (std::size_t i = colon + 1; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  *name = line.substr(work.size() + 1, colon - work.size() - 1);
  *number = std::stoull(line.substr(colon + 1));
  return true;
}

Shown ParsePreview(const std::string& out, const std::string& work) {
  Shown shown;
  const std::vector<std::string> lines = SplitCrLf(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    std::uint64_t number = 0;
    const std::string* next = i + 1 < lines.size() ? &lines[i + 1] : nullptr;
    if (!IsPlace(lines[i], work, next, &name, &number)) {
      shown.Rest += lines[i] + "\r\n";
      continue;
    }
    // A change takes three lines of output: the place, - with the old text, + with the new.
    // Skipping two here and one in the loop header lands on the line after them.
    if (lines[i + 1].front() == '-') {
      EXPECT_TRUE(i + 2 < lines.size() && lines[i + 2].starts_with("+")) << lines[i];
      if (i + 2 >= lines.size()) break;
      shown.Changed[name][number] = {lines[i + 1].substr(1), lines[i + 2].substr(1)};
      i += 2;
      continue;
    }
    auto& [first, appended] = shown.Appended[name];
    first = number;
    while (i + 1 < lines.size() && lines[i + 1].starts_with("+")) appended.push_back(lines[++i].substr(1));
  }
  return shown;
}

}  // namespace

std::map<std::string, std::string> StampsOfTree(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> stamps;
  auto stamp = [&](const fs::path& path, const std::string& name) {
    struct stat st = {};
    // lstat stamps a symbolic link itself and not what it points to.
    if (lstat(path.c_str(), &st) != 0) {
      stamps[name] = "<gone>";
      return;
    }
    std::ostringstream out;
    out << std::oct << st.st_mode << std::dec << " " << st.st_uid << ":" << st.st_gid << " " << st.st_size << " "
        << st.st_ino << " " << st.st_nlink << " m" << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " c"
        << st.st_ctim.tv_sec << "." << st.st_ctim.tv_nsec;
    // Only regular files are opened, as opening a FIFO without a writer would block. The access
    // time is not in the stamp, since this reading could move it.
    if (S_ISREG(st.st_mode)) {
      std::ifstream file(path, std::ios::binary);
      out << " " << (file ? std::string(std::istreambuf_iterator<char>(file), {}) : "<unreadable>");
    }
    stamps[name] = out.str();
  };
  stamp(root, ".");
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    stamp(it->path(), fs::relative(it->path(), root).string());
  }
  return stamps;
}

ChildResult PreviewThenRun(const std::string& work, const std::vector<std::string>& wrapper) {
  const std::map<std::string, std::string> stamps = StampsOfTree(work);
  const std::map<std::string, std::string> before = SnapshotTree(work);
  // Begun after the tree has been read and asked before the real run starts, so that run's writes
  // cannot be counted against the preview.
  WriteEvents watch(work);
  const ChildResult preview = RunKovra({"--dry-run", work}, "/", wrapper);
  EXPECT_EQ(stamps, StampsOfTree(work)) << "the preview changed the tree";
  // Not even a write that changes no byte: a program that watches the tree must see none.
  EXPECT_EQ(std::vector<std::string>(), watch.Seen()) << "the preview wrote where a watcher sees it";

  const ChildResult run = RunKovra({work}, "/", wrapper);
  const std::map<std::string, std::string> after = SnapshotTree(work);
  const Shown shown = ParsePreview(preview.Stdout, work);
  EXPECT_EQ(run.Status, preview.Status);
  EXPECT_EQ(run.Stderr, preview.Stderr);
  EXPECT_EQ(run.Stdout, shown.Rest);

  // What the tree must hold after the run, by what the preview showed.
  std::map<std::string, std::string> want = before;
  for (const auto& [name, changes] : shown.Changed) {
    if (!before.count(name)) {
      ADD_FAILURE() << "the preview shows a change to " << name << ", which is not there";
      continue;
    }
    std::vector<std::string> lines = SplitCrLf(before.at(name));
    for (const auto& [number, change] : changes) {
      if (number == 0 || number > lines.size()) {
        ADD_FAILURE() << name << ":" << number << " is no line of the file";
        continue;
      }
      EXPECT_EQ(lines[number - 1], change.first) << name << ":" << number;
      lines[number - 1] = change.second;
    }
    want[name] = JoinCrLf(lines);
  }
  for (const auto& [name, section] : shown.Appended) {
    std::vector<std::string> lines = SplitCrLf(want.count(name) ? want.at(name) : "");
    EXPECT_EQ(lines.size() + 1, section.first) << name;
    lines.insert(lines.end(), section.second.begin(), section.second.end());
    want[name] = JoinCrLf(lines);
  }
  // A copy that a killed run of this user left is the real run's to remove.
  for (auto it = want.begin(); it != want.end();) {
    // A copy that the real run left in place stays in want, so the final comparison still covers
    // its bytes.
    const bool removed = IsCopyHostName(std::filesystem::path(it->first).filename().string()) && !after.count(it->first);
    it = removed ? want.erase(it) : std::next(it);
  }
  EXPECT_EQ(want, after) << "the run did other than the preview showed";
  return run;
}

}  // namespace kovra::test
