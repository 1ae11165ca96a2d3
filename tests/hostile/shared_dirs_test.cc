// Directories that several users share: ACLs, special mode bits, other users' catalogs in open,
// group-writable and sticky directories, names that look like the program's copies, append-only
// directories, a catalog of two names, a catalog that cannot be read, a directory that may be entered
// but not read, and catalog names that lead nowhere. Each case is run by the test's own user and,
// where the test runs as root, also by an unprivileged one (setpriv), each with the directory set up
// for that user. After every run: its status and stderr, every catalog old or new, every file's
// owner, group, mode and extended attributes (its ACL among them) as they were, and nothing left.
// Each run is previewed first, and the preview must tell the run's outcome.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

using Tree = std::map<std::string, std::string>;

constexpr uid_t Nobody = 65534;

// What governs access to a file: owner, group, the twelve mode bits and every extended attribute.
struct Access {
  uid_t Owner = 0;
  gid_t Group = 0;
  mode_t Mode = 0;
  std::map<std::string, std::string> Attributes;
  bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Access& a) {
  out << a.Owner << ":" << a.Group << " " << std::oct << a.Mode << std::dec;
  for (const auto& [name, value] : a.Attributes) out << " " << name << "(" << value.size() << " bytes)";
  return out;
}

Access AccessOf(const std::string& path) {
  Access a;
  struct stat st = {};
  if (lstat(path.c_str(), &st) != 0) return a;
  a.Owner = st.st_uid;
  a.Group = st.st_gid;
  a.Mode = st.st_mode & 07777;
  char names[4096];
  const ssize_t size = S_ISLNK(st.st_mode) ? -1 : llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    const ssize_t got = lgetxattr(path.c_str(), names + at, value, sizeof value);
    if (got >= 0) a.Attributes[names + at] = std::string(value, static_cast<std::size_t>(got));
  }
  return a;
}

// The access of every entry at the top of dir.
std::map<std::string, Access> AccessOfAll(const std::string& dir) {
  std::map<std::string, Access> all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    all[entry.path().filename().string()] = AccessOf(entry.path().string());
  }
  return all;
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

const std::string Stale = CatLine("notes", " ?? ", "NOTES.TXT");
const std::string Named = CatLine("notes", "    ", "notes.txt");

// One case: the files of the directory, what is done to it before the run (with the user that will
// run it), and what the run must end with.
struct Case {
  const char* what;
  bool by_nobody;   // run by the unprivileged user only; otherwise by the test's own user only
  bool root_setup;  // the set-up gives files away or sets flags: only root can make it
  Tree files;
  std::function<bool(const std::string& work)> setup;  // false: the case cannot be made here
  int status;
  std::vector<std::string> report;  // the lines after the opening, or {"Runtime error N"}
  std::string stderr_name;          // the file the stderr line names ("" for none, "." for the directory)
  std::string stderr_reason;
  Tree changed;  // the files that end with other bytes; every other file keeps its own
  std::function<void(const std::string& work)> check = nullptr;  // more to see, where a case needs it
};

// Gives the whole directory to the unprivileged user.
bool GiveAway(const std::string& work) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(work)) {
    if (lchown(entry.path().c_str(), Nobody, Nobody) != 0) return false;
  }
  return chown(work.c_str(), Nobody, Nobody) == 0;
}

bool SetMode(const std::string& path, mode_t mode) { return chmod(path.c_str(), mode) == 0; }

TEST(SharedDirs, ARewriteKeepsWhoMayReadAndWriteAndLeavesNothing) {
  const bool root = geteuid() == 0;
  std::vector<std::string> as_nobody;
  if (root && HaveTool("setpriv")) {
    as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  const bool acl = HaveTool("setfacl");
  // "is read-only" where the catalog's own mode says so; where only the system refuses, its words.
  const std::string read_only = "is read-only";
  const std::string denied = "Permission denied";
  const std::string owner_lost = "its owner and group cannot be kept (Operation not permitted); the catalog is left as "
                                 "it was";
  const std::string fixed =
      "cannot be replaced: its directory is append-only or immutable, so no name added to it could be removed";

  const Case cases[] = {
      {"an ACL catalog, group r--, user 4242 rw-, mask rw-", false, false,
       {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [&](const std::string& w) {
         return acl && SetMode(w + "/DELKAR.DIR", 0660) &&
                Shell("setfacl -m g::r--,u:4242:rw-,m::rw- '" + w + "/DELKAR.DIR'");
       },
       0, {"Серьезных изменений нет"}, "", "", {{"DELKAR.DIR", Named}}},
      {"an ACL catalog of the unprivileged user's", true, true,
       {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [&](const std::string& w) {
         return acl && SetMode(w + "/DELKAR.DIR", 0660) && GiveAway(w) &&
                Shell("setfacl -m g::r--,u:4242:rw-,m::rw- '" + w + "/DELKAR.DIR'");
       },
       0, {"Серьезных изменений нет"}, "", "", {{"DELKAR.DIR", Named}}},
      {"special bits -rwSr-Sr-T", false, false, {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return SetMode(w + "/DELKAR.DIR", 07644); }, 0, {"Серьезных изменений нет"}, "",
       "", {{"DELKAR.DIR", Named}}},
      {"special bits, the unprivileged user's", true, true, {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return GiveAway(w) && SetMode(w + "/DELKAR.DIR", 07644); }, 0,
       {"Серьезных изменений нет"}, "", "", {{"DELKAR.DIR", Named}}},
      {"another user's catalog, 0644, in a 0777 directory", true, true, {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return SetMode(w, 0777); }, 5, {"Runtime error 5"}, "DELKAR.DIR", denied, {}},
      {"the user's own read-only catalog, 0444, in a 0777 directory", true, true,
       {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return GiveAway(w) && SetMode(w, 0777) && SetMode(w + "/DELKAR.DIR", 0444); }, 5,
       {"Runtime error 5"}, "DELKAR.DIR", read_only, {}},
      {"another user's catalog, 0666, in a 0777 directory", true, true, {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return SetMode(w, 0777) && SetMode(w + "/DELKAR.DIR", 0666); }, 5,
       {"Runtime error 5"}, "DELKAR.DIR", owner_lost, {}},
      {"another user's catalog, rewritten by root, keeps its owner", false, true,
       {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return chown((w + "/DELKAR.DIR").c_str(), 4242, 4343) == 0; }, 0,
       {"Серьезных изменений нет"}, "", "", {{"DELKAR.DIR", Named}}},
      {"another user's catalog in a group-writable directory", true, true, {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return chown(w.c_str(), 0, Nobody) == 0 && SetMode(w, 0775); }, 5,
       {"Runtime error 5"}, "DELKAR.DIR", denied, {}},
      {"another user's catalog, 0666, in a sticky directory", true, true, {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return SetMode(w, 01777) && SetMode(w + "/DELKAR.DIR", 0666); }, 5,
       {"Runtime error 5"}, "DELKAR.DIR", owner_lost, {}},
      // Names of the copies' shape, old and new, that are no copies of this user's: all stay, and
      // all are listed, a file of two names and another user's file that passes the check among them.
      {"the user's files and directories of the copies' pattern", false, false,
       {{"DELKAR.DIR", Named},
        {"NOTES.TXT", "n"},
        {".kovra-0123456789ab", "my precious notes"},
        {".kovra~00000000beefb64bab53", "a wrong check"},
        {".kovra~000000000001c7b3dde7/IN.TXT", "a directory of the pattern"}},
       [](const std::string& w) {
         return link((w + "/NOTES.TXT").c_str(), (w + "/.kovra~0123456789ab14bdb4c0").c_str()) == 0;
       },
       1, {"Новых каталогов DOS - 1", "Новых файлов - 3"}, "", "", {}, [](const std::string& w) {
         const std::string top = ReadFileBytes(w + "/DELKAR.DIR");
         for (const char* name : {".kovra-0123456789ab", ".kovra~00000000beefb64bab53", ".kovra~000000000001c7b3dde7",
                                  ".kovra~0123456789ab14bdb4c0"})
           EXPECT_NE(std::string::npos, top.find(std::string(" ") + name + CRLF)) << name << " is listed";
       }},
      {"another user's file that passes for a copy", true, true,
       {{"DELKAR.DIR", Named}, {"NOTES.TXT", "n"}, {StaleCopyName, "root's"}},
       [](const std::string& w) {
         return chown(w.c_str(), Nobody, Nobody) == 0 && chown((w + "/DELKAR.DIR").c_str(), Nobody, Nobody) == 0;
       },
       1, {"Новых файлов - 1"}, "", "", {}, [](const std::string& w) {
         const std::string top = ReadFileBytes(w + "/DELKAR.DIR");
         EXPECT_NE(std::string::npos, top.find(" " + StaleCopyName + CRLF)) << "listed";
       }},
      {"a stale copy of the user's own is removed", false, false,
       {{"DELKAR.DIR", Named}, {"NOTES.TXT", "n"}, {StaleCopyName, "left by a killed run"}}, nullptr, 0,
       {"Серьезных изменений нет"}, "", "", {{StaleCopyName, ""}}},
      {"an append-only directory, a catalog that must change", false, true,
       {{"DELKAR.DIR", Stale + CatLine("x", "    ", "X.DIR")}, {"X.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return Shell("chattr +a '" + w + "'"); }, 5, {"Runtime error 5"}, "X.DIR", fixed,
       {}},
      {"an append-only directory, catalogs that need no change", false, true,
       {{"DELKAR.DIR", Named + CatLine("x", "    ", "x.dir")}, {"X.DIR", Named}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return Shell("chattr +a '" + w + "'"); }, 0, {"Серьезных изменений нет"}, "", "",
       {}},
      {"a catalog hard-linked under a second name that it names", false, false,
       {{"DELKAR.DIR", CatLine("backup", "    ", "BACKUP.DIR") + Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return link((w + "/DELKAR.DIR").c_str(), (w + "/BACKUP.DIR").c_str()) == 0; }, 1,
       {"Ссылок наверх - 1"}, "", "",
       {{"DELKAR.DIR", CatLine("backup", "    ", "backup.dir") + CatLine("notes", "    ", "NOTES.TXT")},
        {"BACKUP.DIR", CatLine("backup", MarkLoopText, "BACKUP.DIR") + Named}},
       [](const std::string& w) {
         EXPECT_EQ(1u, std::filesystem::hard_link_count(w + "/DELKAR.DIR"));
         EXPECT_EQ(1u, std::filesystem::hard_link_count(w + "/BACKUP.DIR"));
       }},
      {"a read-only catalog that names a nested one that must change", false, false,
       {{"DELKAR.DIR", CatLine("x", "    ", "X.DIR") + Stale}, {"X.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return SetMode(w + "/DELKAR.DIR", 0444); }, 5, {"Runtime error 5"}, "DELKAR.DIR",
       read_only, {{"X.DIR", Named}}},
      {"a read-only catalog of the unprivileged user's that names a nested one", true, true,
       {{"DELKAR.DIR", CatLine("x", "    ", "X.DIR") + Stale}, {"X.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return GiveAway(w) && SetMode(w + "/DELKAR.DIR", 0444); }, 5, {"Runtime error 5"},
       "DELKAR.DIR", read_only, {{"X.DIR", Named}}},
      {"an unchanged read-only catalog", false, false, {{"DELKAR.DIR", Named}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return SetMode(w + "/DELKAR.DIR", 0444); }, 0, {"Серьезных изменений нет"}, "", "",
       {}},
      {"another user's unchanged catalog", true, true, {{"DELKAR.DIR", Named}, {"NOTES.TXT", "n"}}, nullptr, 0,
       {"Серьезных изменений нет"}, "", "", {}},
      {"an unreadable DELKAR.DIR", true, true, {{"DELKAR.DIR", Named}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return SetMode(w, 0777) && SetMode(w + "/DELKAR.DIR", 0); }, 5,
       {"Runtime error 5"}, "DELKAR.DIR", "Permission denied", {}},
      {"a directory that may be entered but not read", true, true, {{"DELKAR.DIR", Stale}, {"NOTES.TXT", "n"}},
       [](const std::string& w) { return GiveAway(w) && SetMode(w, 0311); }, 5, {"Runtime error 5"}, ".",
       "Permission denied", {}},
      {"a dangling ZEL.DIR and no DELKAR.DIR", false, false, {{"NOTES.TXT", "n"}},
       [](const std::string& w) { return symlink("GONE.DIR", (w + "/ZEL.DIR").c_str()) == 0; }, 2,
       {"Runtime error 2"}, "ZEL.DIR", "is a symbolic link that leads nowhere", {}},
      {"a DELKAR.DIR that is a directory beside a ZEL.DIR", false, false,
       {{"DELKAR.DIR/IN.TXT", "i"}, {"ZEL.DIR", CatLine("in", "    ", "DELKAR.DIR")}, {"NOTES.TXT", "n"}}, nullptr, 1,
       {"Новых файлов - 1"}, "DELKAR.DIR", "Is a directory; ZEL.DIR is used instead",
       {{"ZEL.DIR", CatLine("in", "    ", "DELKAR.DIR") + FixedHeaderLine() + EntryLine("    ", "notes.txt")}}},
  };

  for (const bool unprivileged : {false, true}) {
    for (const Case& c : cases) {
      if (c.by_nobody != unprivileged) continue;
      SCOPED_TRACE(std::string(c.what) + (unprivileged ? ", run by nobody" : ""));
      if ((c.root_setup || c.by_nobody) && !root) {
        std::cout << "  skipped, needs root to set up: " << c.what << "\n";
        continue;
      }
      if (c.by_nobody && as_nobody.empty()) {
        std::cout << "  skipped, no setpriv: " << c.what << "\n";
        continue;
      }
      ScratchDir scratch;
      ASSERT_EQ(0, chmod(scratch.Path().c_str(), 0755));
      // The binary where the unprivileged user can reach it, whatever the build directory's modes.
      const std::string binary = scratch / "kovra";
      std::filesystem::copy_file(KOVRA_BINARY, binary);
      ASSERT_EQ(0, chmod(binary.c_str(), 0755));
      const std::string work = scratch / "work";
      ASSERT_EQ(0, mkdir(work.c_str(), 0755));
      for (const auto& [name, bytes] : c.files) WriteFileBytes(work + "/" + name, bytes);
      for (const auto& [name, bytes] : c.files) {
        if (name.find('/') == std::string::npos) setxattr((work + "/" + name).c_str(), "user.origin", "u", 1, 0);
      }
      if (c.setup && !c.setup(work)) {
        std::cout << "  skipped, cannot be set up here (no ACLs, no chattr on this file system?): " << c.what << "\n";
        Shell("chattr -a '" + work + "'");
        continue;
      }
      const Tree before = SnapshotTree(work);
      const std::map<std::string, Access> access_before = AccessOfAll(work);

      std::vector<std::string> wrapper = unprivileged ? as_nobody : std::vector<std::string>{};
      wrapper.insert(wrapper.end(), FixedDate.begin(), FixedDate.end());
      // The command line names the built binary; the copy runs in its place.
      wrapper.insert(wrapper.end(), {"sh", "-c", "shift; exec \"$0\" \"$@\"", binary});
      // A preview first, by the same user: it must change nothing and show what the run then does.
      const ChildResult result = PreviewThenRun(work, wrapper);

      std::string report;
      for (const std::string& line : c.report) report += Lines({line});
      EXPECT_EQ(Opening(work) + report, result.Stdout);
      EXPECT_EQ(c.status, result.Status);
      // The line names the file as the argument reaches it, then the service refused where a service
      // was (the table gives the rest), then the reason.
      const std::string named = "kovra: " + work + (c.stderr_name.empty() || c.stderr_name == "." ? "" : "/") +
                                (c.stderr_name == "." ? "" : c.stderr_name) + ": ";
      if (c.stderr_name.empty()) {
        EXPECT_EQ("", result.Stderr);
      } else {
        const std::string& err = result.Stderr;
        const std::string tail = c.stderr_reason + "\n";
        bool matches = err == named + tail;
        for (const char* operation : {"open", "create", "read", "write", "sync", "close", "delete", "rename"})
          matches = matches || err == named + operation + ": " + tail;
        EXPECT_TRUE(matches) << err << "want " << named << "[operation: ]" << tail;
      }

      Tree want = before;
      for (const auto& [name, bytes] : c.changed) {
        if (bytes.empty()) {
          want.erase(name);
        } else {
          want[name] = bytes;
        }
      }
      const Tree after = SnapshotTree(work);
      if (c.check) {
        c.check(work);
        // What the check looked at in the top catalog may have grown; the rest is as it was.
        if (after.count("DELKAR.DIR")) want["DELKAR.DIR"] = after.at("DELKAR.DIR");
      }
      EXPECT_EQ(want, after);  // old or new catalogs, and nothing left
      std::map<std::string, Access> access_after = AccessOfAll(work);
      for (const auto& [name, was] : access_before) {
        if (access_after.count(name)) {
          EXPECT_EQ(was, access_after.at(name)) << name;
        }
      }
      Shell("chattr -a '" + work + "'");
      chmod(work.c_str(), 0755);
    }
  }
}

}  // namespace
}  // namespace kovra::test
