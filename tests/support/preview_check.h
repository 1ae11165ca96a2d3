// The check that a preview (--dry-run) tells the truth: run on a tree, then a real run on the same
// tree, and what each left and said compared.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace kovra::test {

// Every name below root (root itself included) with what a run could move: kind, mode, owner,
// group, size, inode, link count, modification and change times to the nanosecond, and a file's
// bytes.
std::map<std::string, std::string> StampsOfTree(const std::string& root);

// Runs "kovra --dry-run work", then "kovra work", both in "/" with wrapper in front (as RunKovra),
// and checks that the preview left every name, byte, mode and time stamp of the tree as it was,
// that a program watching the tree through inotify saw no write of it (WriteEvents), and
// that the real run did what it showed: the same status, standard error and report, each line it
// showed as changing changed from what it showed to what it showed, each section appended where it
// showed it, and no other file changed (a killed run's copy apart, which only the real run
// removes). Returns the real run's result.
ChildResult PreviewThenRun(const std::string& work, const std::vector<std::string>& wrapper = {});

}  // namespace kovra::test
