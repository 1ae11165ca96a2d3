// Nothing outside the directory given on the command line is ever written: every system call of a
// run that creates, changes, moves or removes something is watched through strace and must act on
// a path inside that directory, or on standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace kovra::test {
namespace {

// One traced call: its name, its arguments as strace printed them, and its result.
struct TracedCall {
  std::string Name;
  std::vector<std::string> Args;
  std::string Result;
  std::string Line;
};

// Splits "name(a, b, c) = r" at the commas between arguments, not those inside strings, brackets or
// the <path> that -y puts behind a descriptor.
bool ParseCall(const std::string& line, TracedCall* call) {
  std::size_t open = line.find('(');
  std::size_t name_start = line.find_first_not_of("0123456789 ");  // the pid in front
  if (open == std::string::npos || name_start == std::string::npos || name_start >= open) return false;
  call->Name = line.substr(name_start, open - name_start);
  call->Line = line;
  call->Args.clear();
  std::string current;
  int depth = 0;
  bool in_string = false;
  std::size_t i = open + 1;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (in_string) {
      current += c;
      if (c == '\\' && i + 1 < line.size()) {
        current += line[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '(' || c == '[' || c == '{' || c == '<') {
      ++depth;
    } else if (c == ']' || c == '}' || c == '>') {
      --depth;
    } else if (c == ')') {
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      call->Args.push_back(current);
      current.clear();
      if (i + 1 < line.size() && line[i + 1] == ' ') ++i;
      continue;
    }
    current += c;
  }
  if (!current.empty()) call->Args.push_back(current);
  const std::size_t equals = line.find(") = ", i);
  call->Result = equals == std::string::npos ? "" : line.substr(equals + 4);
  return true;
}

// The text of a quoted string argument, its escapes of plain characters undone.
std::string Unquote(const std::string& arg) {
  std::string out;
  for (std::size_t i = 1; i + 1 < arg.size(); ++i) {
    if (arg[i] == '\\' && i + 2 < arg.size()) ++i;
    out += arg[i];
  }
  return out;
}

// The path that -y shows behind a descriptor ("3</tmp/x/A.DIR>", "AT_FDCWD</tmp/x>", and for a file
// without a name, in the directory it was made in, "4</tmp/x/#1234>(deleted)"), or "".
std::string FdPath(const std::string& arg) {
  const std::size_t lt = arg.find('<');
  const std::string_view deleted = "(deleted)";
  const std::size_t end = arg.ends_with(deleted) ? arg.size() - deleted.size() : arg.size();
  if (lt == std::string::npos || end == 0 || arg[end - 1] != '>') return "";
  return arg.substr(lt + 1, end - lt - 2);
}

// Joins a path to the directory it is relative to and takes out "." and "..", as the host would
// (links in between are not looked at: the program itself resolves every part through its own maps).
std::string Resolve(const std::string& base, const std::string& path) {
  std::string joined = !path.empty() && path[0] == '/' ? path : base + "/" + path;
  std::vector<std::string> parts;
  std::stringstream split(joined);
  for (std::string part; std::getline(split, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool Inside(const std::string& path, const std::string& dir) {
  return path == dir || path.rfind(dir + "/", 0) == 0;
}

// Calls that change what a path names: each with the positions of its (directory, path) pairs;
// a directory position of -1 means the current directory.
struct PathCall {
  const char* Name;
  std::vector<std::pair<int, int>> Paths;
};
const PathCall PathCalls[] = {
    {"rename", {{-1, 0}, {-1, 1}}},      {"renameat", {{0, 1}, {2, 3}}},  {"renameat2", {{0, 1}, {2, 3}}},
    {"unlink", {{-1, 0}}},               {"unlinkat", {{0, 1}}},          {"rmdir", {{-1, 0}}},
    {"mkdir", {{-1, 0}}},                {"mkdirat", {{0, 1}}},           {"truncate", {{-1, 0}}},
    {"creat", {{-1, 0}}},                {"link", {{-1, 0}, {-1, 1}}},    {"linkat", {{0, 1}, {2, 3}}},
    {"symlink", {{-1, 1}}},              {"symlinkat", {{1, 2}}},         {"chmod", {{-1, 0}}},
    {"fchmodat", {{0, 1}}},              {"chown", {{-1, 0}}},            {"fchownat", {{0, 1}}},
    {"mknod", {{-1, 0}}},                {"mknodat", {{0, 1}}},           {"utimensat", {{0, 1}}},
};

// Calls that change the file behind a descriptor: the descriptor is the first argument.
const char* const FdCalls[] = {"write", "pwrite64", "writev", "pwritev", "ftruncate", "fchmod", "fchown",
                               "fallocate", "fsetxattr", "fremovexattr"};

bool OpensForChange(const std::string& flags) {
  return flags.find("O_WRONLY") != std::string::npos || flags.find("O_RDWR") != std::string::npos ||
         flags.find("O_CREAT") != std::string::npos || flags.find("O_TRUNC") != std::string::npos;
}

// Every call in the trace that changes something outside work_dir; empty when there is none. Counts
// the calls that were judged in *judged.
std::vector<std::string> WritesOutside(const std::string& trace_file, const std::string& work_dir, int* judged) {
  std::vector<std::string> outside;
  std::ifstream trace(trace_file);
  std::string cwd = "/";
  for (std::string line; std::getline(trace, line);) {
    TracedCall call;
    if (!ParseCall(line, &call)) continue;
    const bool failed = call.Result.rfind("-1", 0) == 0;
    auto base_of = [&](int position) {
      if (position < 0) return cwd;
      const std::string shown = FdPath(call.Args[position]);
      return shown.empty() ? cwd : shown;
    };
    auto judge = [&](const std::string& path) {
      ++*judged;
      if (!Inside(path, work_dir)) outside.push_back(path + "   in   " + line);
    };

    if ((call.Name == "chdir" || call.Name == "fchdir") && !failed && !call.Args.empty()) {
      cwd = call.Name == "chdir" ? Resolve(cwd, Unquote(call.Args[0])) : FdPath(call.Args[0]);
    } else if ((call.Name == "openat" || call.Name == "open") && call.Args.size() >= 2) {
      const int path_at = call.Name == "openat" ? 1 : 0;
      if (static_cast<int>(call.Args.size()) <= path_at + 1 || !OpensForChange(call.Args[path_at + 1])) continue;
      judge(Resolve(base_of(call.Name == "openat" ? 0 : -1), Unquote(call.Args[path_at])));
      // What a create or a cut reached, after the host followed any link.
      const std::string reached = FdPath(call.Result);
      const std::string& flags = call.Args[path_at + 1];
      if (!reached.empty() && (flags.find("O_CREAT") != std::string::npos || flags.find("O_TRUNC") != std::string::npos))
        judge(reached);
    } else if (std::find(std::begin(FdCalls), std::end(FdCalls), call.Name) != std::end(FdCalls)) {
      if (call.Args.empty()) continue;
      if (call.Args[0].rfind("1<", 0) == 0) {
        ++*judged;  // standard output
        continue;
      }
      judge(FdPath(call.Args[0]));
    } else {
      for (const PathCall& known : PathCalls) {
        if (call.Name != known.Name) continue;
        for (const auto& [dir_at, path_at] : known.Paths) {
          if (path_at >= static_cast<int>(call.Args.size())) continue;
          // The source of a link through /proc is a file behind a descriptor of the run's own, made
          // where its open was judged; only the name the link adds is a change.
          if (call.Name == "linkat" && path_at == 1 && Unquote(call.Args[1]).starts_with("/proc/self/fd/")) continue;
          judge(Resolve(base_of(dir_at), Unquote(call.Args[path_at])));
        }
      }
    }
  }
  return outside;
}

// The watch itself: every way a trace can show a change outside the directory is caught, and the
// changes a run makes inside it, read-only opens outside and standard output pass.
TEST(WriteWatch, TheWatchCatchesEveryKindOfChangeOutside) {
  ScratchDir scratch;
  const std::string work = "/w/WORK";
  struct Case {
    const char* line;
    bool outside;
  } const cases[] = {
      {R"(7 openat(AT_FDCWD</w/WORK>, "A.tmp", O_RDWR|O_CREAT|O_EXCL, 0666) = 3</w/WORK/A.tmp>)", false},
      {R"(7 openat(AT_FDCWD</w/WORK>, "../X", O_WRONLY) = 3</w/X>)", true},
      {R"(7 openat(AT_FDCWD</w/WORK>, "/etc/passwd", O_RDONLY|O_CLOEXEC) = 3</etc/passwd>)", false},
      {R"(7 openat(5</w/WORK>, "LINK.DIR", O_RDWR|O_TRUNC) = 3</elsewhere/REAL.DIR>)", true},
      {R"(7 write(1<pipe:[123]>, "report\r\n", 8) = 8)", false},
      {R"(7 write(4</w/WORK/A.tmp>, "a, b", 4) = 4)", false},
      {R"(7 write(4</w/other/B.DIR>, "a", 1) = 1)", true},
      {R"(7 write(4</w/WORK/#1234>(deleted), "a", 1) = 1)", false},
      {R"(7 write(4</w/other/#1234>(deleted), "a", 1) = 1)", true},
      {R"(7 linkat(AT_FDCWD</w/WORK>, "/proc/self/fd/4", AT_FDCWD</w/WORK>, ".k", AT_SYMLINK_FOLLOW) = 0)", false},
      {R"(7 linkat(AT_FDCWD</w/WORK>, "/proc/self/fd/4", 3</w>, ".k", AT_SYMLINK_FOLLOW) = 0)", true},
      {R"(7 ftruncate(4</tmp/B.DIR>, 0) = 0)", true},
      {R"(7 renameat(AT_FDCWD</w/WORK>, "A.tmp", AT_FDCWD</w/WORK>, "A.DIR") = 0)", false},
      {R"(7 renameat2(AT_FDCWD</w/WORK>, "A.tmp", 3</w>, "A.DIR", RENAME_NOREPLACE) = 0)", true},
      {R"(7 rename("/w/WORK/A", "/w/B") = 0)", true},
      {R"(7 unlinkat(AT_FDCWD</w/WORK>, "..\\..", 0) = -1 ENOENT (No such file or directory))", false},
      {R"(7 unlinkat(AT_FDCWD</w/WORK>, "../X", 0) = 0)", true},
      {R"(7 mkdir("/w/NEW", 0777) = 0)", true},
      {R"(7 truncate("SUB/../../B", 0) = 0)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFileBytes(scratch / "trace", std::string(R"(7 chdir("/w/WORK") = 0)") + "\n" + c.line + "\n");
    int judged = 0;
    EXPECT_EQ(c.outside, !WritesOutside(scratch / "trace", work, &judged).empty());
  }
}

TEST(WriteWatch, ARunWritesNothingOutsideItsDirectory) {
  if (!HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  ScratchDir scratch;
  const std::string work = scratch / "WORK";
  const std::string outside = scratch / "OUTSIDE";
  // Everything that makes a run write: nested catalogs to rewrite, a catalog that is a link out of
  // the directory, path references out of it, a leftover catalog and a new-entry section.
  WriteFileBytes(outside + "/FILE.TXT", "outside");
  // The linked catalog needs no change: a linked catalog that would change stops the run.
  WriteFileBytes(outside + "/LINKED.DIR", CatLine("back", "    ", "linked.txt"));
  WriteFileBytes(outside + "/DELKAR.DIR", "catalog of OUTSIDE" + CRLF);
  WriteFileBytes(work + "/DELKAR.DIR", CatLine("x", "    ", "X.DIR") + CatLine("sub", " -- ", "sub\\") +
                                            CatLine("link", "    ", "LINK.DIR") +
                                            CatLine("out", "    ", "..\\outside\\file.txt") +
                                            CatLine("out", "    ", "..\\OUTSIDE") + CatLine("gone", "    ", "..\\GONE"));
  WriteFileBytes(work + "/X.DIR", CatLine("up", "    ", "DELKAR.DIR") + CatLine("notes", "    ", "NOTES.TXT"));
  WriteFileBytes(work + "/LEFT.DIR", CatLine("notes", " ?? ", "notes.txt"));
  WriteFileBytes(work + "/SUB/DELKAR.DIR", "catalog of SUB" + CRLF);
  WriteFileBytes(work + "/NOTES.TXT", "notes");
  WriteFileBytes(work + "/LINKED.TXT", "named by the linked catalog only");
  WriteFileBytes(work + "/NEW.TXT", "");
  ASSERT_EQ(0, symlink((outside + "/LINKED.DIR").c_str(), (work + "/LINK.DIR").c_str()));
  const std::map<std::string, std::string> outside_before = SnapshotTree(outside);

  const std::string trace = scratch / "trace";
  ChildResult result = RunKovra(
      {work}, "/",
      {"strace", "-f", "-y", "-qq", "-o", trace, "-e",
       "trace=%file,write,pwrite64,writev,pwritev,rename,renameat,renameat2,unlink,unlinkat,truncate,ftruncate,"
       "fallocate,mkdir,mkdirat,openat,chdir,fchdir,fchmod,fchown,fsetxattr,fremovexattr"});
  ASSERT_EQ(1, result.Status) << result.Stdout;
  // The run did its work: every changed catalog was replaced inside WORK; the link was read through
  // and stays a link.
  EXPECT_TRUE(S_ISLNK(ModeOf(work + "/LINK.DIR")));
  EXPECT_EQ(0u, ReadFileBytes(work + "/DELKAR.DIR").find(CatLine("x", "    ", "x.dir")));
  EXPECT_EQ(outside_before, SnapshotTree(outside));

  int judged = 0;
  const std::vector<std::string> outside_writes = WritesOutside(trace, work, &judged);
  EXPECT_TRUE(outside_writes.empty()) << outside_writes.size() << " writes outside, the first: "
                                      << outside_writes.front();
  // Creates, writes, renames and the report at least: the trace was read, not just found empty.
  EXPECT_GT(judged, 20);
}

}  // namespace
}  // namespace kovra::test
