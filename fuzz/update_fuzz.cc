// Fuzzes the whole update of one catalog file: the input becomes DELKAR.DIR of a small directory
// (a file, a subdirectory with a catalog of its own, a nested catalog X.DIR), and the catalog passes
// and the new-entry section run on it. No input may crash or hang; after the run no temporary copy
// may remain and no file but the catalogs may have changed; and a rewrite drops no character of any
// line: each line of DELKAR.DIR afterwards holds as many characters as it did. The only stop an
// input may cause is the refusal of a catalog that a write could not keep as the user meant it (a
// line past 255 characters, UTF-8 text, a Linux text file, a joined catalog), which leaves it as it
// was. An input that may be refused so runs in a
// child process, since the stop ends the process; every other input runs in this one.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_kernels.h"
#include "platform/dos_dirs.h"
#include "run/catalog_passes.h"
#include "catalog/entry_table.h"
#include "run/new_entries.h"
#include "run/run_state.h"
#include "run/scan_directory.h"
#include "text/catalog_shape.h"
#include "text/codec/codec_kernels.h"
#include "text/codec/line_codec.h"
#include "text/utf8_check.h"

namespace {

using kovra::EntryState;

std::string ScratchDir;
int HomeDir = -1;  // the fuzzer's own current directory, made current again after every run

constexpr char NotesText[] = "notes\r\n";
constexpr char SubCatalogText[] = "catalog of SUB\r\n";

// One catalog line: 63 characters of description, the bars around the marker, two blanks, the name.
std::string CatalogLine(const char* desc, const char* mark, const char* name) {
  std::string line(desc);
  line.resize(63, ' ');
  return line + "\xB3" + mark + "\xB3" + "  " + name + "\r\n";
}

// X.DIR names every kind of thing the directory holds, the top catalog and itself among them.
std::string NestedCatalogText() {
  return "nested catalog\r\n" + CatalogLine("a file", "    ", "NOTES.TXT") +
         CatalogLine("a directory", " -- ", "sub\\") + CatalogLine("up", "    ", "delkar.dir") +
         CatalogLine("itself", " >> ", "X.DIR") + CatalogLine("gone", "    ", "GONE.TXT") +
         CatalogLine("a path", "    ", "..\\") + CatalogLine("a path", " ?? ", ".\\sub\\delkar.dir");
}

std::string HostPath(const char* name) { return ScratchDir + "/" + name; }

void PutFile(const char* name, const void* bytes, std::size_t size) {
  const int fd = open(HostPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes, size) != static_cast<ssize_t>(size) || close(fd) != 0) {
    std::perror(name);
    std::abort();
  }
}

std::string GetFile(const char* name) {
  std::string bytes;
  const int fd = open(HostPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return bytes;
}

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* listing = opendir(dir.c_str())) {
    while (dirent* entry = readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.insert(entry->d_name);
    }
    closedir(listing);
  }
  return names;
}

// Empties the scratch directory, whatever a run left in it.
void ClearScratchDir() {
  for (const std::string& name : NamesIn(ScratchDir + "/SUB")) unlink((ScratchDir + "/SUB/" + name).c_str());
  rmdir((ScratchDir + "/SUB").c_str());
  for (const std::string& name : NamesIn(ScratchDir)) unlink((ScratchDir + "/" + name).c_str());
}

void RemoveScratchDir() {
  ClearScratchDir();
  rmdir(ScratchDir.c_str());
}

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "update broke its promise: %s\n", what);
  RemoveScratchDir();  // the fuzzer keeps the input that broke it; the scratch files are no use
  std::abort();
}

void MakeFixture(const std::uint8_t* data, std::size_t size) {
  ClearScratchDir();
  PutFile("DELKAR.DIR", data, size);
  PutFile("NOTES.TXT", NotesText, sizeof NotesText - 1);
  const std::string nested = NestedCatalogText();
  PutFile("X.DIR", nested.data(), nested.size());
  if (mkdir(HostPath("SUB").c_str(), 0755) != 0) std::abort();
  PutFile("SUB/DELKAR.DIR", SubCatalogText, sizeof SubCatalogText - 1);
}

// The run of the command from the listing to the new-entry section, as it goes once the command has
// entered its directory and found DELKAR.DIR there; only the report and the exit are left out.
// The kernel the line codec runs with in this input's passes.
const kovra::CodecKernel* Kernel = nullptr;

void RunPasses() {
  kovra::ResetRun();
  kovra::UseKernel(*Kernel);
  kovra::Assign(kovra::Run.TopCatalog, "DELKAR.DIR");
  kovra::ScanDirectory();
  kovra::RunCatalogPasses();
  bool any_new = false;
  for (std::int16_t slot = 1; slot <= kovra::Catalog.EntryCount; ++slot) {
    const EntryState state = kovra::Catalog.EntryTable[slot]->State;
    if (state == EntryState::Unlisted || state == EntryState::NewCatalog) any_new = true;
  }
  if (any_new) kovra::AppendNewEntries();
}

void CheckWhatTheRunLeft() {
  const std::set<std::string> want = {"DELKAR.DIR", "NOTES.TXT", "SUB", "X.DIR"};
  Require(NamesIn(ScratchDir) == want, "an entry came or went (a temporary copy left behind?)");
  Require(NamesIn(ScratchDir + "/SUB") == std::set<std::string>{"DELKAR.DIR"}, "SUB changed");
  Require(GetFile("NOTES.TXT") == NotesText, "a file that is no catalog changed");
  Require(GetFile("SUB/DELKAR.DIR") == SubCatalogText, "the catalog of a subdirectory changed");

  const kovra::RunCounters& c = kovra::Catalog.Counters;
  Require(c.LinksUp >= 0 && c.Missing >= 0 && c.Found >= 0, "a counter below zero");
  std::int16_t top = 0;
  Require(kovra::FindEntry("DELKAR.DIR", &top) && kovra::Catalog.EntryTable[top]->State == EntryState::Open,
          "the top catalog is not left Open");
  for (std::int16_t slot = 1; slot <= kovra::Catalog.EntryCount; ++slot) {
    if (slot != top) Require(kovra::Catalog.EntryTable[slot]->State != EntryState::Open, "an entry left Open");
  }
}

// The number of characters of each line of bytes, read as any reader of catalog text reads them but
// with no limit on a line's length: an attribute code takes the byte after it (but for a stray one
// right behind the 255th character), a CR or a 0x1A that no code takes ends the line (the 0x1A the
// data too), one LF right after a CR belongs to the line end, and a TAB moves to the next multiple
// of 8.
std::vector<int> LineLengths(const std::string& bytes) {
  std::vector<int> lengths;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n && bytes[i] != '\x1A') {
    int chars = 0;
    bool ended_data = false;
    while (i < n) {
      const char b = bytes[i];
      if (b == '\x02') {
        // Behind the 255th character a 0x02 starts no code: one there right before a CR or a 0x1A is
        // dropped, and that byte ends the line as ever.
        const bool dropped = chars == 255 && i + 1 < n && (bytes[i + 1] == '\r' || bytes[i + 1] == '\x1A');
        i += dropped ? 1 : 2;
        continue;
      }
      if (b == '\x1A') {
        ended_data = true;
        break;
      }
      ++i;
      if (b == '\r') {
        if (i < n && bytes[i] == '\n') ++i;
        break;
      }
      chars += b == '\t' ? 8 - chars % 8 : 1;
    }
    lengths.push_back(chars);
    if (ended_data) break;
  }
  return lengths;
}

// True when a line of the bytes runs past 255 characters, they are UTF-8 text, shaped like a Linux
// text file or joined behind an end-of-file mark: the things for which the update refuses a
// catalog, where it would have to rewrite it or append to it.
bool MayBeRefused(const std::uint8_t* data, std::size_t size) {
  for (int chars : LineLengths(std::string(reinterpret_cast<const char*>(data), size))) {
    if (chars > 255) return true;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const kovra::CatalogShape shape = kovra::JudgeCatalogShape(bytes);
  std::uint64_t line = 0;
  if (kovra::LooksLikeLinuxText(shape, &line)) return true;
  if (kovra::LooksJoined(shape, static_cast<std::int64_t>(size))) return true;
  kovra::Utf8Check check;
  kovra::FeedUtf8Check(check, 0, data, size);
  return kovra::IsUtf8Catalog(check);
}

// Every line of the input is still there with as many characters: rewritten or not, the catalog
// lost no character, and anything after its lines is the new-entry section.
void CheckNoCharacterDropped(const std::string& before) {
  const std::string after = GetFile("DELKAR.DIR");
  const std::vector<int> old_lengths = LineLengths(before), new_lengths = LineLengths(after);
  Require(new_lengths.size() >= old_lengths.size() &&
              std::equal(old_lengths.begin(), old_lengths.end(), new_lengths.begin()),
          "a line of DELKAR.DIR lost characters, or a line was lost");
  if (new_lengths.size() > old_lengths.size()) {
    // The section's header follows the old lines and is the only line of 69 characters among the
    // section's first: whatever comes after the old lines is 69 characters or more per line.
    for (std::size_t i = old_lengths.size(); i < new_lengths.size(); ++i)
      Require(new_lengths[i] >= 69, "a line after the old ones that is no line of a section");
  }
}

// The status with which a child ends where the run ended the process through exit(): the fuzzer's
// own exit handler would otherwise take that for a crash of the target and end it with its own.
constexpr int ExitedThroughExit = 99;

// Runs the passes in a child, which a refusal ends with error 13 ("Runtime error 13" on standard
// output); the catalog must then be as it was. Returns true when the run went to its end, so that
// what it left is checked as usual.
bool RunPassesInChild(const std::string& before) {
  int out[2];
  if (pipe(out) != 0) std::abort();
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    // The stop's cause line goes nowhere: the fuzzer's own output stays readable without it.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDERR_FILENO);
    std::atexit([] { _exit(ExitedThroughExit); });
    RunPasses();
    _exit(0);
  }
  close(out[1]);
  std::string said;
  char chunk[256];
  // The fuzzer's timer interrupts the parent every second: a read cut short is read again.
  for (;;) {
    const ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    said.append(chunk, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != child) std::abort();
  if (fchdir(HomeDir) != 0) std::abort();
  const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && said.empty();
  // The line ends as the locale's character set has it: CR LF, or LF alone in a UTF-8 locale.
  const bool refused = WIFEXITED(status) && WEXITSTATUS(status) == ExitedThroughExit &&
                       (said == "Runtime error 13\r\n" || said == "Runtime error 13\n");
  if (!ended && !refused) {
    std::fprintf(stderr, "wait status %d, standard output \"%s\"\n", status, said.c_str());
    Require(false, "the run died or stopped other than by refusing the catalog");
  }
  if (ended) return true;
  Require(GetFile("DELKAR.DIR") == before, "a refused catalog changed");
  const std::set<std::string> want = {"DELKAR.DIR", "NOTES.TXT", "SUB", "X.DIR"};
  Require(NamesIn(ScratchDir) == want, "an entry came or went at a refusal (a temporary copy left behind?)");
  Require(GetFile("NOTES.TXT") == NotesText, "a file that is no catalog changed");
  return false;
}

// Failures are written where the fuzzer was started, not into the scratch directory it works in.
void KeepArtifactsAtHome(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return;
  }
  static std::vector<char*> args;
  static std::string prefix;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return;
  prefix = std::string("-artifact_prefix=") + cwd + "/";
  free(cwd);
  args.assign(*argv, *argv + *argc);
  args.push_back(prefix.data());
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  KeepArtifactsAtHome(argc, argv);
  HomeDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/kovra-update-fuzz-XXXXXX";
  if (HomeDir < 0 || mkdtemp(pattern.data()) == nullptr) return 1;
  ScratchDir = pattern;
  std::atexit(RemoveScratchDir);
  SayKernels("update_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MakeFixture(data, size);
  if (chdir(ScratchDir.c_str()) != 0) std::abort();
  // The lines are read and written with each kernel the processor has, by turns, so that every
  // one meets every input's kind.
  const auto kernels = kovra::UsableKernels();
  Kernel = kernels[size % kernels.size()];
  const std::string before(reinterpret_cast<const char*>(data), size);
  if (MayBeRefused(data, size)) {
    if (RunPassesInChild(before)) CheckNoCharacterDropped(before);
    return 0;
  }
  RunPasses();
  if (fchdir(HomeDir) != 0) std::abort();
  CheckWhatTheRunLeft();
  CheckNoCharacterDropped(before);
  return 0;
}
