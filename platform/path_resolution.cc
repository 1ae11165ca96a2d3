#include "platform/path_resolution.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <new>
#include <string>

#include "platform/dos_names.h"

// A path is "C:" or nothing in front, "\" or "/" between parts, "." and ".." as usual, and each name
// matched through the name map of its directory (FindNamed). Every service resolves here, in one
// walk, so one string reaches one host file in all of them.

namespace kovra {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A directory part that cannot be reached is a missing path, whatever the host called it.
DosError PartError(int host_errno, DosCall call) {
  if (host_errno == ENOENT || host_errno == ENOTDIR) return DosPathNotFound;
  return DosErrorFromErrno(host_errno, call);
}

// Beyond this many bytes of host path the walk opens the directory it has reached and goes on from
// there, so that no host path it asks about grows past what the host takes.
constexpr std::size_t LongestWalkedPath = 1024;

// Where the walk stands: the directory reached, as a host path below Base ("" for Base itself), and
// its status once asked. Every directory passed through is asked at most one status query and opened for
// nothing; only the services that act in the directory reached open it, once, at the end.
struct WalkPoint {
  OwnedFd Base;       // the current directory (AT_FDCWD), or a directory opened on a long walk
  std::string Below;  // the host path from Base to the directory reached
  struct stat Status = {};
  bool HasStatus = false;
  // The listed directory the walk went into last, while its identity is not known: it is asked
  // when the walk needs it, and kept in the entry for the run. A probe that reads the directory
  // asks it of the descriptor it reads through, with no second lookup of the path.
  NameMap* IntoMap = nullptr;
  int IntoIndex = -1;
};

// Keeps the identity of the directory reached, just asked, in the entry the walk went into.
void KeepIdentity(WalkPoint& at) {
  if (at.IntoMap == nullptr) return;
  NameEntry& entry = at.IntoMap->Entries[at.IntoIndex];
  entry.DirKnown = true;
  entry.DirDev = at.Status.st_dev;
  entry.DirIno = at.Status.st_ino;
  at.IntoMap = nullptr;
}

// The name map of the directory the walk has reached, reading the directory when none is held.
int WalkedMap(WalkPoint& at, NameMap** map) {
  if (!at.HasStatus) {
    if (at.Below.empty()) return NameMapOf(at.Base.Fd, map);
    if (StatusAt(at.Base.Fd, at.Below.c_str(), &at.Status, 0) != 0) return errno;
    if (!S_ISDIR(at.Status.st_mode)) return ENOTDIR;
    at.HasStatus = true;
    KeepIdentity(at);
  }
  return NameMapAt(at.Base.Fd, at.Below.c_str(), at.Status, map);
}

// The entry of the directory reached that answers to a name, or -1; *map receives that map.
DosError FindInWalked(WalkPoint& at, std::string_view name, DosCall call, NameMap** map, int* index) {
  if (int error = WalkedMap(at, map)) return PartError(error, call);
  *index = FindNamed(**map, at.Base.Fd, at.Below, name);
  return DosOk;
}

// Moves the walk one part down (or up, for "..").
DosError Descend(WalkPoint& at, std::string_view part, DosCall call) {
  if (part == ".") return DosOk;
  std::string host = "..";
  NameEntry* entry = nullptr;
  NameMap* map = nullptr;
  int i = -1;
  if (part != "..") {
    if (DosError error = FindInWalked(at, part, call, &map, &i)) return error;
    if (i < 0 || (map->Entries[i].Attr & AttrDirectory) == 0) return DosPathNotFound;
    entry = &map->Entries[i];
    host = entry->Host;
  }
  std::string next = JoinHostPath(at.Below, host);
  struct stat st = {};
  at.IntoMap = nullptr;
  if (entry != nullptr && entry->DirKnown) {
    // Only the identity is kept: it is all that finding the directory's map asks of its status.
    st.st_dev = entry->DirDev;
    st.st_ino = entry->DirIno;
    st.st_mode = S_IFDIR;
    at.HasStatus = true;
  } else if (entry != nullptr) {
    // A directory by its listing; what it is now is asked when the walk needs to know.
    at.HasStatus = false;
    at.IntoMap = map;
    at.IntoIndex = i;
  } else {
    if (StatusAt(at.Base.Fd, next.c_str(), &st, 0) != 0) return PartError(errno, call);
    if (!S_ISDIR(st.st_mode)) return DosPathNotFound;
    at.HasStatus = true;
  }
  at.Below = std::move(next);
  at.Status = st;
  if (at.Below.size() > LongestWalkedPath) {
    at.IntoMap = nullptr;
    at.HasStatus = false;
    const int fd = RetryEintr([&] { return openat(at.Base.Fd, at.Below.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return PartError(errno, call);
    at.Base = OwnedFd(fd);
    at.Below.clear();
  }
  return DosOk;
}

// Takes the drive off a path. C: is the only drive; "C:" alone and "c:sub\x" are relative to the
// current directory.
DosError StripDrive(std::string_view& path) {
  if (path.size() < 2 || path[1] != ':') return DosOk;
  if (path[0] != 'C' && path[0] != 'c') return DosPathNotFound;
  path.remove_prefix(2);
  return DosOk;
}

// Calls enter for every part of the path but the last, in order, and gives the last. The parts lie
// between separators; empty ones (doubled or final separators) add nothing.
template <typename Enter>
DosError EnterAllButLast(std::string_view path, Enter enter, std::string_view* last) {
  *last = {};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    if (i > start) {
      if (!last->empty()) {
        if (DosError error = enter(*last)) return error;
      }
      *last = path.substr(start, i - start);
    }
    start = i + 1;
  }
  return DosOk;
}

// Probed: not opened, and a last name may be looked up by a scan (LookedUpByScan); Probed with its
// read-only bit, or ProbedKind without it.
enum class DirWanted : std::uint8_t { Opened, NotOpened, Probed, ProbedKind };

// A lookup of one plain DOS name in a directory whose map is not held yet (a probe for a catalog in
// a subdirectory, mostly): its short host names, read in one pass and kept for the next probe of
// the same directory, and a status query only for those that fold to the name and are links, of a
// kind the records do not give, or wanted with their read-only bit; no map built. Every entry that
// could answer to such a name folds to it (generated names hold a "~"), so where at most one does,
// it is the one the map would find; where several do, the map's rules decide, and it is built
// after all.
bool LookedUpByScan(WalkPoint& at, std::string_view last, bool read_only, ResolvedPath* where) {
  if (at.Below.empty()) return false;
  if (last.empty() || last.find('~') != std::string_view::npos || last.front() == '.' || last.back() == '.') return false;
  const std::string folded = UpperAscii(last);
  if (!IsDosName(folded)) return false;
  // A directory whose identity is not known yet is opened first and asked through its descriptor.
  // Where it cannot be, the map's way finds out why.
  OwnedFd opened;
  if (!at.HasStatus) {
    opened = OwnedFd(RetryEintr([&] { return openat(at.Base.Fd, at.Below.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (opened.Fd < 0 || StatusOf(opened.Fd, &at.Status) != 0) return false;
    at.HasStatus = true;
    KeepIdentity(at);
  }
  if (HeldNameMap(at.Status) != nullptr) return false;
  const std::vector<ShortHostName>* names = nullptr;
  const int error = opened.Fd >= 0 ? ShortHostNames(opened.Fd, nullptr, at.Status, &names)
                                   : ShortHostNames(at.Base.Fd, at.Below.c_str(), at.Status, &names);
  if (error != 0 || names == nullptr) return false;
  int listed = 0;
  std::uint8_t attr = 0;
  for (const auto& [host, kind] : *names) {
    if (host.size() != folded.size() || UpperAscii(host) != folded) continue;
    if (!read_only && (kind == ShortHostName::File || kind == ShortHostName::Dir)) {
      if (++listed > 1) return false;
      attr = kind == ShortHostName::Dir ? AttrDirectory : AttrArchive;
      continue;
    }
    if (kind == ShortHostName::Hidden) continue;
    // Links count as what they point to; what is neither file nor directory is not listed.
    struct stat st;
    if (StatusAt(at.Base.Fd, JoinHostPath(at.Below, host).c_str(), &st, 0) != 0 || !IsListedKind(st)) continue;
    if (++listed > 1) return false;
    attr = AttrOf(host, st);
  }
  where->Found = listed == 1;
  where->Attr = where->Found ? attr : 0;
  return true;
}

// The one walk of every service: the drive, the parts in order, each name found by FindNamed in the
// directory reached so far; then the last name in the directory it lies in.
DosError Walk(std::string_view path, DosCall call, DirWanted wanted, ResolvedPath* where) {
  if (DosError error = StripDrive(path)) return error;
  where->Dir = OwnedFd();
  WalkPoint at;
  // push_back, since assigning "/" trips a false -Wrestrict of GCC 12 in the sanitizer build.
  if (!path.empty() && IsSeparator(path[0])) at.Below.push_back('/');

  std::string_view last;
  auto enter = [&](std::string_view part) { return Descend(at, part, call); };
  if (DosError error = EnterAllButLast(path, enter, &last)) return error;
  const bool names_dir = last.empty() || last == "." || last == ".." || IsSeparator(path.back());
  if (names_dir) {
    if (!last.empty()) {
      if (DosError error = Descend(at, last, call)) return error;
    } else if (!at.HasStatus && !at.Below.empty()) {
      // The root itself: a directory that cannot be reached is no answer.
      if (StatusAt(at.Base.Fd, at.Below.c_str(), &at.Status, 0) != 0) return PartError(errno, call);
    }
    where->NamesDir = true;
  } else {
    where->Leaf = last;
    const bool probed = wanted == DirWanted::Probed || wanted == DirWanted::ProbedKind;
    if (probed && LookedUpByScan(at, last, wanted == DirWanted::Probed, where)) return DosOk;
    if (DosError error = FindInWalked(at, last, call, &where->Map, &where->Index)) return error;
    // A read-only bit that the listing left open is asked here, where the walk still knows the way
    // to the directory.
    if (wanted == DirWanted::Probed && where->Index >= 0) {
      if (int error = KnowReadOnly(*where->Map, where->Index, at.Base.Fd, at.Below)) return DosErrorFromErrno(error, call);
    }
    where->Found = where->Index >= 0;
    where->Attr = where->Found ? FoundEntry(*where).Attr : 0;
  }

  if (wanted != DirWanted::Opened) return DosOk;
  if (at.Below.empty()) {
    where->Dir = std::move(at.Base);
    return DosOk;
  }
  const int fd = RetryEintr([&] { return openat(at.Base.Fd, at.Below.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return PartError(errno, call);
  where->Dir = OwnedFd(fd);
  return DosOk;
}

bool IsDotPart(std::string_view part) { return part == "." || part == ".."; }

// True when the two spellings of a part are one ASCII 8.3 name: both give the one DOS name, which
// every lookup tries first, so they mean the same entry, and nothing need be asked to know it.
bool SameByDosName(std::string_view part, std::string_view respelt) {
  if (IsDotPart(part)) return part == respelt;
  return IsDosName(DosNameKey(part)) && UpperAscii(part) == UpperAscii(respelt);
}

// Calls each(part, respelt_part, more) for the parts of the two spellings in order, more telling
// whether another part follows; stops at the first call that returns false, and returns what it did.
template <typename Each>
bool ForEachPartPair(std::string_view path, std::string_view respelt, Each each) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    if (i > start) {
      const bool more = i < path.size() && path.find_first_not_of("\\/", i) != std::string_view::npos;
      if (!each(path.substr(start, i - start), respelt.substr(start, i - start), more)) return false;
    }
    start = i + 1;
  }
  return true;
}

}  // namespace

bool ResolvesAlike(std::string_view path, std::string_view respelt) {
  if (path.size() != respelt.size()) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i]) != IsSeparator(respelt[i])) return false;
  }
  if (StripDrive(path) != DosOk || StripDrive(respelt) != DosOk || path.size() != respelt.size()) return false;
  // Paths of 8.3 names, nearly all that catalogs hold, are answered without a walk: a second walk
  // would ask again about every ".." on the way.
  if (ForEachPartPair(path, respelt, [](std::string_view a, std::string_view b, bool) { return SameByDosName(a, b); }))
    return true;

  WalkPoint at;
  if (!path.empty() && IsSeparator(path[0])) at.Below.push_back('/');
  return ForEachPartPair(path, respelt, [&at](std::string_view a, std::string_view b, bool more) {
    if (IsDotPart(a) || IsDotPart(b)) {
      return a == b && (!more || Descend(at, a, DosCall::GetAttr) == DosOk);
    }
    NameMap* map = nullptr;
    int found = -1;
    int found_respelt = -1;
    if (FindInWalked(at, a, DosCall::GetAttr, &map, &found) != DosOk || found < 0) return false;
    if (FindInWalked(at, b, DosCall::GetAttr, &map, &found_respelt) != DosOk || found_respelt != found) return false;
    return !more || Descend(at, a, DosCall::GetAttr) == DosOk;
  });
}

bool IsSpellableName(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

namespace {

// Every service on a name starts here, and here the name maps are read and searched: a lack of memory
// for them is the service's error 8, never an exception that ends the process.
DosError WalkWithinMemory(std::string_view path, DosCall call, DirWanted wanted, ResolvedPath* where) {
  try {
    return Walk(path, call, wanted, where);
  } catch (const std::bad_alloc&) {
    return DosNoMemory;
  }
}

}  // namespace

DosError ResolveDosPath(std::string_view path, DosCall call, ResolvedPath* where) {
  return WalkWithinMemory(path, call, DirWanted::Opened, where);
}

DosError ResolveDosPathForLookup(std::string_view path, DosCall call, ResolvedPath* where) {
  return WalkWithinMemory(path, call, DirWanted::NotOpened, where);
}

DosError ResolveDosPathForAttributes(std::string_view path, DosCall call, bool read_only, ResolvedPath* where) {
  return WalkWithinMemory(path, call, read_only ? DirWanted::Probed : DirWanted::ProbedKind, where);
}

}  // namespace kovra
