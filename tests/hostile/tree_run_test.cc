// kovra -r on whole trees: each directory left as a run on it alone leaves it, children before
// parents, whatever the number of workers; a preview that writes nothing; a signal that leaves no
// copy behind.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "support/preview_check.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace kovra::test {
namespace {

namespace fs = std::filesystem;

const std::string Summary = Cp866("Обновлено подкаталогов - ");
const std::string Stopped = Cp866("Остановлено - ");

bool IsCatalogName(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "DELKAR.DIR" || name == "ZEL.DIR";
}

// The directories -r updates, in the test's own reading of the rules: the operand, and below it every
// directory that holds a catalog, reached without a link or a hidden name; a directory no one may
// read is reported rather than walked (unreadable). Children first, in the order of their names.
void ChildrenFirst(const fs::path& root, const std::string& relative, bool operand, std::vector<std::string>* order,
                   std::vector<std::string>* unreadable) {
  const fs::path dir = root / relative;
  if (!operand && (fs::status(dir).permissions() & fs::perms::owner_read) == fs::perms::none) {
    unreadable->push_back(relative);
    order->push_back("!" + relative);
    return;
  }
  std::vector<std::string> subdirs;
  bool catalog = false;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink() || !entry.is_directory()) {
      catalog = catalog || IsCatalogName(name);
    } else if (name[0] != '.') {
      subdirs.push_back(name);
    }
  }
  std::sort(subdirs.begin(), subdirs.end());
  for (const std::string& name : subdirs) ChildrenFirst(root, relative + "/" + name, false, order, unreadable);
  if (operand || catalog) order->push_back(relative);
}

// What a run's output holds after its banner line.
std::string AfterBanner(const std::string& out) {
  const std::size_t end = out.find('\n');
  return end == std::string::npos ? "" : out.substr(end + 1);
}

std::string BeforeSummary(const std::string& out) { return out.substr(0, out.find(Summary)); }

struct TreeRuns {
  ChildResult Verbose1, Verbose8, Brief1, Brief8;
  std::map<std::string, std::string> Tree1, Tree8;
};

// Makes the tree in a scratch directory as "tree", calls prepare on it, and runs -r on it with
// each of -j1 and -j8, in verbose and in brief form, each on a fresh copy.
struct Sandbox {
  ScratchDir scratch;
  std::string Root() const { return scratch / "tree"; }
};

void ChownTree(const std::string& root) {
  if (geteuid() != 0) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(0, lchown(entry.path().c_str(), 65534, 65534)) << entry.path();
  }
  ASSERT_EQ(0, lchown(root.c_str(), 65534, 65534));
}

using TreeMaker = std::function<void(const std::string& root)>;

// A fresh copy of the tree: made, handed to the ordinary user, with its modes set last.
void MakeTree(const Sandbox& box, const TreeMaker& make, const TreeMaker& modes) {
  ASSERT_EQ(0, chmod(box.scratch.Path().c_str(), 0755));
  fs::create_directories(box.Root());
  make(box.Root());
  ChownTree(box.scratch.Path());
  if (modes) modes(box.Root());
}

void RestoreModes(const std::string& root) {
  std::error_code ignored;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
}

const std::string Stale = CatLine("notes", " ?? ", "NOTES.TXT");
const std::string Named = CatLine("notes", "    ", "notes.txt");

struct TreeCase {
  const char* what;
  TreeMaker make;
  TreeMaker modes;  // after the tree is the user's: what only a mode can say
  long stopped;
};

const TreeCase TreeCases[] = {
    {"nested catalogs",
     [](const std::string& r) {
       WriteFileBytes(r + "/DELKAR.DIR", Stale);
       WriteFileBytes(r + "/NOTES.TXT", "n");
       WriteFileBytes(r + "/sub/ZEL.DIR", Named);
       WriteFileBytes(r + "/sub/NOTES.TXT", "n");
       WriteFileBytes(r + "/sub/NEW.TXT", "");
       WriteFileBytes(r + "/sub/deep/delkar.dir", "");
       WriteFileBytes(r + "/sub/deep/A.TXT", "a");
       WriteFileBytes(r + "/sub/deep/X.DIR", CatLine("x", "    ", "B.TXT"));
     },
     nullptr, 0},
    {"a subdirectory without a catalog is walked, not given one",
     [](const std::string& r) {
       WriteFileBytes(r + "/plain/P.TXT", "p");
       WriteFileBytes(r + "/plain/inner/ZEL.DIR", "");
       WriteFileBytes(r + "/plain/inner/I.TXT", "i");
     },
     nullptr, 0},
    {"a hidden directory is left alone",
     [](const std::string& r) {
       WriteFileBytes(r + "/.hidden/ZEL.DIR", Stale);
       WriteFileBytes(r + "/.hidden/H.TXT", "h");
       WriteFileBytes(r + "/shown/ZEL.DIR", Stale);
     },
     nullptr, 0},
    {"a link to a directory is not followed",
     [](const std::string& r) {
       WriteFileBytes(r + "/../outside/ZEL.DIR", Stale);
       WriteFileBytes(r + "/../outside/O.TXT", "o");
       fs::create_directory_symlink("../outside", r + "/link");
       WriteFileBytes(r + "/real/ZEL.DIR", "");
     },
     nullptr, 0},
    {"a loop through links ends",
     [](const std::string& r) {
       WriteFileBytes(r + "/a/ZEL.DIR", "");
       fs::create_directory_symlink("..", r + "/a/up");
       fs::create_directory_symlink("../a", r + "/a/b");
     },
     nullptr, 0},
    {"an unreadable directory is reported and the others go on",
     [](const std::string& r) {
       WriteFileBytes(r + "/closed/ZEL.DIR", Stale);
       WriteFileBytes(r + "/open/ZEL.DIR", Stale);
       WriteFileBytes(r + "/open/NOTES.TXT", "n");
     },
     [](const std::string& r) { ASSERT_EQ(0, chmod((r + "/closed").c_str(), 0)); }, 1},
    {"a read-only catalog that must change stops its directory only",
     [](const std::string& r) {
       WriteFileBytes(r + "/ro/DELKAR.DIR", Stale);
       WriteFileBytes(r + "/ro/NOTES.TXT", "n");
       WriteFileBytes(r + "/rw/DELKAR.DIR", Stale);
       WriteFileBytes(r + "/rw/NOTES.TXT", "n");
     },
     [](const std::string& r) { ASSERT_EQ(0, chmod((r + "/ro/DELKAR.DIR").c_str(), 0444)); }, 1},
};

ChildResult RunTree(const Sandbox& box, const std::vector<std::string>& options, const std::vector<std::string>& as) {
  std::vector<std::string> args = {"-r", "tree"};
  args.insert(args.end(), options.begin(), options.end());
  return RunKovra(args, box.scratch.Path(), as);
}

TEST(TreeRun, EachTreeIsLeftAsRunsOnEachDirectoryAloneLeaveIt) {
  std::string skip;
  const std::vector<std::string> as_user = AsOrdinaryUser(FixedDate, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  for (const TreeCase& c : TreeCases) {
    SCOPED_TRACE(c.what);
    // The reference: the built binary on each directory alone, children first.
    Sandbox reference;
    MakeTree(reference, c.make, c.modes);
    std::vector<std::string> order, unreadable;
    ChildrenFirst(reference.scratch.Path(), "tree", true, &order, &unreadable);
    std::string out = Cp866("KOVRA версия 17.8м") + CRLF;
    std::string err;
    for (const std::string& dir : order) {
      if (dir[0] == '!') {
        out += Cp866(dir.substr(1) + ": Не удалось прочесть подкаталог") + CRLF;
        err += "kovra: " + dir.substr(1) + ": Permission denied\n";
        continue;
      }
      const ChildResult alone = RunKovra({dir}, reference.scratch.Path(), as_user);
      out += AfterBanner(alone.Stdout);
      err += alone.Stderr;
    }
    RestoreModes(reference.Root());
    const auto want = SnapshotTree(reference.scratch.Path());

    std::map<std::string, ChildResult> results;
    for (const char* jobs : {"-j1", "-j8"}) {
      for (const char* form : {"-v", "--no-progress"}) {
        SCOPED_TRACE(std::string(jobs) + " " + form);
        Sandbox box;
        MakeTree(box, c.make, c.modes);
        const ChildResult result = RunTree(box, {jobs, form}, as_user);
        RestoreModes(box.Root());
        EXPECT_EQ(want, SnapshotTree(box.scratch.Path()));
        EXPECT_EQ(c.stopped > 0 ? 110 : 1, result.Status) << result.Stderr;
        EXPECT_NE(std::string::npos, result.Stdout.find(Stopped + std::to_string(c.stopped) + CRLF)) << result.Stdout;
        if (std::string(form) == "-v") {
          EXPECT_EQ(out, BeforeSummary(result.Stdout));
          EXPECT_EQ(err, result.Stderr.substr(0, err.size()));
        }
        results[form + std::string(jobs)] = result;
      }
    }
    for (const char* form : {"-v", "--no-progress"}) {
      EXPECT_EQ(results[form + std::string("-j1")].Stdout, results[form + std::string("-j8")].Stdout);
      EXPECT_EQ(results[form + std::string("-j1")].Stderr, results[form + std::string("-j8")].Stderr);
    }
  }
}

TEST(TreeRun, APreviewOfTheTreeWritesNothing) {
  Sandbox box;
  MakeTree(box, TreeCases[0].make, nullptr);
  WriteFileBytes(box.Root() + "/bare/B.TXT", "b");
  const auto before = StampsOfTree(box.scratch.Path());
  const ChildResult preview = RunTree(box, {"-n", "-j8"}, FixedDate);
  EXPECT_EQ(1, preview.Status) << preview.Stderr;
  EXPECT_EQ(before, StampsOfTree(box.scratch.Path()));
  // Each directory's lines stand under its own "Updating" line, as its preview alone shows them.
  const ChildResult alone = RunKovra({"-n", "tree/sub"}, box.scratch.Path(), FixedDate);
  EXPECT_NE(std::string::npos, preview.Stdout.find(AfterBanner(alone.Stdout))) << preview.Stdout;
}

// --exclude leaves out the directories it names, with all below them, as find -name matches them.
TEST(TreeRun, AnExcludedDirectoryAndAllBelowItAreLeftAsTheyWere) {
  Sandbox box;
  for (const char* dir : {"keep", "tmp", "keep/tmp", "build-1", "build-1/inner", "keep/b"}) {
    WriteFileBytes(box.Root() + "/" + dir + "/ZEL.DIR", Stale);
    WriteFileBytes(box.Root() + "/" + dir + "/NOTES.TXT", "n");
  }
  WriteFileBytes(box.Root() + "/ZEL.DIR", "");
  const ChildResult result = RunTree(box, {"--exclude=tmp", "--exclude", "build-[0-9]", "-v"}, FixedDate);
  EXPECT_EQ(1, result.Status) << result.Stderr;
  for (const char* left : {"tmp", "keep/tmp", "build-1", "build-1/inner"}) {
    EXPECT_EQ(Stale, ReadFileBytes(box.Root() + "/" + left + "/ZEL.DIR")) << left;
    EXPECT_EQ(std::string::npos, result.Stdout.find("\"tree/" + std::string(left) + "\"")) << left;
  }
  for (const char* updated : {"keep", "keep/b"}) {
    EXPECT_NE(Stale, ReadFileBytes(box.Root() + "/" + updated + "/ZEL.DIR")) << updated;
  }
}

// --create makes every catalog before any update: the tree ends as runs on each directory alone
// would leave it once each had an empty ZEL.DIR; its preview makes none.
TEST(TreeRun, CreateMakesACatalogInEveryDirectoryBeforeAnyUpdate) {
  const TreeMaker bare = [](const std::string& r) {
    WriteFileBytes(r + "/A.TXT", "a");
    WriteFileBytes(r + "/one/B.TXT", "b");
    WriteFileBytes(r + "/one/two/C.TXT", "c");
    WriteFileBytes(r + "/.hidden/H.TXT", "h");
  };
  Sandbox reference;
  MakeTree(reference, bare, nullptr);
  for (const char* dir : {"tree", "tree/one", "tree/one/two"}) WriteFileBytes(reference.scratch / dir + "/ZEL.DIR", "");
  std::vector<std::string> order, unreadable;
  ChildrenFirst(reference.scratch.Path(), "tree", true, &order, &unreadable);
  for (const std::string& dir : order) RunKovra({dir}, reference.scratch.Path(), FixedDate);

  Sandbox box;
  MakeTree(box, bare, nullptr);
  const auto before = StampsOfTree(box.scratch.Path());
  EXPECT_EQ(1, RunTree(box, {"--create", "-n"}, FixedDate).Status);
  EXPECT_EQ(before, StampsOfTree(box.scratch.Path()));
  EXPECT_EQ(1, RunTree(box, {"--create", "-j8"}, FixedDate).Status);
  EXPECT_EQ(SnapshotTree(reference.scratch.Path()), SnapshotTree(box.scratch.Path()));
  EXPECT_FALSE(PathPresent(box.Root() + "/.hidden/ZEL.DIR"));
}

// A catalog as a preview's lines say it will be: each "FILE:LINE" block of the preview applied to
// its catalog's bytes before the run, a "-" and "+" pair changing that line, "+" lines alone
// appended from it on. Every catalog the preview names, by its path from where it ran.
std::map<std::string, std::string> CatalogsAfterPreview(const std::string& preview,
                                                        const std::map<std::string, std::string>& before) {
  std::map<std::string, std::vector<std::string>> lines;  // each catalog's lines, without their CR LF
  std::string file;
  std::size_t at = 0;
  bool changing = false;
  for (std::size_t start = 0; start < preview.size();) {
    std::size_t end = preview.find('\n', start);
    if (end == std::string::npos) end = preview.size();
    std::string line = preview.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.rfind(':');
    if (line.starts_with("tree/") && colon != std::string::npos &&
        line.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
      file = line.substr(0, colon);
      at = std::stoul(line.substr(colon + 1)) - 1;
      changing = false;
      if (!lines.contains(file)) {
        std::vector<std::string>& held = lines[file];
        const auto was = before.find(file);
        const std::string bytes = was == before.end() ? "" : was->second;
        for (std::size_t from = 0; from < bytes.size();) {
          const std::size_t crlf = bytes.find(CRLF, from);
          held.push_back(bytes.substr(from, crlf - from));
          from = crlf == std::string::npos ? bytes.size() : crlf + 2;
        }
      }
      continue;
    }
    if (file.empty() || line.empty() || (line[0] != '-' && line[0] != '+')) {
      file.clear();
      continue;
    }
    std::vector<std::string>& held = lines[file];
    if (line[0] == '-') {
      changing = true;
      continue;
    }
    if (changing) {
      held.at(at++) = line.substr(1);
      changing = false;
    } else {
      held.resize(at);
      held.push_back(line.substr(1));
      ++at;
    }
  }
  std::map<std::string, std::string> catalogs;
  for (const auto& [name, held] : lines) {
    for (const std::string& line : held) catalogs[name] += line + CRLF;
  }
  return catalogs;
}

// A preview of -r --create writes nothing, and shows the lines the walk then writes: a parent's line
// of a subdirectory the walk gives a catalog has the " >> " marker the walk's own run gives it.
TEST(TreeRun, APreviewWithCreateShowsTheLinesTheWalkWrites) {
  std::string skip;
  const std::vector<std::string> as_user = AsOrdinaryUser(FixedDate, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  struct PreviewCase {
    const char* what;
    TreeMaker make;
    TreeMaker modes;
    std::vector<std::string> options;
  };
  const PreviewCase cases[] = {
      {"a subdirectory without a catalog",
       [](const std::string& r) {
         WriteFileBytes(r + "/A.TXT", "a");
         WriteFileBytes(r + "/plain/P.TXT", "p");
       },
       nullptr, {}},
      {"a hidden subdirectory gets none",
       [](const std::string& r) {
         WriteFileBytes(r + "/.hidden/H.TXT", "h");
         WriteFileBytes(r + "/shown/S.TXT", "s");
       },
       nullptr, {}},
      {"an excluded subdirectory gets none",
       [](const std::string& r) {
         WriteFileBytes(r + "/tmp/T.TXT", "t");
         WriteFileBytes(r + "/keep/K.TXT", "k");
       },
       nullptr, {"--exclude=tmp"}},
      {"a subdirectory two levels down",
       [](const std::string& r) {
         WriteFileBytes(r + "/one/B.TXT", "b");
         WriteFileBytes(r + "/one/two/C.TXT", "c");
         WriteFileBytes(r + "/one/two/three/D.TXT", "d");
       },
       nullptr, {}},
      {"catalogs already there, a line of one naming a subdirectory without a catalog",
       [](const std::string& r) {
         WriteFileBytes(r + "/DELKAR.DIR", CatLine("plain dir", "    ", "PLAIN") + CatLine("has", "    ", "HAS"));
         WriteFileBytes(r + "/plain/P.TXT", "p");
         WriteFileBytes(r + "/has/ZEL.DIR", Named);
         WriteFileBytes(r + "/has/notes.txt", "n");
         WriteFileBytes(r + "/has/inner/I.TXT", "i");
       },
       nullptr, {}},
      {"a line's path and a link leading to a subdirectory without a catalog",
       [](const std::string& r) {
         WriteFileBytes(r + "/ZEL.DIR", CatLine("by path", "    ", ".\\plain\\") + CatLine("by link", "    ", "ALIAS"));
         WriteFileBytes(r + "/plain/P.TXT", "p");
         fs::create_directory_symlink("plain", r + "/alias");
       },
       nullptr, {}},
      {"a subdirectory where no catalog can be made",
       [](const std::string& r) {
         WriteFileBytes(r + "/locked/L.TXT", "l");
         WriteFileBytes(r + "/open/O.TXT", "o");
       },
       [](const std::string& r) { ASSERT_EQ(0, chmod((r + "/locked").c_str(), 0555)); }, {}},
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> preview_options = {"--create", "-n", "-v", "--no-progress"};
    preview_options.insert(preview_options.end(), c.options.begin(), c.options.end());
    std::vector<std::string> run_options = {"--create", "-v", "--no-progress"};
    run_options.insert(run_options.end(), c.options.begin(), c.options.end());

    Sandbox previewed;
    MakeTree(previewed, c.make, c.modes);
    const auto stamps = StampsOfTree(previewed.scratch.Path());
    const ChildResult preview = RunTree(previewed, preview_options, as_user);
    EXPECT_EQ(stamps, StampsOfTree(previewed.scratch.Path()));

    Sandbox written;
    MakeTree(written, c.make, c.modes);
    const auto before = SnapshotTree(written.scratch.Path());
    const ChildResult run = RunTree(written, run_options, as_user);
    const auto after = SnapshotTree(written.scratch.Path());
    RestoreModes(previewed.Root());
    RestoreModes(written.Root());
    EXPECT_EQ(run.Status, preview.Status) << preview.Stderr;

    std::map<std::string, std::string> changed;
    for (const auto& [name, bytes] : after) {
      const auto was = before.find(name);
      if (was == before.end() || was->second != bytes) changed[name] = bytes;
    }
    EXPECT_EQ(changed, CatalogsAfterPreview(preview.Stdout, before)) << preview.Stdout;
  }
}

// A signal that comes while --create makes the tree's catalogs ends that pass there too: the
// directories not reached yet get none. The operand's catalog is the first made, so the signal is
// sent as soon as it stands, thousands of directories before the pass would be over. Only a pass
// that goes on to its end fails the test, so a test held up on a loaded machine does not.
TEST(TreeRun, ASignalDuringTheCreationOfCatalogsEndsIt) {
  Sandbox box;
  constexpr int Dirs = 10000;
  for (int i = 0; i < Dirs / 50; ++i) {
    for (int j = 0; j < 50; ++j) fs::create_directories(box.Root() + "/D" + std::to_string(i) + "/E" + std::to_string(j));
  }
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGTERM, SIG_DFL);
    if (chdir(box.scratch.Path().c_str()) != 0) _exit(126);
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execl(KOVRA_BINARY, "kovra", "-r", "--create", "-j1", "tree", static_cast<char*>(nullptr));
    _exit(127);
  }
  while (!PathPresent(box.Root() + "/ZEL.DIR")) {
    int status = 0;
    ASSERT_EQ(0, waitpid(child, &status, WNOHANG)) << "ended before its first catalog";
  }
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  int made = 0;
  for (const auto& entry : fs::recursive_directory_iterator(box.Root())) made += entry.path().filename() == "ZEL.DIR";
  EXPECT_LT(made, Dirs + Dirs / 50 + 1) << "every directory got its catalog";
}

// An operand the walk cannot list is worked on as a run on it alone works on it.
TEST(TreeRun, AnOperandThatIsNoDirectoryEndsAsARunOnItAlone) {
  Sandbox box;
  WriteFileBytes(box.scratch / "file", "f");
  for (const char* operand : {"missing", "file"}) {
    SCOPED_TRACE(operand);
    const ChildResult alone = RunKovra({operand}, box.scratch.Path());
    const ChildResult walked = RunKovra({"-r", operand}, box.scratch.Path());
    EXPECT_EQ(3, walked.Status);
    EXPECT_EQ(alone.Stdout, walked.Stdout);
    EXPECT_EQ(alone.Stderr, walked.Stderr);
  }
}

// A random tree of hundreds of directories, some with catalogs out of date.
void MakeRandomTree(const std::string& root, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> dirs = {root};
  for (int i = 0; i < 300; ++i) {
    const std::string parent = dirs[random() % dirs.size()];
    const std::string dir = parent + "/D" + std::to_string(i);
    fs::create_directories(dir);
    dirs.push_back(dir);
  }
  for (const std::string& dir : dirs) {
    const int files = static_cast<int>(random() % 4);
    for (int f = 0; f < files; ++f) WriteFileBytes(dir + "/F" + std::to_string(f) + ".TXT", "f");
    switch (random() % 4) {
      case 0:
        break;
      case 1:
        WriteFileBytes(dir + "/ZEL.DIR", "");
        break;
      case 2:
        WriteFileBytes(dir + "/DELKAR.DIR", CatLine("gone", "    ", "GONE.TXT") + CatLine("f", "    ", "F0.TXT"));
        break;
      default:
        WriteFileBytes(dir + "/zel.dir", CatLine("sub", "    ", "D1"));
    }
  }
}

TEST(TreeRun, ARandomTreeEndsAsRunsOnEachDirectoryAndASecondWalkChangesNothing) {
  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    Sandbox reference;
    MakeRandomTree(reference.Root(), seed);
    std::vector<std::string> order, unreadable;
    ChildrenFirst(reference.scratch.Path(), "tree", true, &order, &unreadable);
    for (const std::string& dir : order) RunKovra({dir}, reference.scratch.Path(), FixedDate);
    const auto want = SnapshotTree(reference.scratch.Path());
    std::string first_output;
    for (const char* jobs : {"-j1", "-j8"}) {
      SCOPED_TRACE(jobs);
      Sandbox box;
      MakeRandomTree(box.Root(), seed);
      const ChildResult first = RunTree(box, {jobs}, FixedDate);
      EXPECT_EQ(1, first.Status) << first.Stderr;
      EXPECT_EQ(want, SnapshotTree(box.scratch.Path()));
      if (first_output.empty()) first_output = first.Stdout;
      EXPECT_EQ(first_output, first.Stdout);
      const ChildResult second = RunTree(box, {jobs}, FixedDate);
      EXPECT_EQ(0, second.Status) << second.Stdout;
      EXPECT_EQ(want, SnapshotTree(box.scratch.Path()));
    }
  }
}

// A signal to the command reaches every worker, busy or idle: each removes its copies, and the
// command ends by the signal once they all have. The first directory's lock is held, so that the
// walk cannot be over before the signal comes; the others are being written meanwhile, one at a
// time by the one worker of -j1, side by side under -j8.
TEST(TreeRun, ASignalDuringTheWalkLeavesNoCopyAndEveryCatalogWhole) {
  for (const auto& [jobs, signal_number] :
       {std::pair{"-j1", SIGTERM}, std::pair{"-j8", SIGTERM}, std::pair{"-j8", SIGINT}}) {
    SCOPED_TRACE(std::string(jobs) + " " + std::to_string(signal_number));
    Sandbox box;
    const std::string big_catalog = [] {
      std::string bytes;
      for (int i = 0; i < 3000; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'E');
        name += ".TXT";
        bytes += CatLine("entry", "    ", name);
      }
      return bytes;
    }();
    // The catalog as a run on its directory alone rewrites it.
    ScratchDir alone;
    WriteFileBytes(alone / "DELKAR.DIR", big_catalog);
    WriteFileBytes(alone / "E1.TXT", "e");
    EXPECT_EQ(1, RunKovra({alone.Path()}, "/").Status);
    const std::string rewritten = ReadFileBytes(alone / "DELKAR.DIR");
    for (int i = 0; i < 200; ++i) {
      const std::string dir = box.Root() + "/D" + std::to_string(i);
      WriteFileBytes(dir + "/DELKAR.DIR", big_catalog);
      WriteFileBytes(dir + "/E1.TXT", "e");
    }
    const int held = open((box.Root() + "/D0").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    const pid_t child = fork();
    if (child == 0) {
      signal(signal_number, SIG_DFL);
      if (chdir(box.scratch.Path().c_str()) != 0) _exit(126);
      if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
      execl(KOVRA_BINARY, "kovra", "-r", jobs, "--wait=forever", "tree", static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(200 * 1000);
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    close(held);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(signal_number, WTERMSIG(status));
    // No worker outlives the command: no process is left in the tree's directory or below it.
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code gone;
      const fs::path cwd = fs::read_symlink(entry.path() / "cwd", gone);
      if (!gone) {
        EXPECT_FALSE(cwd.string().starts_with(box.scratch.Path())) << entry.path() << " in " << cwd;
      }
    }
    for (const auto& [name, bytes] : SnapshotTree(box.Root())) {
      EXPECT_EQ(std::string::npos, name.find(std::string(CopyPrefix))) << name;
      if (name.ends_with("DELKAR.DIR")) {
        EXPECT_TRUE(bytes == big_catalog || bytes == rewritten) << name;
      }
    }
  }
}

// A directory's lock is let go as soon as its run is over, as a run on it alone lets go of it by
// ending, not once its worker ends: under -j2 one worker waits on the lock of "b", which the test
// holds, while the other has done "a" and has nothing left to do until "b" is done.
TEST(TreeRun, ADirectoryDoneIsUnlockedWhileTheWalkGoesOn) {
  Sandbox box;
  const std::string outdated = CatLine("gone", "    ", "GONE.TXT");
  for (const char* dir : {"a", "b"}) WriteFileBytes(box.Root() + "/" + dir + "/ZEL.DIR", outdated);
  const int held = open((box.Root() + "/b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(box.scratch.Path().c_str()) != 0) _exit(126);
    if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    execl(KOVRA_BINARY, "kovra", "-r", "-j2", "--wait=forever", "tree", static_cast<char*>(nullptr));
    _exit(127);
  }
  const int done = open((box.Root() + "/a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool rewritten = false, unlocked = false;
  for (int i = 0; i < 1000 && !unlocked; ++i) {
    rewritten = rewritten || ReadFileBytes(box.Root() + "/a/ZEL.DIR") != outdated;
    unlocked = rewritten && flock(done, LOCK_EX | LOCK_NB) == 0;
    if (!unlocked) usleep(10 * 1000);
  }
  EXPECT_TRUE(rewritten);
  EXPECT_TRUE(unlocked);
  close(done);
  close(held);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
}

// A directory no worker can be started for is told as that, not as one that could not be read, and
// counted as stopped; nothing of it is written. A limit of no processes at all for an ordinary user
// makes every fork fail (root is not held to it).
TEST(TreeRun, ADirectoryNoWorkerCanBeStartedForIsReportedAsStopped) {
  std::string skip;
  const std::vector<std::string> as_user = AsOrdinaryUser({"prlimit", "--nproc=0"}, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  if (!HaveTool("prlimit")) GTEST_SKIP() << "no prlimit";
  Sandbox box;
  MakeTree(box, TreeCases[0].make, nullptr);
  const auto before = SnapshotTree(box.scratch.Path());
  const ChildResult result = RunTree(box, {"--no-progress"}, as_user);
  EXPECT_EQ(110, result.Status) << result.Stderr;
  EXPECT_EQ(before, SnapshotTree(box.scratch.Path()));
  const std::string reason = std::strerror(EAGAIN);
  std::string out = Cp866("KOVRA версия 17.8м") + CRLF;
  std::string err;
  for (const char* dir : {"tree/sub/deep", "tree/sub", "tree"}) {
    out += Cp866(std::string(dir) + ": Не удалось начать обновление") + CRLF;
    err += "kovra: " + std::string(dir) + ": cannot start a worker: " + reason + "\n";
  }
  EXPECT_EQ(out, BeforeSummary(result.Stdout));
  EXPECT_NE(std::string::npos, result.Stdout.find(Stopped + "3" + CRLF)) << result.Stdout;
  EXPECT_EQ(err + "kovra: tree/sub/deep: stopped with status 110, and 2 more\n", result.Stderr);
}

// -x stays on the operand's file system: a file system mounted below it (a tmpfs, in a mount
// namespace of the test's own) is left out with all below it, and walked without -x. Both runs go
// on in the namespace, which keeps what they leave in files beside the tree.
TEST(TreeRun, OneFileSystemLeavesOutAFileSystemMountedBelowTheOperand) {
  if (!HaveTool("unshare")) GTEST_SKIP() << "no unshare";
  std::vector<std::string> unshare;
  std::string refused;
  for (std::vector<std::string> words : {std::vector<std::string>{"unshare", "--mount"},
                                         std::vector<std::string>{"unshare", "--user", "--map-root-user", "--mount"}}) {
    const ChildResult may = RunInChild("/", [&] {
      words.insert(words.end(), {"mount", "-t", "tmpfs", "kovra-test", "/mnt"});
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    });
    if (may.Status == 0) {
      unshare = words;
      break;
    }
    refused += may.Stderr;
  }
  if (unshare.empty()) GTEST_SKIP() << "no right to mount in a namespace of its own: " << refused;

  ScratchDir scratch;
  const std::string tree = scratch / "tree";
  // A catalog that names a file no longer there: each run on it changes it.
  const std::string outdated = CatLine("gone", "    ", "GONE.TXT");
  for (const std::string& dir : {scratch / "other", scratch / "alone"}) {
    WriteFileBytes(dir + "/ZEL.DIR", outdated);
    WriteFileBytes(dir + "/NOTES.TXT", "n");
    WriteFileBytes(dir + "/deeper/ZEL.DIR", outdated);
    WriteFileBytes(dir + "/deeper/NOTES.TXT", "n");
  }
  WriteFileBytes(tree + "/same/ZEL.DIR", outdated);
  WriteFileBytes(tree + "/same/NOTES.TXT", "n");
  fs::create_directory(tree + "/mounted");
  // What the mounted catalogs become, made by runs on a copy of them on this file system.
  ASSERT_EQ(1, RunKovra({"alone/deeper"}, scratch.Path()).Status);
  ASSERT_EQ(1, RunKovra({"alone"}, scratch.Path()).Status);

  std::vector<std::string> wrapper = unshare;
  wrapper.insert(wrapper.end(),
                 {"--propagation", "private", "sh", "-c",
                  "mount -t tmpfs kovra-test tree/mounted || exit 77; cp -R other/. tree/mounted/ || exit 78; "
                  "\"$0\" \"$@\" -x >x.out; echo $? >x.status; cp tree/mounted/ZEL.DIR x.top; "
                  "cp tree/mounted/deeper/ZEL.DIR x.deeper; "
                  "\"$0\" \"$@\" >all.out; echo $? >all.status; cp tree/mounted/ZEL.DIR all.top; "
                  "cp tree/mounted/deeper/ZEL.DIR all.deeper"});
  const ChildResult result = RunKovra({"-r", "tree", "--no-progress"}, scratch.Path(), wrapper);
  ASSERT_EQ(0, result.Status) << result.Stderr;

  EXPECT_EQ("1\n", ReadFileBytes(scratch / "x.status"));
  EXPECT_EQ(outdated, ReadFileBytes(scratch / "x.top"));
  EXPECT_EQ(outdated, ReadFileBytes(scratch / "x.deeper"));
  const std::string x_out = ReadFileBytes(scratch / "x.out");
  EXPECT_EQ(std::string::npos, x_out.find("mounted")) << x_out;
  EXPECT_NE(std::string::npos, x_out.find(Summary + "2" + CRLF)) << x_out;
  EXPECT_NE(outdated, ReadFileBytes(tree + "/same/ZEL.DIR"));

  EXPECT_EQ("1\n", ReadFileBytes(scratch / "all.status"));
  EXPECT_EQ(ReadFileBytes(scratch / "alone/ZEL.DIR"), ReadFileBytes(scratch / "all.top"));
  EXPECT_EQ(ReadFileBytes(scratch / "alone/deeper/ZEL.DIR"), ReadFileBytes(scratch / "all.deeper"));
  const std::string all_out = ReadFileBytes(scratch / "all.out");
  EXPECT_NE(std::string::npos, all_out.find("tree/mounted/deeper: ")) << all_out;
  EXPECT_NE(std::string::npos, all_out.find(Summary + "4" + CRLF)) << all_out;
}

// What kovra -r writes to standard error when that is a terminal, standard output going to a pipe.
std::string ErrorsOnTerminal(const std::string& cwd, const std::vector<std::string>& options) {
  int master = -1, slave = -1;
  EXPECT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
  const pid_t child = fork();
  if (child == 0) {
    close(master);
    dup2(slave, STDERR_FILENO);
    if (freopen("/dev/null", "w", stdout) == nullptr || chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> words = {KOVRA_BINARY, "-r", "tree"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  return seen;
}

TEST(TreeRun, AProgressLineShowsOnATerminalAndIsClearedAndNoneOnAPipe) {
  Sandbox box;
  for (int i = 0; i < 20; ++i) WriteFileBytes(box.Root() + "/D" + std::to_string(i) + "/ZEL.DIR", "");
  const std::string shown = ErrorsOnTerminal(box.scratch.Path(), {"-j2"});
  EXPECT_NE(std::string::npos, shown.find("/21, ")) << shown;
  EXPECT_NE(std::string::npos, shown.find("tree/D")) << shown;
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
  EXPECT_EQ("", ErrorsOnTerminal(box.scratch.Path(), {"--no-progress"}));
  EXPECT_EQ("", RunTree(box, {}, {}).Stderr);
}

// A directory's name reaches the terminal in the progress line with its control characters as "?",
// as in every other line: none of them may move the cursor or start a command there. A path too long
// for the line loses its head, cut where a character begins.
TEST(TreeRun, TheProgressLineShowsNoControlCharacterOfAName) {
  std::string cyrillic;
  for (int i = 0; i < 40; ++i) cyrillic += "\xd0\xb4";
  const struct {
    std::string name, shown;
  } cases[] = {
      {"esc\x1b[31mred", "tree/esc?[31mred"},
      {"del\x7f", "tree/del?"},
      {"csi\xc2\x9b" "31m", "tree/csi?31m"},
      {"c1\x9b" "31m", "tree/c1?31m"},
      {"line\nend", "tree/line?end"},
      {cyrillic + "z", ": ..." + cyrillic.substr(22) + "z"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    WriteFileBytes(box.Root() + "/" + c.name + "/ZEL.DIR", "");
    const std::string shown = ErrorsOnTerminal(box.scratch.Path(), {"-j1"});
    EXPECT_NE(std::string::npos, shown.find(c.shown + "\x1b[K")) << shown;
    EXPECT_EQ(std::string::npos, shown.find(c.name)) << shown;
  }
}

}  // namespace
}  // namespace kovra::test
