/*
 * Builds a series of small catalog trees and checks, through one table-driven test, that a preview
 * of an update agrees with the update itself. A row gives the files of the tree, an optional step
 * that takes permissions away or sets file flags, the user to run as and the exit status expected
 * of the real run. The loop writes the files first, then applies that step, runs the preview and
 * the update, and last undoes modes and flags so that the scratch directory can be removed. A row
 * that the host cannot set up is reported on standard output and skipped, not failed.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "support/preview_check.h"

namespace kovra::test {
namespace {

// True only when the command exits with status 0. A missing chattr makes the shell return 127, so
// it counts as a failure like a refused one, and its message is discarded.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Changes directories only; files keep their modes. The top directory comes first and each nested
// one before the iterator descends into it, so restoring 0755 opens the way down as it goes.
bool SetModes(const std::string& work, mode_t dirs) {
  bool done = chmod(work.c_str(), dirs) == 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(work)) {
    // chmod stands left of && so that it still runs after an earlier failure, while one failure
    // keeps the result false.
    if (entry.is_directory()) done = chmod(entry.path().c_str(), dirs) == 0 && done;
  }
  return done;
}

// Must be defined before Nested, which copies it: namespace-scope objects of one file are
// initialised in order of definition.
const std::string Stale = CatLine("notes", " ?? ", "NOTES.TXT");

// Catalogs nested two deep, a catalog only the leftover pass reaches, a missing entry, a directory
// with a catalog of its own, new files and directories.
const std::map<std::string, std::string> Nested = {
    {"DELKAR.DIR", CatLine("sub", "    ", "SUB.DIR") + Stale + CatLine("gone", "    ", "gone.txt") +
                       CatLine("tools", "    ", "tools")},
    {"SUB.DIR", CatLine("readme", "    ", "README") + CatLine("deeper", "    ", "deep.dir")},
    {"DEEP.DIR", CatLine("up", "    ", "delkar.dir") + CatLine("sub", "    ", "sub.dir")},
    {"LEFT.DIR", CatLine("new", "    ", "New.Txt")},
    {"NOTES.TXT", "n"},
    {"README", "r"},
    {"NEW.TXT", "x"},
    {"OTHER.TXT", "o"},
    {"TOOLS/DELKAR.DIR", ""},
    {"NEWDIR/X.TXT", "x"},
};

// Each tree is previewed, then updated for real, by the test's user or, where the row says so, by an
// ordinary one (as root: user 65534, to whom the tree is read-only). PreviewThenRun checks that the
// preview changed nothing and that the run did what it showed; the status says the run went where
// the row means it to.
TEST(DryRun, ARealRunDoesWhatThePreviewShowedAndThePreviewChangesNothing) {
  // Keys of files are paths below the work directory. In the rows, status 0 goes with a tree that
  // needs no change, 1 with changes made, 5 with a write the system denies and 13 with a catalog
  // that is refused.
  struct Row {
    const char* what;
    std::map<std::string, std::string> files;
    std::function<bool(const std::string&)> setup;  // false: cannot be made here
    bool as_user;
    int status;
  } const rows[] = {
      {"nested catalogs, a leftover one, new entries", Nested, nullptr, false, 1},
      {"loops", {{"DELKAR.DIR", CatLine("a", "    ", "a.dir")},
                 {"A.DIR", CatLine("up", "    ", "delkar.dir") + CatLine("self", "    ", "A.DIR") +
                               CatLine("b", "    ", "b.dir")},
                 {"B.DIR", CatLine("a", "    ", "a.dir")}},
       nullptr, false, 1},
      {"Linux names, a last line without its line end",
       {{"DELKAR.DIR", Stale.substr(0, Stale.size() - 2)}, {"NOTES.TXT", "n"}, {"Отчёт за май.txt", "r"},
        {"a long name.text", "l"}},
       nullptr, false, 1},
      {"no DELKAR.DIR and no ZEL.DIR", {{"OTHER.DIR", CatLine("top", "    ", "ZEL.DIR")}, {"A.TXT", "a"}}, nullptr,
       false, 1},
      {"a catalog refused for a line too long, after a nested one changed",
       {{"DELKAR.DIR", CatLine("sub", "    ", "sub.dir") + CatLine("long", "    ", "notes.txt", " " + std::string(200, 'x')) +
                           Stale},
        {"SUB.DIR", CatLine("readme", "    ", "README")}, {"NOTES.TXT", "n"}, {"README", "r"}},
       nullptr, false, 13},
      {"a UTF-8 catalog", {{"DELKAR.DIR", "заметки" + std::string(56, ' ') + "│ ?? │  NOTES.TXT\r\n"}, {"NOTES.TXT", "n"}}, nullptr,
       false, 13},
      {"a read-only catalog that names a nested one, both to change",
       {{"DELKAR.DIR", CatLine("x", "    ", "X.DIR") + Stale}, {"X.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return chmod((w + "/DELKAR.DIR").c_str(), 0444) == 0; }, false, 5},
      {"a tree the user may not write", Nested, [](const std::string& w) { return SetModes(w, 0555); }, true, 5},
      {"a directory without catalogs that the user may not write", {{"A.TXT", "a"}},
       [](const std::string& w) { return SetModes(w, 0555); }, true, 5},
      {"an append-only directory", {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return Shell("chattr +a '" + w + "'"); }, false,
       5},
      // The file's flags: the run stops at the rename of its copy, or at the open for the section.
      {"an append-only catalog to rewrite", {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return Shell("chattr +a '" + w + "/DELKAR.DIR'"); }, false, 5},
      {"an append-only catalog that only gets a section",
       {{"DELKAR.DIR", CatLine("notes", "    ", "notes.txt")}, {"NOTES.TXT", "n"}, {"NEW.TXT", "n"}},
       [](const std::string& w) { return Shell("chattr +a '" + w + "/DELKAR.DIR'"); }, false, 5},
      {"an immutable catalog that only gets a section",
       {{"DELKAR.DIR", CatLine("notes", "    ", "notes.txt")}, {"NOTES.TXT", "n"}, {"NEW.TXT", "n"}},
       [](const std::string& w) { return Shell("chattr +i '" + w + "/DELKAR.DIR'"); }, false, 5},
      {"a read-only catalog that only gets a section, for an ordinary user",
       {{"DELKAR.DIR", CatLine("notes", "    ", "notes.txt")}, {"NOTES.TXT", "n"}, {"NEW.TXT", "n"}},
       [](const std::string& w) { return chmod((w + "/DELKAR.DIR").c_str(), 0444) == 0; }, true, 5},
      {"a directory that takes no new file, its catalog the user's own to rewrite",
       {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) {
         // As root the files just written belong to root, so the catalog is handed to user 65534,
         // leaving the directory's 0555 as the obstacle. Any other user already owns it and skips
         // the chown.
         return (geteuid() != 0 || chown((w + "/DELKAR.DIR").c_str(), 65534, 65534) == 0) && chmod(w.c_str(), 0555) == 0;
       },
       true, 5},
      {"an up-to-date tree with a killed run's copy",
       {{"DELKAR.DIR", CatLine("notes", "    ", "notes.txt")}, {"NOTES.TXT", "n"}, {StaleCopyName, "left"}}, nullptr,
       false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> wrapper = FixedDate;
    if (row.as_user) {
      std::string skip;
      // A non-empty skip means that no ordinary user can be had here, so the row is left before
      // anything is created.
      wrapper = AsOrdinaryUser(FixedDate, &skip);
      if (!skip.empty()) {
        std::cout << "  skipped, " << skip << ": " << row.what << "\n";
        continue;
      }
    }
    ScratchDir scratch;
    // User 65534 must be able to pass through the scratch directory to reach work.
    ASSERT_EQ(0, chmod(scratch.Path().c_str(), 0755));
    const std::string work = scratch / "work";
    for (const auto& [name, bytes] : row.files) WriteFileBytes(work + "/" + name, bytes);
    // Setup follows the writing of the files, since a 0555 directory or an immutable catalog could
    // refuse them.
    if (row.setup && !row.setup(work)) {
      std::cout << "  skipped, cannot be set up here (chattr needs root and a file system that keeps the flags): "
                << row.what << "\n";
      continue;
    }
    const ChildResult run = PreviewThenRun(work, wrapper);
    // EXPECT, not ASSERT: a wrong status must not leave the test before the flags and modes below
    // are undone.
    EXPECT_EQ(row.status, run.Status) << run.Stdout << run.Stderr;
    // An append-only directory refuses to have entries removed, which would defeat the removal of
    // the scratch tree. The result is ignored, because most rows set no flag and chattr may be
    // unavailable.
    Shell("chattr -a '" + work + "'");
    Shell("chattr -a -i '" + work + "/DELKAR.DIR'");
    // Comes after the flags are cleared, as Linux refuses chmod on an append-only directory.
    // Catalogs left at 0444 need no change: removing a file takes write permission on its
    // directory, not on the file.
    SetModes(work, 0755);
  }
}

}  // namespace
}  // namespace kovra::test
