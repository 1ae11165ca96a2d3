#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "platform/edit_file.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"

namespace kovra::test {
namespace {

using EditFile = EditTest;

int ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

std::string Noted() {
  return std::string(Platform.Cause.Noted.Path.View()) + ": " + std::string(Platform.Cause.Noted.Reason.View());
}

// The text goes into a file that only the user may read or write, named for the label as far as
// it is safe in a file name, in a directory of the edit's own that only the user may enter.
TEST_F(EditFile, HoldsTheTextInADirectoryOfItsOwnThatOnlyTheUserReaches) {
  const struct {
    const char* Label;
    const char* Name;
  } cases[] = {
      {"DELKAR.DIR", "DELKAR.DIR.txt"},
      {"../a b/\xD1\x86", ".._a_b___.txt"},
      {"", "catalog.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string text = "one\r\ntwo \x8F\xE0\r\n\x1A";
    std::string path;
    ASSERT_EQ(DosOk, DosCreateEditFile(c.Label, text, &path));
    const std::string made = EditDir();
    ASSERT_NE("", made);
    EXPECT_EQ(std::vector<std::string>{c.Name}, Names(made));
    EXPECT_EQ(made + "/" + c.Name, path);
    EXPECT_EQ(0, made.rfind(tmp + "/kovra-", 0));
    EXPECT_EQ(text, ReadFileBytes(path));
    EXPECT_EQ(0600, ModeOf(path));
    EXPECT_EQ(0700, ModeOf(made));
    DosRemoveEditFile();
    EXPECT_EQ(std::vector<std::string>{}, Names(tmp));
  }
}

// The edit file is read back as the editor left it, also where the editor saved a new file in its
// place; what is no longer a plain file there, or a directory that is no longer the one made, is
// refused, and nothing is read.
TEST_F(EditFile, ReadsBackWhatTheEditorSavedAndNothingElse) {
  const struct {
    const char* What;
    const char* Shell;  // run in the edit's directory, on the file "$F"
    DosError Error;
    bool NamesDir;       // the line names the edit's directory, not the file
    const char* Reason;  // the noted reason's start, after the path
  } cases[] = {
      {"written in place", "printf 'new\\r\\n' >\"$F\"", DosOk, false, ""},
      {"saved as a new file", "printf 'saved' >new && mv new \"$F\"", DosOk, false, ""},
      {"a link in its place", "printf 'other' >other && rm \"$F\" && ln -s other \"$F\"", DosAccessDenied, false,
       "is a symbolic link now; nothing is read through it"},
      {"a pipe in its place", "rm \"$F\" && mkfifo \"$F\"", DosAccessDenied, false, "is not a regular file"},
      {"removed", "rm \"$F\"", DosFileNotFound, false, "open: No such file or directory"},
      {"the directory moved away", "mv \"$PWD\" \"$PWD.moved\" && mkdir \"$PWD\" && printf 'x' >\"$F\"",
       DosAccessDenied, true, "the edit's directory was moved away or replaced while the editor ran"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::string path;
    ASSERT_EQ(DosOk, DosCreateEditFile("DELKAR.DIR", "old\r\n", &path));
    const std::string made = EditDir();
    const std::string name = path.substr(path.rfind('/') + 1);
    ASSERT_EQ(0, std::system(("cd '" + made + "' && F='" + name + "' && " + c.Shell).c_str()));
    std::string text = "untouched";
    ForgetFailure();
    EXPECT_EQ(c.Error, DosReadEditFile(&text));
    if (c.Error == DosOk) {
      EXPECT_EQ(ReadFileBytes(path), text);
    } else {
      const std::string noted = Noted();
      EXPECT_EQ(0, noted.find((c.NamesDir ? made : path) + ": " + c.Reason)) << noted;
      if (!c.NamesDir) {
        EXPECT_EQ("untouched", text);  // nothing read through what stands there
      }
    }
    DosRemoveEditFile();
    RemoveTree(tmp);
    ASSERT_EQ(0, mkdir(tmp.c_str(), 0700));
  }
}

// A stop removes the file, whatever the editor left beside it, and the directory; a text kept for
// the user stays until it is the program's again; a directory that stands at the name in place of
// the one made is not the program's to remove.
TEST_F(EditFile, AStopRemovesItAllUnlessTheTextIsKept) {
  std::string path;
  ASSERT_EQ(DosOk, DosCreateEditFile("ZEL.DIR", "text", &path));
  const std::string made = EditDir();
  WriteFileBytes(path + "~", "backup");
  WriteFileBytes(made + "/.ZEL.DIR.txt.swp", "swap");
  DosKeepEditFile(true);
  DosRemoveEditFile();
  EXPECT_EQ((std::vector<std::string>{".ZEL.DIR.txt.swp", "ZEL.DIR.txt", "ZEL.DIR.txt~"}), Names(made));
  DosKeepEditFile(false);
  DosRemoveEditFile();
  EXPECT_EQ(std::vector<std::string>{}, Names(tmp));

  ASSERT_EQ(DosOk, DosCreateEditFile("ZEL.DIR", "text", &path));
  const std::string again = EditDir();
  ASSERT_EQ(0, rename(again.c_str(), (tmp + "/moved").c_str()));
  ASSERT_EQ(0, mkdir(again.c_str(), 0700));
  WriteFileBytes(again + "/someone's", "x");
  DosRemoveEditFile();
  EXPECT_EQ(std::vector<std::string>{"someone's"}, Names(again));
}

// A TMPDIR where the edit file would not be the user's alone, or where a run would catalogue it, is
// refused with a line that names the directory and what is wrong, and nothing is made in it.
TEST_F(EditFile, RefusesATmpdirThatIsNotTheUsersOwn) {
  WriteFileBytes(dir / "a file", "x");
  const struct {
    const char* What;
    std::string Tmpdir;
    const char* Shell;  // run in the scratch directory first
    DosError Error;
    std::string Noted;  // the path and the start of the reason
  } cases[] = {
      {"relative", "tmp", "", DosPathNotFound,
       "tmp: TMPDIR is a relative path, which would put the edit file where the catalog is"},
      {"missing", dir / "none", "", DosPathNotFound, dir / "none" + ": TMPDIR: No such file or directory"},
      {"a file", dir / "a file", "", DosPathNotFound, dir / "a file" + ": TMPDIR: Not a directory"},
      {"open to all", dir / "tmp", "chmod 0777 tmp", DosAccessDenied,
       dir / "tmp" + ": TMPDIR: other users may write it (mode 0777) and it has no sticky bit"},
      {"open to the group", dir / "tmp", "chmod 0770 tmp", DosAccessDenied,
       dir / "tmp" + ": TMPDIR: other users may write it (mode 0770)"},
      {"below a directory open to all", dir / "open/mine", "mkdir -m 0777 open && mkdir -m 0700 open/mine",
       DosAccessDenied, dir / "open" + ": above TMPDIR (" + (dir / "open/mine") + "): other users may write it"},
      {"the catalog's directory", dir.Path(), "", DosAccessDenied,
       dir.Path() + ": TMPDIR is the catalog's own directory"},
      {"one with a catalog file", dir / "tmp", "touch tmp/Zel.Dir", DosAccessDenied,
       dir / "tmp" + ": TMPDIR holds a catalog file (Zel.Dir)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    RemoveTree(dir / "open");
    RemoveTree(tmp);
    ASSERT_EQ(0, mkdir(tmp.c_str(), 0700));
    ASSERT_EQ(0, std::system(("cd '" + dir.Path() + "' && " + (*c.Shell != '\0' ? c.Shell : ":")).c_str()));
    setenv("TMPDIR", c.Tmpdir.c_str(), 1);
    const std::vector<std::string> before = Names(dir.Path()), inside = Names(tmp);
    std::string path = "unset";
    ForgetFailure();
    EXPECT_EQ(c.Error, DosCreateEditFile("DELKAR.DIR", "text", &path));
    EXPECT_EQ(0, Noted().find(c.Noted)) << Noted();
    EXPECT_NE(std::string::npos, Noted().find("--edit wrote nothing; set TMPDIR to a directory of your own")) << Noted();
    EXPECT_EQ(before, Names(dir.Path()));
    EXPECT_EQ(inside, Names(tmp));
  }
  // A directory that all may write but only the owner of an entry may take it from, as /tmp is.
  RemoveTree(tmp);
  ASSERT_EQ(0, mkdir(tmp.c_str(), 0700));
  ASSERT_EQ(0, chmod(tmp.c_str(), 01777));
  setenv("TMPDIR", tmp.c_str(), 1);
  std::string path;
  EXPECT_EQ(DosOk, DosCreateEditFile("DELKAR.DIR", "text", &path));
}

}  // namespace
}  // namespace kovra::test
