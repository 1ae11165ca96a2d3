// Directories that fight back: catalogs that are links, FIFOs and devices where catalogs should be,
// a directory the user may not write, read-only catalogs, a catalog that is a directory, and names
// made of the odd characters DOS allows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "support/preview_check.h"

namespace kovra::test {
namespace {

const std::vector<std::string> WithTimeout = {"timeout", "30", "faketime", "1995-05-05 12:00:00"};

// A catalog that is a symbolic link is read through it like any other, but never replaced or
// appended to: what a rewrite would write is what the link points to, which may belong to anyone.
// Where it would change, the run stops as for a read-only catalog, link and target untouched.
TEST(HostileDirs, ALinkedCatalogIsReadThroughButNeverRewritten) {
  const std::string LinkedReason = "is a symbolic link; a linked catalog is never rewritten";
  const std::string changes = CatLine("notes", "    ", "NOTES.TXT") + CatLine("nested", "    ", "x.dir");
  const std::string named = CatLine("notes", "    ", "notes.txt") + CatLine("nested", "    ", "x.dir");
  const std::string nested = "a nested catalog that stays as it is" + CRLF;
  struct Case {
    const char* what;
    std::string linked;        // what DELKAR.DIR leads to, outside the directory; empty: no such link
    std::string top;           // DELKAR.DIR itself where it is no link
    bool zel_links_to_top;     // ZEL.DIR -> DELKAR.DIR
    bool new_file;             // NEW.TXT, which no catalog names
    int status;
    std::string report, stderr_names;
    const char* operation = "rename";  // the service refused: the replace, or the open for the section
  } const cases[] = {
      {"DELKAR.DIR -> a catalog outside that must change", changes, "", false, false, 5, "Runtime error 5" + CRLF,
       "DELKAR.DIR"},
      {"DELKAR.DIR -> a catalog outside that only gets a section", named, "", false, true, 5,
       "Runtime error 5" + CRLF, "DELKAR.DIR", "open"},
      {"DELKAR.DIR -> a catalog outside that stays as it is", named, "", false, false, 0,
       Lines({"Серьезных изменений нет"}), ""},
      {"ZEL.DIR -> DELKAR.DIR, named by it", "", CatLine("itself", "    ", "zel.dir"), true, false, 5,
       "Runtime error 5" + CRLF, "ZEL.DIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir outside, dir;
    WriteFileBytes(outside / "NESTED.DIR", nested);
    // A relative link out of the directory for the nested catalog, which needs no change.
    const std::string relative = "../" + outside.Path().substr(outside.Path().rfind('/') + 1) + "/NESTED.DIR";
    ASSERT_EQ(0, symlink(relative.c_str(), (dir / "X.DIR").c_str()));
    if (!c.linked.empty()) {
      WriteFileBytes(outside / "REAL.DIR", c.linked);
      ASSERT_EQ(0, chmod((outside / "REAL.DIR").c_str(), 0640));
      ASSERT_EQ(0, symlink((outside / "REAL.DIR").c_str(), (dir / "DELKAR.DIR").c_str()));
    } else {
      WriteFileBytes(dir / "DELKAR.DIR", c.top);
    }
    if (c.zel_links_to_top) {
      ASSERT_EQ(0, symlink("DELKAR.DIR", (dir / "ZEL.DIR").c_str()));
    }
    WriteFileBytes(dir / "NOTES.TXT", "notes");
    if (c.new_file) WriteFileBytes(dir / "NEW.TXT", "");
    const std::map<std::string, std::string> inside_before = SnapshotTree(dir.Path());
    const std::map<std::string, std::string> outside_before = SnapshotTree(outside.Path());

    ChildResult result = RunOn(dir.Path());
    EXPECT_EQ(Opening(dir.Path()) + c.report, result.Stdout);
    EXPECT_EQ(c.status, result.Status);
    EXPECT_EQ(inside_before, SnapshotTree(dir.Path()));  // links as they were, no copy left
    EXPECT_EQ(outside_before, SnapshotTree(outside.Path()));
    if (!c.linked.empty()) {
      EXPECT_EQ(0640u, ModeOf(outside / "REAL.DIR") & 07777);
    }
    EXPECT_EQ(c.stderr_names.empty() ? "" : CauseLine(dir.Path(), c.stderr_names, c.operation, LinkedReason), result.Stderr);
  }
}

TEST(HostileDirs, FifosAndDevicesAreNeverOpenedAndTheRunDoesNotWait) {
  ScratchDir dir;
  ASSERT_EQ(0, mkfifo((dir / "PIPE.DIR").c_str(), 0644));
  ASSERT_EQ(0, mkfifo((dir / "DELKAR.TMP").c_str(), 0644));  // where the temporary copy would go
  ASSERT_EQ(0, symlink("/dev/null", (dir / "NULL.DIR").c_str()));
  const std::string catalog = CatLine("fifo", "    ", "pipe.dir") + CatLine("device", "    ", "NULL.DIR") +
                              CatLine("fifo by path", "    ", ".\\PIPE.DIR") + CatLine("a FIFO's name", "    ", "delkar.tmp");
  WriteFileBytes(dir / "DELKAR.DIR", catalog);

  ChildResult result = RunKovra({dir.Path()}, "/", WithTimeout);
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Пропавших файлов - 4"}), result.Stdout);
  EXPECT_EQ(1, result.Status);  // 124 would be the timeout
  EXPECT_EQ(CatLine("fifo", " -- ", "pipe.dir") + CatLine("device", " -- ", "NULL.DIR") +
                CatLine("fifo by path", " -- ", ".\\PIPE.DIR") + CatLine("a FIFO's name", " -- ", "delkar.tmp"),
            ReadFileBytes(dir / "DELKAR.DIR"));
  const std::map<std::string, std::string> left = {{"DELKAR.DIR", ReadFileBytes(dir / "DELKAR.DIR")},
                                                   {"DELKAR.TMP", "<special>"},
                                                   {"NULL.DIR", "<link /dev/null>"},
                                                   {"PIPE.DIR", "<special>"}};
  EXPECT_EQ(left, SnapshotTree(dir.Path()));
  EXPECT_TRUE(S_ISFIFO(ModeOf(dir / "PIPE.DIR")));
}

TEST(HostileDirs, AFifoWhereTheOnlyCatalogWouldBeStopsTheRunWithoutWaiting) {
  ScratchDir dir;
  ASSERT_EQ(0, mkfifo((dir / "ZEL.DIR").c_str(), 0644));
  WriteFileBytes(dir / "A.TXT", "a");
  ChildResult result = RunKovra({dir.Path()}, "/", WithTimeout);
  // Neither catalog opens, and ZEL.DIR cannot be made where the FIFO is.
  EXPECT_EQ(Opening(dir.Path()) + "Runtime error 2" + CRLF, result.Stdout);
  EXPECT_EQ(2, result.Status);
  const std::map<std::string, std::string> left = {{"A.TXT", "a"}, {"ZEL.DIR", "<special>"}};
  EXPECT_EQ(left, SnapshotTree(dir.Path()));
}

// A directory the user may not write, of the user's own, holding a catalog the user may write: the
// copy of a catalog cannot be made there, so a rewrite stops naming the directory, and a missing
// catalog cannot be created; a section goes into the catalog itself, with the bytes the copy would
// have given it. Each run is previewed first. The run is made as an unprivileged user, since root
// writes everywhere.
TEST(HostileDirs, ADirectoryWithoutWritePermissionStopsWithError5OnlyWhenItMustBeWritten) {
  std::string skip;
  const std::vector<std::string> as_user = AsOrdinaryUser(FixedDate, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  const std::string named = CatLine("notes", "    ", "notes.txt");
  const std::string stale = CatLine("notes", " ?? ", "NOTES.TXT");
  const std::string section = FixedHeaderLine() + EntryLine("    ", "new.txt");
  const std::string no_copy = "create: Permission denied; a catalog that must be rewritten needs a new file in this directory";
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    int status;
    std::string report;
    std::string cause;       // what stderr says after "kovra: WORK"
    std::string catalog_after;  // DELKAR.DIR after the run; empty: as it was
  } const cases[] = {
      // Read once, nothing written: no copy is needed, so the directory's permissions do not matter.
      {"a catalog that needs no change", {{"DELKAR.DIR", named}, {"NOTES.TXT", "n"}}, 0,
       Lines({"Серьезных изменений нет"}), "", ""},
      {"a catalog that needs a change", {{"DELKAR.DIR", stale}, {"NOTES.TXT", "n"}}, 5, Lines({"Runtime error 5"}),
       ": " + no_copy, ""},
      {"a catalog that needs a change and a section", {{"DELKAR.DIR", stale}, {"NOTES.TXT", "n"}, {"NEW.TXT", ""}},
       5, Lines({"Runtime error 5"}), ": " + no_copy, ""},
      {"a catalog that needs only a section", {{"DELKAR.DIR", named}, {"NOTES.TXT", "n"}, {"NEW.TXT", ""}}, 1,
       Lines({"Новых файлов - 1"}), "", named + section},
      // The last line gets its line end first, as through a copy.
      {"a section behind a last line without its end",
       {{"DELKAR.DIR", named + "free text"}, {"NOTES.TXT", "n"}, {"NEW.TXT", ""}}, 1,
       Lines({"Новых файлов - 1"}), "", named + "free text" + CRLF + section},
      {"no catalog at all", {{"NOTES.TXT", "n"}}, 5, Lines({"Runtime error 5"}), "/ZEL.DIR: create: Permission denied",
       ""},
      // The leftover cannot be removed here; that is passed over, and the stop is the copy's.
      {"a copy a killed run left", {{"DELKAR.DIR", stale}, {"NOTES.TXT", "n"}, {StaleCopyName, "left"}}, 5,
       Lines({"Runtime error 5"}), ": " + no_copy, ""},
      {"a copy a killed run left, and no change",
       {{"DELKAR.DIR", named}, {"NOTES.TXT", "n"}, {StaleCopyName, "left"}}, 0, Lines({"Серьезных изменений нет"}), "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const std::string work = scratch / "work";
    for (const auto& [name, bytes] : c.files) WriteFileBytes(work + "/" + name, bytes);
    // The directory and its files are the user's; the catalog the user's to write: only the
    // directory's mode stands in the way.
    if (geteuid() == 0) {
      for (const auto& [name, bytes] : c.files) ASSERT_EQ(0, chown((work + "/" + name).c_str(), 65534, 65534));
      ASSERT_EQ(0, chown(work.c_str(), 65534, 65534));
    }
    if (c.files.count("DELKAR.DIR")) {
      ASSERT_EQ(0, chmod((work + "/DELKAR.DIR").c_str(), 0666));
    }
    ASSERT_EQ(0, chmod(scratch.Path().c_str(), 0755));
    ASSERT_EQ(0, chmod(work.c_str(), 0555));

    const ChildResult result = PreviewThenRun(work, as_user);
    EXPECT_EQ(Opening(work) + c.report, result.Stdout);
    EXPECT_EQ(c.status, result.Status);
    EXPECT_EQ(c.cause.empty() ? "" : "kovra: " + work + c.cause + "\n", result.Stderr);
    std::map<std::string, std::string> want = c.files;
    if (!c.catalog_after.empty()) want["DELKAR.DIR"] = c.catalog_after;
    EXPECT_EQ(want, SnapshotTree(work));
    ASSERT_EQ(0, chmod(work.c_str(), 0755));
  }
}

// A directory that is up to date is only read: on a read-only mount the run ends as it ends
// anywhere else. The mount is made in a mount namespace of the run's own, which needs the right to
// mount; without it the test is skipped.
TEST(HostileDirs, AnUpToDateDirectoryOnAReadOnlyMountIsNoChange) {
  if (!HaveTool("unshare")) GTEST_SKIP() << "no unshare";
  // An ordinary user, or a container without the right, may not make a mount namespace at all.
  const ChildResult may_unshare = RunInChild("/", [] {
    execlp("unshare", "unshare", "--mount", "true", static_cast<char*>(nullptr));
    _exit(127);
  });
  if (may_unshare.Status != 0) GTEST_SKIP() << "no right to make a mount namespace: " << may_unshare.Stderr;
  ScratchDir dir;
  WriteFileBytes(dir / "DELKAR.DIR", "head\tline" + CRLF + CatLine("x", " >> ", "X.DIR") +
                                          CatLine("notes", " ?? ", "NOTES.TXT") + CatLine("sub", "    ", "SUB"));
  WriteFileBytes(dir / "X.DIR", CatLine("notes", "    ", "NOTES.TXT") + CatLine("gone", " -- ", "GONE.TXT"));
  WriteFileBytes(dir / "NOTES.TXT", "n");
  WriteFileBytes(dir / "NEW.TXT", "n");
  WriteFileBytes(dir / "SUB/DELKAR.DIR", CatLine("inner", "    ", "inner.txt"));
  // The first run brings everything up to date, a section of new entries included.
  const ChildResult settle = RunKovra({dir.Path()}, "/", FixedDate);
  ASSERT_EQ(1, settle.Status) << settle.Stdout;
  const auto settled = SnapshotTree(dir.Path());

  // Exit 77: no right to mount here; 78: the mount is still writable.
  const std::vector<std::string> read_only = {
      "unshare", "--mount", "--propagation", "private", "sh", "-c",
      "mount --bind \"$1\" \"$1\" 2>/dev/null && mount -o remount,bind,ro \"$1\" 2>/dev/null || exit 77; "
      "if (: > \"$1/probe\") 2>/dev/null; then exit 78; fi; exec \"$0\" \"$@\""};
  const ChildResult result = RunKovra({dir.Path()}, "/", read_only);
  // An ordinary user may not even make the namespace: unshare then says so itself.
  if (result.Status == 77 || result.Stderr.find("unshare failed") != std::string::npos)
    GTEST_SKIP() << "no right to mount";
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Серьезных изменений нет"}), result.Stdout);
  EXPECT_EQ(0, result.Status);
  EXPECT_EQ("", result.Stderr);
  EXPECT_EQ(settled, SnapshotTree(dir.Path()));
}

// Read-only catalogs, also for root: a catalog that must change stops the run with error 5 and keeps
// its bytes (and the catalogs up the chain keep theirs); one that need not change is left alone.
TEST(HostileDirs, AReadOnlyCatalogStopsTheRunOnlyWhenItMustChange) {
  const std::string named = CatLine("notes", "    ", "notes.txt");
  const std::string stale = CatLine("notes", " ?? ", "NOTES.TXT");
  struct Case {
    const char* what;
    std::string top, nested;
    const char* read_only;
    int status;  // 5 for the stop
    std::string report, top_after, nested_after;
    const char* operation = "rename";  // the service refused: the replace, or the open for the section
  } const cases[] = {
      {"top catalog unchanged", named + CatLine("x", "    ", "x.dir"), "free text" + CRLF, "DELKAR.DIR", 0,
       Lines({"Серьезных изменений нет"}), named + CatLine("x", "    ", "x.dir"), "free text" + CRLF},
      {"top catalog must change", stale + CatLine("x", "    ", "x.dir"), "free text" + CRLF, "DELKAR.DIR", 5,
       "Runtime error 5" + CRLF, stale + CatLine("x", "    ", "x.dir"), "free text" + CRLF},
      {"top catalog only gets a section", named, "free text" + CRLF, "DELKAR.DIR", 5, "Runtime error 5" + CRLF,
       named, "free text" + CRLF, "open"},
      {"nested catalog must change, under way above it", CatLine("x", "    ", "X.DIR") + stale,
       CatLine("up", "    ", "DELKAR.DIR"), "X.DIR", 5, "Runtime error 5" + CRLF,
       CatLine("x", "    ", "X.DIR") + stale, CatLine("up", "    ", "DELKAR.DIR")},
      {"nested catalog unchanged", CatLine("x", "    ", "X.DIR") + stale, CatLine("up", MarkLoopText, "DELKAR.DIR"),
       "X.DIR", 1, Lines({"Ссылок наверх - 1"}), CatLine("x", "    ", "x.dir") + named,
       CatLine("up", MarkLoopText, "DELKAR.DIR")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFileBytes(dir / "DELKAR.DIR", c.top);
    WriteFileBytes(dir / "X.DIR", c.nested);
    WriteFileBytes(dir / "NOTES.TXT", "n");
    ASSERT_EQ(0, chmod((dir / c.read_only).c_str(), 0444));
    const std::map<std::string, std::string> before = SnapshotTree(dir.Path());

    ChildResult result = RunKovra({dir.Path()}, "/", WithTimeout);
    EXPECT_EQ(Opening(dir.Path()) + c.report, result.Stdout);
    EXPECT_EQ(c.status, result.Status);
    if (c.status != 5) {
      EXPECT_EQ("", result.Stderr);
    } else {
      // The mode says read-only: the same words for root and for the host's refusal of anyone else.
      EXPECT_EQ(CauseLine(dir.Path(), c.read_only, c.operation, "is read-only"), result.Stderr);
    }
    std::map<std::string, std::string> want = {
        {"DELKAR.DIR", c.top_after}, {"X.DIR", c.nested_after}, {"NOTES.TXT", "n"}};
    EXPECT_EQ(want, SnapshotTree(dir.Path()));  // a stop leaves no copy either
    EXPECT_EQ(0444u, ModeOf(dir / c.read_only) & 07777);
  }
}

// The cause line names the file by its host name, not by the DOS name the run knows it under.
TEST(HostileDirs, AStopNamesTheHostFileItFailedOn) {
  ScratchDir dir;
  const std::string stale = CatLine("notes", " ?? ", "NOTES.TXT");
  WriteFileBytes(dir / "delkar.dir", stale);
  WriteFileBytes(dir / "NOTES.TXT", "n");
  ASSERT_EQ(0, chmod((dir / "delkar.dir").c_str(), 0444));

  ChildResult result = RunKovra({dir.Path()}, "/", WithTimeout);
  EXPECT_EQ(Opening(dir.Path()) + "Runtime error 5" + CRLF, result.Stdout);
  EXPECT_EQ(5, result.Status);
  EXPECT_EQ(CauseLine(dir.Path(), "delkar.dir", "rename", "is read-only"), result.Stderr);
  EXPECT_EQ(stale, ReadFileBytes(dir / "delkar.dir"));
}

TEST(HostileDirs, ACatalogNameOnADirectoryIsADirectoryAndNoCatalog) {
  ScratchDir dir;
  // DELKAR.DIR is a directory with a catalog of its own, so ZEL.DIR is the top catalog; X.DIR is a
  // directory that a line names.
  WriteFileBytes(dir / "DELKAR.DIR/DELKAR.DIR", "inner catalog" + CRLF);
  WriteFileBytes(dir / "X.DIR/NOTE.TXT", "x");
  const std::string zel = CatLine("x", "    ", "x.dir\\");
  WriteFileBytes(dir / "ZEL.DIR", zel);

  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Новых каталогов DOS - 1"}), result.Stdout);
  EXPECT_EQ(1, result.Status);
  const std::map<std::string, std::string> want = {
      {"DELKAR.DIR", "<dir>"},
      {"DELKAR.DIR/DELKAR.DIR", "inner catalog" + CRLF},
      {"X.DIR", "<dir>"},
      {"X.DIR/NOTE.TXT", "x"},
      {"ZEL.DIR", CatLine("x", "    ", "X.DIR\\") + FixedHeaderLine() + EntryLine(" >> ", "DELKAR.DIR")}};
  EXPECT_EQ(want, SnapshotTree(dir.Path()));
}

TEST(HostileDirs, TwelveByteNamesOfOddDosCharactersAreNamedAndUpdated) {
  const std::string odd_file = "A!#$%&'(.)-@";
  const std::string odd_catalog = "~X^_{}`.DIR";
  ASSERT_EQ(12u, odd_file.size());
  struct Case {
    const char* what;
    std::string top, catalog;
    std::string report, top_after, catalog_after;
  } const cases[] = {
      {"named by the top catalog", CatLine("odd", "    ", odd_catalog), CatLine("odd", " -- ", odd_file),
       Lines({"Найденных файлов - 1"}), CatLine("odd", "    ", "~x^_{}`.dir"),
       CatLine("odd", "    ", "a!#$%&'(.)-@")},
      {"named by nothing", "top" + CRLF, "odd" + CRLF, Lines({"Новых каталогов ZEL - 1", "Новых файлов - 1"}),
       "top" + CRLF + FixedHeaderLine() + EntryLine("    ", "~x^_{}`.dir") + EntryLine("    ", "a!#$%&'(.)-@"),
       "odd" + CRLF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFileBytes(dir / "DELKAR.DIR", c.top);
    WriteFileBytes(dir / odd_catalog, c.catalog);
    WriteFileBytes(dir / odd_file, "odd");

    ChildResult result = RunOn(dir.Path());
    EXPECT_EQ(Opening(dir.Path()) + c.report, result.Stdout);
    EXPECT_EQ(1, result.Status);
    const std::map<std::string, std::string> want = {
        {"DELKAR.DIR", c.top_after}, {odd_catalog, c.catalog_after}, {odd_file, "odd"}};
    EXPECT_EQ(want, SnapshotTree(dir.Path()));
  }
}

// Names whose generated DOS form would end in .DIR: such a file is no catalog and never rewritten
// as one, whether a line names it by its DOS name or nothing names it.
TEST(HostileDirs, AFileWhoseNameOnlyLooksLikeACatalogsIsNeverRewritten) {
  std::string notes;
  for (int i = 0; notes.size() < 5000; ++i) {
    notes += "note " + std::to_string(i) + ": " + std::string(40, 'a' + i % 26) + " " + std::string(30, '-') + "\n";
  }
  const std::string dirs = std::string(70, '#') + "\r\n" + CatLine("looks like a catalog line", " ?? ", "NOTES.TXT");
  ScratchDir dir;
  WriteFileBytes(dir / "DELKAR.DIR", "top" + CRLF);
  WriteFileBytes(dir / "notes.directory", notes);
  WriteFileBytes(dir / "x.dirs", dirs);
  WriteFileBytes(dir / "NOTES.TXT", "n");

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ChildResult result = RunOn(dir.Path());
    EXPECT_EQ(Opening(dir.Path()) + Lines({run == 1 ? "Новых файлов - 3" : "Серьезных изменений нет"}),
              result.Stdout);
    EXPECT_EQ(notes, ReadFileBytes(dir / "notes.directory"));
    EXPECT_EQ(dirs, ReadFileBytes(dir / "x.dirs"));
  }
  // Both are listed as files under names that do not end in .dir, the Linux name beside each.
  const std::string top = ReadFileBytes(dir / "DELKAR.DIR");
  EXPECT_NE(std::string::npos, top.find(".di~ notes.directory" + CRLF)) << top;
  EXPECT_NE(std::string::npos, top.find(".di~ x.dirs" + CRLF)) << top;
}

// A parent that may be searched but not read, as a home directory of mode 711 is to other users:
// the argument leads through it, and so do path references, whose names are then found by trying
// their spellings. Run as an unprivileged user, since root reads everything.
TEST(HostileDirs, ADirectoryThatMayBeSearchedButNotReadIsPassedThrough) {
  std::string skip;
  const std::vector<std::string> as_user = AsOrdinaryUser(FixedDate, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ScratchDir scratch;
  const std::string parent = scratch / "parent";
  const std::string work = parent + "/sub";
  WriteFileBytes(parent + "/other/file.txt", "f");
  ASSERT_EQ(0, mkfifo((parent + "/fifo.txt").c_str(), 0644));
  ASSERT_EQ(0, mkdir(work.c_str(), 0777));
  ASSERT_EQ(0, chmod(work.c_str(), 0777));
  ASSERT_EQ(0, chmod(scratch.Path().c_str(), 0755));
  // Other users may only search it; its owner, when the test is no root, may not read it either.
  ASSERT_EQ(0, chmod(parent.c_str(), geteuid() == 0 ? 0711 : 0311));

  const std::string before = CatLine("file", "    ", "..\\OTHER\\FILE.TXT") + CatLine("dir", " -- ", "..\\other") +
                             CatLine("fifo", "    ", "..\\fifo.txt") + CatLine("gone", " -- ", "..\\gone.txt");
  const std::string after = CatLine("file", "    ", "..\\other\\file.txt") + CatLine("dir", "    ", "..\\OTHER") +
                            CatLine("fifo", " -- ", "..\\fifo.txt") + CatLine("gone", " -- ", "..\\gone.txt");
  struct Case {
    std::string argument, cwd;
  } const cases[] = {{work, "/"}, {".", work}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    WriteFileBytes(work + "/DELKAR.DIR", before);
    // The user's own catalog: a rewrite cannot give another user's file back to its owner.
    if (geteuid() == 0) {
      ASSERT_EQ(0, chown((work + "/DELKAR.DIR").c_str(), 65534, 65534));
    }
    ChildResult result = RunKovra({c.argument}, c.cwd, as_user);
    EXPECT_EQ(Opening(c.argument) + Lines({"Пропавших файлов - 1", "Найденных файлов - 1"}), result.Stdout);
    EXPECT_EQ(1, result.Status);
    EXPECT_EQ(after, ReadFileBytes(work + "/DELKAR.DIR"));
  }
  ASSERT_EQ(0, chmod(parent.c_str(), 0755));
}

}  // namespace
}  // namespace kovra::test
