// The place of --edit's text file: a directory of its own under $TMPDIR, read back through that
// directory's descriptor whatever stands at its path when the editor is done; a TMPDIR that is
// unusable, that another user could swap, or where a run would catalogue a kept text is refused
// before the editor starts. Scripted editors act while "the editor runs", for the user or for
// another one; standard input closed is told in a line of its own.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace kovra::test {
namespace {

using Tree = std::map<std::string, std::string>;

const std::string Catalog = CatLine("notes of the year", "    ", "report.txt");
const std::string Remedy = "; --edit wrote nothing; set TMPDIR to a directory of your own (or unset it for /tmp)\n";

// A catalog directory, a directory for TMPDIR's cases, and the editor scripts with the marks they
// leave, each reachable by user 65534 where the test hands the run to it.
struct EditPlaces {
  ScratchDir Work, Tmp, Tools;
  std::string CatalogPath = Work / "DELKAR.DIR";
  std::string Ran = Tools / "ran";  // written by every editor as it starts
  EditPlaces() {
    WriteFileBytes(Work / "report.txt", "r");
    WriteFileBytes(CatalogPath, Catalog);
    chmod(Tools.Path().c_str(), 01777);
  }
  // An editor: a shell script whose body gets the text file as $1.
  std::string Editor(const std::string& body) {
    const std::string path = Tools / ("editor" + std::to_string(++editors_));
    WriteFileBytes(path, "#!/bin/sh\n: >" + Ran + "\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  // --edit with that editor and TMPDIR, after the words of before (a closed input), by user 65534
  // where as_other is given and the test runs as root.
  ChildResult Edit(const std::string& editor, const std::string& tmpdir, std::vector<std::string> before = {},
                   bool as_other = false) {
    for (const std::string& word :
         {std::string("env"), std::string("-u"), std::string("VISUAL"), "EDITOR=" + editor, "TMPDIR=" + tmpdir})
      before.push_back(word);
    std::string skip;
    if (as_other) before = AsOrdinaryUser(before, &skip);
    EXPECT_EQ("", skip);
    unlink(Ran.c_str());
    return RunKovra({"--edit", Work.Path()}, "/", before);
  }

 private:
  int editors_ = 0;
};

// The edit the editors make when they are let run.
const std::string Edited = "sed -i 's/notes/NOTES/' \"$1\"";
std::string EditedCatalog() {
  std::string bytes = Catalog;
  return bytes.replace(0, 5, "NOTES");
}

TEST(EditDir, ATmpdirThatIsUnusableOrThatAnotherUserCouldSwapIsRefusedBeforeTheEditorStarts) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    std::function<std::string(EditPlaces&)> tmpdir;  // makes the case, gives TMPDIR
    int status;
    std::function<std::string(EditPlaces&, const std::string&)> line;  // stderr, given TMPDIR
    bool as_other = false;                                             // run by user 65534 where the test runs as root
    bool root_only = false;
  } const cases[] = {
      {"missing", [](EditPlaces& p) { return p.Tmp / "gone"; }, 3,
       [](EditPlaces&, const std::string& t) {
         return "kovra: " + t + ": TMPDIR: No such file or directory" + Remedy;
       }},
      {"relative", [](EditPlaces&) { return std::string("tmp"); }, 3,
       [](EditPlaces&, const std::string&) {
         return "kovra: tmp: TMPDIR is a relative path, which would put the edit file where the catalog is" + Remedy;
       }},
      {"a file",
       [](EditPlaces& p) {
         WriteFileBytes(p.Tmp / "file", "x");
         return p.Tmp / "file";
       },
       3, [](EditPlaces&, const std::string& t) { return "kovra: " + t + ": TMPDIR: Not a directory" + Remedy; }},
      {"others may write it, no sticky bit",
       [](EditPlaces& p) {
         mkdir((p.Tmp / "open").c_str(), 0700);
         chmod((p.Tmp / "open").c_str(), 0777);
         return p.Tmp / "open";
       },
       5,
       [](EditPlaces&, const std::string& t) {
         return "kovra: " + t +
                ": TMPDIR: other users may write it (mode 0777) and it has no sticky bit: they could swap the file the "
                "editor opens" +
                Remedy;
       }},
      {"its group may write it, no sticky bit",
       [](EditPlaces& p) {
         mkdir((p.Tmp / "group").c_str(), 0700);
         chmod((p.Tmp / "group").c_str(), 0770);
         return p.Tmp / "group";
       },
       5,
       [](EditPlaces&, const std::string& t) {
         return "kovra: " + t +
                ": TMPDIR: other users may write it (mode 0770) and it has no sticky bit: they could swap the file the "
                "editor opens" +
                Remedy;
       }},
      {"a directory above it others may write",
       [](EditPlaces& p) {
         mkdir((p.Tmp / "open").c_str(), 0700);
         chmod((p.Tmp / "open").c_str(), 0777);
         mkdir((p.Tmp / "open/mine").c_str(), 0700);
         return p.Tmp / "open/mine";
       },
       5,
       [](EditPlaces& p, const std::string& t) {
         return "kovra: " + p.Tmp / "open" + ": above TMPDIR (" + t +
                "): other users may write it (mode 0777) and it has no sticky bit: they could swap the file the editor "
                "opens" +
                Remedy;
       }},
      {"another user's",
       [](EditPlaces& p) {
         mkdir((p.Tmp / "theirs").c_str(), 0755);
         EXPECT_EQ(0, chown((p.Tmp / "theirs").c_str(), 65534, 65534));
         return p.Tmp / "theirs";
       },
       5,
       [](EditPlaces&, const std::string& t) {
         return "kovra: " + t +
                ": TMPDIR: belongs to another user (uid 65534), who could swap the file the editor opens" + Remedy;
       },
       false, true},
      {"the catalog's own directory", [](EditPlaces& p) { return p.Work.Path(); }, 5,
       [](EditPlaces& p, const std::string&) {
         return "kovra: " + p.Work.Path() +
                ": TMPDIR is the catalog's own directory, where a run would catalogue the edit's directory and a kept "
                "text" +
                Remedy;
       }},
      {"a directory with a catalog file",
       [](EditPlaces& p) {
         WriteFileBytes(p.Tmp / "catalogued/zel.dir", "");
         return p.Tmp / "catalogued";
       },
       5,
       [](EditPlaces&, const std::string& t) {
         return "kovra: " + t +
                ": TMPDIR holds a catalog file (zel.dir), so a run there would catalogue the edit's directory and a "
                "kept "
                "text" +
                Remedy;
       }},
      {"not writable",
       [](EditPlaces& p) {
         mkdir((p.Tmp / "closed").c_str(), 0555);
         return p.Tmp / "closed";
       },
       5,
       [](EditPlaces&, const std::string& t) {
         return "kovra: " + t + ": TMPDIR: cannot make the edit's directory in it: Permission denied" + Remedy;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root_only && !root) {
      std::cout << "  skipped, needs root to give a directory to another user: " << c.what << "\n";
      continue;
    }
    EditPlaces places;
    const bool as_other = c.as_other && root;
    if (as_other) {
      std::string skip;
      if (AsOrdinaryUser({}, &skip).empty()) {
        std::cout << "  skipped, " << skip << ": " << c.what << "\n";
        continue;
      }
      for (const std::string& path : {places.Work.Path(), places.CatalogPath, places.Work / "report.txt"})
        ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
      chmod(places.Tmp.Path().c_str(), 0755);
    }
    const std::string tmpdir = c.tmpdir(places);
    const Tree tmp_before = SnapshotTree(places.Tmp.Path()), work_before = SnapshotTree(places.Work.Path());
    const ChildResult edit = places.Edit(places.Editor(Edited), tmpdir, {}, as_other);
    EXPECT_EQ(c.status, edit.Status);
    EXPECT_EQ(c.line(places, tmpdir), edit.Stderr);
    EXPECT_FALSE(PathPresent(places.Ran)) << "the editor must not have started";
    EXPECT_EQ(work_before, SnapshotTree(places.Work.Path()));
    EXPECT_EQ(tmp_before, SnapshotTree(places.Tmp.Path()));
  }
}

TEST(EditDir, AStickyDirectoryThatOthersMayWriteServesTheEditAndIsLeftAsItWas) {
  EditPlaces places;
  const std::string shared = places.Tmp / "shared";
  mkdir(shared.c_str(), 0700);
  chmod(shared.c_str(), 01777);
  const std::string seen = places.Tools / "seen";
  const ChildResult edit =
      places.Edit(places.Editor("d=${1%/*}; stat -c '%a %n' \"$d\" \"$1\" >" + seen + "; " + Edited), shared);
  EXPECT_EQ(0, edit.Status) << edit.Stderr;
  EXPECT_EQ("", edit.Stderr);
  EXPECT_EQ(EditedCatalog(), ReadFileBytes(places.CatalogPath));
  // A directory of the edit's own, made for it, holding the text file and nothing else of kovra's.
  const std::string told = ReadFileBytes(seen);
  EXPECT_EQ(0u, told.find("700 " + shared + "/kovra-")) << told;
  EXPECT_NE(std::string::npos, told.find("/DELKAR.DIR.txt\n")) << told;
  EXPECT_NE(std::string::npos, told.find("\n600 ")) << told;
  EXPECT_TRUE(SnapshotTree(shared).empty());
}

TEST(EditDir, WhatStandsAtThePathWhenTheEditorIsDoneIsNeverReadButTheEditorsOwnSavesAre) {
  // Stands for a file only root may read: nothing of it may reach the catalog.
  const std::string secret = "root's own secret" + CRLF;
  const std::string replaced =
      ": the edit's directory was moved away or replaced while the editor ran, so the editor may have worked on "
      "another "
      "file; nothing written\n";
  struct Case {
    const char* what;
    std::string body;  // $1: the edit file; $S: the secret file
    int status;
    std::string stderr_tail;  // after "kovra: " and the path the line names; empty: no line
    bool edited;              // the catalog holds the edit afterwards, else its old bytes
  } const cases[] = {
      {"the directory renamed away, another in its place with a link to the secret",
       "d=${1%/*}; mv \"$d\" \"$d.away\"; mkdir \"$d\"; ln -s \"$S\" \"$1\"", 5, replaced, false},
      {"the directory renamed away after the edit, another in its place with other text",
       Edited + "; d=${1%/*}; mv \"$d\" \"$d.away\"; mkdir \"$d\"; cat \"$S\" >\"$1\"", 5, replaced, false},
      {"the edit file replaced by a link to the secret", "ln -sf \"$S\" \"$1\"", 5,
       ": is a symbolic link now; nothing is read through it; nothing written\n", false},
      {"the edit file replaced by a pipe", "rm \"$1\"; mkfifo \"$1\"", 5, ": is not a regular file; nothing written\n",
       false},
      {"a save by renaming a new file over the edit file",
       "sed 's/notes/NOTES/' \"$1\" >\"$1.new\" && mv \"$1.new\" \"$1\"", 0, "", true},
      {"a save that keeps the old file as a backup beside it",
       "mv \"$1\" \"$1~\"; sed 's/notes/NOTES/' \"$1~\" >\"$1\"", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditPlaces places;
    const std::string secret_path = places.Tools / "secret";
    WriteFileBytes(secret_path, secret);
    chmod(secret_path.c_str(), 0600);
    const std::string tmpdir = places.Tmp / "private";
    mkdir(tmpdir.c_str(), 0700);
    const std::string seen = places.Tools / "seen";
    const ChildResult edit =
        places.Edit(places.Editor("S=" + secret_path + "; printf %s \"$1\" >" + seen + "; " + c.body), tmpdir);
    EXPECT_EQ(c.status, edit.Status) << edit.Stderr;
    const std::string file = ReadFileBytes(seen);
    const std::string dir = file.substr(0, file.rfind('/'));
    if (c.stderr_tail.empty()) {
      EXPECT_EQ("", edit.Stderr);
    } else {
      const std::string named = c.stderr_tail == replaced ? dir : file;
      EXPECT_EQ("kovra: " + named + c.stderr_tail, edit.Stderr);
    }
    EXPECT_EQ(c.edited ? EditedCatalog() : Catalog, ReadFileBytes(places.CatalogPath));
    EXPECT_EQ(secret, ReadFileBytes(secret_path));
    // The edit's own directory is emptied wherever it went; it and what it held are gone where it stayed.
    Tree left = SnapshotTree(tmpdir);
    if (c.stderr_tail == replaced) {
      EXPECT_EQ("<dir>", left[dir.substr(tmpdir.size() + 1) + ".away"]);
      EXPECT_EQ(0u, left.count(dir.substr(tmpdir.size() + 1) + ".away/DELKAR.DIR.txt"));
    } else {
      EXPECT_TRUE(left.empty()) << left.size() << " entries, the first " << left.begin()->first;
    }
  }
}

TEST(EditDir, AClosedStandardInputIsToldWhereTheCommandReadsItAndHeldWhereItDoesNot) {
  EditPlaces places;
  const std::vector<std::string> closed = {"sh", "-c", "exec \"$@\" <&-", "sh"};
  const ChildResult import = RunKovra({"--import", places.Work.Path()}, "/", closed);
  EXPECT_EQ(31, import.Status);
  EXPECT_EQ(
      "kovra: standard input: is closed; --import reads the catalog's new text from it (kovra --import DIR <FILE)\n",
      import.Stderr);
  EXPECT_EQ(Catalog, ReadFileBytes(places.CatalogPath));

  // The editor gets no file of kovra's as its input, and a text that does not convert asks nothing.
  const std::string tmpdir = places.Tmp / "private";
  mkdir(tmpdir.c_str(), 0700);
  const std::string seen = places.Tools / "seen";
  const ChildResult edit =
      places.Edit(places.Editor("readlink /proc/self/fd/0 >" + seen + "; " + Edited), tmpdir, closed);
  EXPECT_EQ(0, edit.Status) << edit.Stderr;
  EXPECT_EQ("/dev/null\n", ReadFileBytes(seen));
  EXPECT_EQ(EditedCatalog(), ReadFileBytes(places.CatalogPath));

  const ChildResult dash = places.Edit(places.Editor("sed -i 's/NOTES/— NOTES/' \"$1\""), tmpdir, closed);
  EXPECT_EQ(13, dash.Status) << dash.Stderr;
  EXPECT_EQ(std::string::npos, dash.Stderr.find("edit again")) << dash.Stderr;
  EXPECT_NE(std::string::npos, dash.Stderr.find("the edited text is kept in " + tmpdir + "/kovra-")) << dash.Stderr;
  EXPECT_EQ(EditedCatalog(), ReadFileBytes(places.CatalogPath));
}

}  // namespace
}  // namespace kovra::test
