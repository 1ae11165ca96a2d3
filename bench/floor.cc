// The floor of a run: the file-system work that the design of one kovra run prescribes, and nothing
// beyond it. The time kovra takes above this is its own overhead.
//
//   kovra_floor [--unchanged] [--verbose] DIR
//   kovra_floor --copy FILE
//
// It locks DIR (flock, as a run holds its directory), lists it once (readdir and one stat per
// entry), opens and closes the top catalog, and then for the top catalog and every catalog file
// reached from it (and the leftover ones): reads it in 4096-byte blocks and writes each block to a
// copy beside it, made without a name (O_TMPFILE) as kovra makes its copies. A nested catalog file is
// copied as soon as the line naming it is met, with the file naming it still open, so the files are
// opened, flushed and renamed in the order a run does it. At the end of a file the copy is flushed,
// given the catalog's mode, linked under a name as kovra names its copies (".kovra~", the process
// number and a count in hexadecimal, and a check), renamed over the catalog and the directory
// flushed; where kovra leaves the catalog as it is (with --unchanged, or a file without a single
// catalog line) the copy is closed instead, which ends it. Each line's
// name column is parsed just far enough to know which probes a run makes: one stat per path
// reference, one or two per catalog probe of a directory (DELKAR.DIR, then ZEL.DIR), and which
// catalog files nest. It decodes no line, rebuilds nothing and compares nothing.
//
// With --copy it is the second reference, the physical limit of a rewrite: FILE is read in 64 KiB
// blocks and each written to a new file beside it, which is then flushed (fsync) and renamed over
// FILE, as plain a flushed copy of the same bytes as a program can make.
//
// The workloads of gen_workload spell every host name in lower case, so a name or path is mapped
// to its host file by folding ASCII letters to lower case and "\" to "/".
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 4096;
constexpr int MaxChars = 255;

enum class State { Unlisted, Open, Listed };

struct Entry {
  std::string host;
  bool directory = false;
  State state = State::Unlisted;
};

std::vector<Entry> entries;                           // in listing order
std::unordered_map<std::string, std::size_t> by_dos;  // upper-case DOS name -> slot
int dir_fd = -1;
bool unchanged = false;
long stats = 0;
long catalogs = 0;
long dropped = 0;  // catalogs whose copy was deleted
long long bytes_read = 0;

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "kovra_floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string HostPath(std::string_view dos) {
  std::string host(dos);
  for (char& c : host) c = c == '\\' ? '/' : Lower(c);
  return host;
}

bool Stat(const std::string& path, bool* directory) {
  ++stats;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *directory = S_ISDIR(st.st_mode);
  return true;
}

void ProbeCatalogIn(const std::string& dir) {
  bool directory = false;
  if (!Stat(dir + "/delkar.dir", &directory)) Stat(dir + "/zel.dir", &directory);
}

void ListDirectory() {
  DIR* dir = opendir(".");
  if (!dir) Fail("cannot list", ".");
  while (dirent* d = readdir(dir)) {
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(dirfd(dir), d->d_name, &st, 0) != 0) continue;
    Entry e;
    e.host = d->d_name;
    e.directory = S_ISDIR(st.st_mode);
    std::string dos(name);
    for (char& c : dos) c = Upper(c);
    by_dos.emplace(dos, entries.size());
    entries.push_back(e);
  }
  closedir(dir);
}

void CopyCatalog(const std::string& host);

// The probes and the nested catalog that one line's name token leads to.
void FollowToken(std::string_view token) {
  if (!token.empty() && token.back() == '\\') token.remove_suffix(1);
  if (token.empty()) return;
  if (token.find_first_of(":\\") != std::string_view::npos || token.front() == '.') {
    std::size_t colon = token.find(':');
    if (colon != std::string_view::npos && colon > 1) return;
    if (colon == 1 && (Lower(token[0]) == 'a' || Lower(token[0]) == 'b')) return;
    std::string host = HostPath(token);
    bool directory = false;
    if (Stat(host, &directory) && directory) ProbeCatalogIn(host);
    return;
  }
  std::string dos(token.substr(0, 12));
  for (char& c : dos) c = Upper(c);
  if (!dos.empty() && dos.back() == '.') dos.pop_back();
  auto found = by_dos.find(dos);
  if (found == by_dos.end()) return;
  Entry& e = entries[found->second];
  if (e.state != State::Unlisted) return;
  if (e.directory) {
    ProbeCatalogIn(e.host);
    e.state = State::Listed;
  } else if (dos.size() >= 4 && dos.compare(dos.size() - 4, 4, ".DIR") == 0) {
    e.state = State::Open;
    CopyCatalog(e.host);
    entries[found->second].state = State::Listed;
  } else {
    e.state = State::Listed;
  }
}

// Finds the name token of each line, with a simple parse that is enough for the workloads: a line
// ends at CR (an LF right after it belongs to the line end) and the data at the first 0x1A. The
// workloads put the two bars of every catalog line in columns 64 and 69, as the format places
// them, and no bar in free text, so the token is found behind the bars without counting columns:
// the floor is to cost the I/O, not a decoding of every byte.
struct LineScan {
  std::string partial;  // the start of a line that the last block cut off
  bool skip_lf = false;
  bool data_end = false;
  bool catalog_lines = false;  // a line with the bars was seen: kovra rewrites this file

  void ScanLine(const char* p, const char* end) {
    const char* bar = static_cast<const char*>(std::memchr(p, '\xB3', static_cast<std::size_t>(end - p)));
    if (!bar || end - bar < 6 || bar[5] != '\xB3') return;
    catalog_lines = true;
    p = bar + 6;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\x02')) p += *p == '\x02' ? 2 : 1;
    std::string token;
    while (p < end && *p != ' ' && *p != '\t' && token.size() < MaxChars) {
      if (*p == '\x02') {
        p += 2;
      } else {
        token += *p++;
      }
    }
    FollowToken(token);
  }

  void Feed(const char* p, std::size_t n) {
    if (data_end) return;
    const char* end = p + n;
    if (const void* stop = std::memchr(p, '\x1A', n)) {
      end = static_cast<const char*>(stop);
      data_end = true;
    }
    if (skip_lf && p < end && *p == '\n') ++p;
    skip_lf = false;
    while (p < end) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
      if (!cr) {
        partial.append(p, end);
        break;
      }
      if (partial.empty()) {
        ScanLine(p, cr);
      } else {
        partial.append(p, cr);
        std::string line;
        line.swap(partial);
        ScanLine(line.data(), line.data() + line.size());
      }
      p = cr + 1;
      if (p == end) skip_lf = true;
      else if (*p == '\n') ++p;
    }
    if (data_end) Finish();
  }

  // The last line, where the data ends without a CR.
  void Finish() {
    std::string line;
    line.swap(partial);
    if (!line.empty()) ScanLine(line.data(), line.data() + line.size());
  }
};

// The copies' pattern of kovra: ".kovra~", eight hex digits of the process number, four of a count,
// eight of a check (the floor writes a fixed one: nothing reads it).
std::string TempName() {
  static unsigned counter = 0;
  char name[40];
  std::snprintf(name, sizeof name, ".kovra~%08lx%04x00000000", static_cast<unsigned long>(getpid()) & 0xFFFFFFFFul,
                counter++ & 0xFFFFu);
  return name;
}

void WriteAll(int fd, const char* bytes, std::size_t n, const std::string& name) {
  while (n > 0) {
    ssize_t put = write(fd, bytes, n);
    if (put <= 0) Fail("cannot write", name);
    bytes += put;
    n -= static_cast<std::size_t>(put);
  }
}

// What one catalog being copied holds while the catalogs it names are copied: from the heap, as
// kovra takes it, so that the chain of nested files costs the stack only a few bytes per level.
struct Level {
  char block[BlockSize];
  LineScan scan;
};

void CopyCatalog(const std::string& host) {
  ++catalogs;
  std::string temp = TempName();
  int source = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) Fail("cannot open", host);
  // The copy has no name, and no permission bit until it is given the catalog's.
  struct stat catalog;
  if (fstat(source, &catalog) != 0) Fail("cannot ask about", host);
  int target = open(".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0);
  if (target < 0) Fail("cannot create", temp);
  auto level = std::make_unique<Level>();
  for (;;) {
    ssize_t got = read(source, level->block, BlockSize);
    if (got < 0) Fail("cannot read", host);
    if (got == 0) break;
    bytes_read += got;
    level->scan.Feed(level->block, static_cast<std::size_t>(got));
    WriteAll(target, level->block, static_cast<std::size_t>(got), temp);
  }
  level->scan.Finish();
  if (close(source) != 0) Fail("cannot close", host);
  if (unchanged || !level->scan.catalog_lines) {
    ++dropped;
    if (close(target) != 0) Fail("cannot close", temp);
  } else {
    if (fsync(target) != 0) Fail("cannot flush", temp);
    if (fchmod(target, catalog.st_mode & 07777) != 0) Fail("cannot give the mode to", temp);
    const std::string fd_path = "/proc/self/fd/" + std::to_string(target);
    if (linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) Fail("cannot name", temp);
    if (close(target) != 0) Fail("cannot close", temp);
    if (rename(temp.c_str(), host.c_str()) != 0) Fail("cannot rename", temp);
    if (fsync(dir_fd) != 0) Fail("cannot flush", ".");
  }
}

bool IsCatalogName(const std::string& host) {
  if (host.size() < 4) return false;
  std::string ext = host.substr(host.size() - 4);
  for (char& c : ext) c = Upper(c);
  return ext == ".DIR";
}

}  // namespace

// The flushed copy of one file in 64 KiB blocks (--copy).
int FlushedCopy(const std::string& file) {
  constexpr std::size_t CopyBlock = 65536;
  const std::string temp = file + ".copy";
  const int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("cannot open", file);
  struct stat st;
  if (fstat(in, &st) != 0) Fail("cannot stat", file);
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) Fail("cannot create", temp);
  std::vector<char> block(CopyBlock);
  for (;;) {
    const ssize_t got = read(in, block.data(), block.size());
    if (got < 0) Fail("cannot read", file);
    if (got == 0) break;
    if (write(out, block.data(), static_cast<std::size_t>(got)) != got) Fail("cannot write", temp);
  }
  if (fsync(out) != 0 || close(out) != 0) Fail("cannot flush", temp);
  close(in);
  if (rename(temp.c_str(), file.c_str()) != 0) Fail("cannot rename", temp);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--copy") return FlushedCopy(argv[2]);
  bool verbose = false;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--unchanged") {
      unchanged = true;
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      dir = argv[i];
    }
  }
  if (!dir) {
    std::fprintf(stderr, "usage: kovra_floor [--unchanged] [--verbose] DIR\n");
    return 2;
  }
  // Two files open per level of nesting, as in kovra: the chain of 4000 needs more than the usual
  // soft limit.
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (chdir(dir) != 0) Fail("cannot enter", dir);
  dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) Fail("cannot open", dir);
  // A run holds its directory's lock to the end, so that a second run waits for it.
  if (flock(dir_fd, LOCK_EX) != 0) Fail("cannot lock", dir);
  ListDirectory();

  auto top = by_dos.find("DELKAR.DIR");
  if (top == by_dos.end()) top = by_dos.find("ZEL.DIR");
  if (top == by_dos.end()) Fail("no catalog in", dir);
  Entry& top_entry = entries[top->second];
  int probe = open(top_entry.host.c_str(), O_RDONLY);
  if (probe < 0 || close(probe) != 0) Fail("cannot open", top_entry.host);
  top_entry.state = State::Open;
  CopyCatalog(top_entry.host);

  for (Entry& e : entries) {
    if (e.state == State::Unlisted && !e.directory && IsCatalogName(e.host)) {
      e.state = State::Open;
      CopyCatalog(e.host);
      e.state = State::Listed;
    }
  }
  if (verbose) {
    std::printf("entries %zu, catalogs %ld (%ld left as they were), stats %ld, bytes read %lld\n",
                entries.size(), catalogs, dropped, stats, bytes_read);
  }
  return 0;
}
