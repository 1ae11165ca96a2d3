// Every piece of mutable data of the platform layer, in one record: what a run changes, which
// ResetPlatform (platform/platform_reset.h) puts back to its start, and what is asked once for the
// whole process, which survives it.
#pragma once

#include <locale.h>
#include <sys/stat.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_charset.h"
#include "platform/dos_error_codes.h"
#include "platform/dos_names.h"
#include "platform/file_version.h"
#include "platform/host_fd.h"
#include "platform/name_records.h"

namespace kovra {

// Every record of the state compares as a whole, so that a test can hold a reset state to a fresh
// one. The host's records compare byte for byte: the state's are made zeroed, padding and all.
inline bool operator==(const struct stat& a, const struct stat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool operator==(const struct sigaction& a, const struct sigaction& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The identity of a directory, which its name map is held under.
using DirKey = std::pair<dev_t, ino_t>;

// The host names of a directory's entries that could upper-case to a plain DOS name, from one pass
// over its records (ShortHostNames).
struct ShortNames {
  bool Held = false;
  dev_t Dev = 0;
  ino_t Ino = 0;
  std::vector<ShortHostName> Names;
  std::set<DirKey> Before;  // every directory read this way since the maps were forgotten

  bool operator==(const ShortNames&) const = default;
};

// The host's directory records are read straight into one buffer of this size: a directory of
// 4,000 entries with short names takes three reads and the one that finds its end. There is one such
// buffer, however deep catalogs nest.
constexpr std::size_t ListingBufferSize = 131072;

struct NameMapState {
  std::map<DirKey, std::unique_ptr<NameMap>> Maps;
  int BuildCount = 0;  // directories read into maps, for the tests
  // The records' kinds taken as unknown, as on a file system that does not fill them in; for the tests.
  bool KindsUnknown = false;
  // The identity of the current directory, once asked; asked again only after a change of directory.
  struct stat CurrentDirStatus = {};
  bool CurrentDirKnown = false;
  int CurrentDirReadFd = -1;  // a descriptor open for reading on it, which its holder keeps open
  int DirChanges = 0;
  ShortNames LastShortNames;  // the answer for the directory last asked
  // Scratch for one read of a directory's records: nothing is kept in it between calls.
  alignas(8) char ListingBuffer[ListingBufferSize] = {};

  bool operator==(const NameMapState&) const = default;
};

// More than the deepest nesting of catalogs (one per entry of a directory) plus the new-entry
// section's copy.
constexpr int MaxCopies = 4100;

// What the stops read, the handler of a signal among them: written before Named is set, and the name
// given only after that, so a stop at any moment knows every name a copy may bear.
struct CopySlot {
  volatile std::sig_atomic_t Live = 0;
  volatile std::sig_atomic_t Named = 0;  // Host is the copy's name in DirFd
  int DirFd = AT_FDCWD;  // the directory of copy and catalog: the current one, or a descriptor of our own
  int Fd = -1;           // the copy itself, held to the replace: an unnamed copy exists only through it
  char Host[CopyNameSize + 1] = {};

  bool operator==(const CopySlot&) const = default;
};

// One extended attribute of a catalog, as its handle showed it when the copy was made.
struct KeptAttribute {
  std::string Name;
  std::string Value;

  bool operator==(const KeptAttribute&) const = default;
};

// What only the replace needs.
struct CopyFacts {
  std::string CatalogHost;
  NameMap* Map = nullptr;
  int Index = -1;
  DosFileVersion Seen;  // the catalog as its open handle showed it when the reading began
  // Read when the copy is made: whatever changes them later changes the catalog's change time too,
  // which the replace compares.
  std::vector<KeptAttribute> Attributes;

  bool operator==(const CopyFacts&) const = default;
};

// A change of a file's change time that a replace of this run made itself: the old file of a
// catalog that has a second name in the directory loses a name, which moves that time.
struct OwnChange {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t BeforeSec = 0, BeforeNsec = 0;
  std::int64_t AfterSec = 0, AfterNsec = 0;

  bool operator==(const OwnChange&) const = default;
};

struct CopyState {
  CopySlot Slots[MaxCopies];
  // One for each slot used (SlotsInUse), added as the slots are first taken: a run uses a few, and a
  // worker of a walk makes the record afresh for every directory. Only taking a slot adds one, and
  // no one holds a reference to one across that.
  std::vector<CopyFacts> Facts;
  std::vector<OwnChange> OwnChanges;
  volatile std::sig_atomic_t SlotsInUse = 0;  // slots from here on were never used
  int FirstFree = 0;
  unsigned NameCounter = 0;
  unsigned long ProcessNumber = 0;  // asked of the host once a run, not once a copy
  bool NoUnnamedCopies = false;     // every copy named from the start; for the tests

  bool operator==(const CopyState&) const = default;
};

constexpr int CallKinds = static_cast<int>(DosCall::Count);
constexpr int AllocKinds = static_cast<int>(AllocKind::Count);

// A plan names the call by its absolute count, so that with no plan (0) the check against a count
// of at least 1 never matches.
struct CallPlan {
  int FailAt = 0;
  int HostErrno = 0;
  int Signal = 0;  // raised at the call: SIGKILL for a kill
  bool Persistent = false;  // every call from FailAt on fails, as a full disk keeps failing

  bool operator==(const CallPlan&) const = default;
};

struct FaultState {
  int CallCounts[CallKinds] = {};
  CallPlan CallPlans[CallKinds] = {};
  int AllocCounts[AllocKinds] = {};
  int AllocFailAt[AllocKinds] = {};
  bool AllocPersistent[AllocKinds] = {};
  bool UnsafeReplace = false;

  bool operator==(const FaultState&) const = default;
};

// Fixed room, so that neither noting a failure nor the stop that tells it needs the heap: memory
// that has run out must not keep a stop from being told.
constexpr std::size_t PathRoom = 4096;
constexpr std::size_t ReasonRoom = 256;
constexpr std::size_t LineRoom = 2 * PathRoom + ReasonRoom + 64;

// Bytes of a fixed size, filled up to their room and cut there.
template <std::size_t Room>
struct FixedText {
  char Bytes[Room] = {};
  std::size_t Len = 0;

  void Set(std::string_view text) {
    Len = text.size() < Room ? text.size() : Room;
    std::memcpy(Bytes, text.data(), Len);
  }
  void Add(std::string_view text) {
    const std::size_t n = text.size() < Room - Len ? text.size() : Room - Len;
    std::memcpy(Bytes + Len, text.data(), n);
    Len += n;
  }
  std::string_view View() const { return std::string_view(Bytes, Len); }

  bool operator==(const FixedText&) const = default;
};

struct NotedFailure {
  DosError Error = DosOk;
  bool HasCall = false;
  DosCall Call = DosCall::Open;
  FixedText<PathRoom> Path;
  FixedText<ReasonRoom> Reason;

  bool operator==(const NotedFailure&) const = default;
};

// Which host file a handle was opened on. A name in the current directory is kept as a name and
// joined to the directory only when a report needs it, unless the current directory has moved
// since. One short enough for Name is kept there: the copies' names are longer than a string holds
// without an allocation, and one is noted for every level of a deep update.
struct OpenedAs {
  bool Known = false;
  bool InCurrentDir = false;
  int DirChanges = 0;
  std::uint8_t NameSize = 0;  // the size of the name in Name, or 0 when Path holds it
  char Name[23] = {};
  std::string Path;  // the host name in the current directory, or the whole host path

  std::string Held() const { return NameSize != 0 ? std::string(Name, NameSize) : Path; }

  bool operator==(const OpenedAs&) const = default;
};

struct CauseState {
  NotedFailure Noted;
  // The service under way, for the failure noted during it.
  bool ServiceKnown = false;
  DosCall Service = DosCall::Open;
  // How the user reaches the work directory: the argument as typed, and the host path it led to.
  FixedText<PathRoom> ArgumentText;
  FixedText<PathRoom> WorkDirPath;
  int WorkDirChanges = -1;  // the count of directory changes when it was entered; -1 before
  bool CauseTold = false;   // a cause line has gone out: a stop tells one cause, not two
  // What the run works on, for a stop on memory that ran out: a host path, or words for a stage.
  FixedText<PathRoom> Stage;
  // The current directory's path for Stage, as asked when the count of directory changes was
  // StageDirChanges.
  char StageDir[PathRoom] = {};
  bool StageDirKnown = false;
  int StageDirChanges = -1;
  FixedText<64> MadeReason;  // the words of HostReason and DosReason that are made rather than found
  FixedText<LineRoom> Line;  // scratch for the line being written
  std::vector<OpenedAs> Opened;  // by descriptor

  bool operator==(const CauseState&) const = default;
};

struct HostState {
  long StatusQueries = 0;  // for the tests, which read it as differences
  // The status an open asked for, kept for the next question about its descriptor.
  int KeptFd = -1;
  struct stat KeptStatus = {};
  // The file being written, and how much was written to it since its disk was last set to work.
  int WritingFd = -1;
  std::uint32_t UnstartedBytes = 0;

  bool operator==(const HostState&) const = default;
};

struct DirState {
  OwnedFd LockedDir{-1};  // the lock of DosLockCurrentDir
  OwnedFd PreviewDir{-1};  // the directory a preview waited on, read through, holding no lock
  int LockWait = 60;  // seconds DosLockCurrentDir waits (DosSetLockWait, DefaultLockWait); -1: no end
  int HostDirRefusal = 0;  // why the last DosChangeToHostDir failed: the host's errno, 0 after success

  bool operator==(const DirState&) const = default;
};

struct ProcessState {
  std::vector<std::string_view> Words;
  // The arguments of main() as the option reader takes them, the program's own name first; the reader
  // reorders these pointers, never the arguments they point at.
  std::vector<char*> Arguments;
  // The tests' fixed day (PlanDate): year, month, day and weekday, as DosGetDate answers them.
  bool DateFixed = false;
  int FixedDate[4] = {};

  bool operator==(const ProcessState&) const = default;
};

struct ConsoleState {
  DosCharset Charset = DosCharset::Locale;
  // The command only reads: a reader of standard output that goes away ends it by SIGPIPE, silently.
  bool QuietOnClosedOutput = false;
  // Standard input was closed when the command began: what holds its number is no input of the user's.
  bool InputClosed = false;

  bool operator==(const ConsoleState&) const = default;
};

// Asked once for the whole process, so kept across ResetPlatform.
struct KeptState {
  // The root directory's identity: every new name map is compared with it.
  bool RootAsked = false;
  bool RootKnown = false;
  struct stat Root = {};
  // The C locale of the reasons in the stop's lines.
  bool CLocaleAsked = false;
  locale_t CLocale = static_cast<locale_t>(0);
  // A reader that has gone away is a failed write, not a signal: SIGPIPE is ignored from the first line on.
  bool BrokenPipeIgnored = false;
  // The messages' language, read once (DosSetUpMessages): whether a catalog gives kovra's words.
  bool MessagesAsked = false;
  bool Translating = false;
  // The host's end for an exception that nothing catches, called for all but a lack of memory.
  std::terminate_handler HostTerminate = nullptr;

  bool operator==(const KeptState&) const = default;
};

// The edit session's text file, in a directory of its own under $TMPDIR, which every stop removes
// unless it holds the user's text. Fixed room and plain descriptors, so that a signal handler can
// remove them.
constexpr std::size_t EditPathRoom = 4096;
constexpr std::size_t EditNameRoom = 256;
struct EditState {
  char Path[EditPathRoom] = {};     // the file's path, as the editor gets it
  char DirName[EditNameRoom] = {};  // the directory's name in $TMPDIR
  char Name[EditNameRoom] = {};     // the file's name in the directory
  int ParentFd = -1;                // $TMPDIR, and the directory, as they were when it was made
  int DirFd = -1;
  dev_t DirDevice = 0;
  ino_t DirInode = 0;
  volatile std::sig_atomic_t Ours = 0;  // the directory exists, made by this run
  volatile std::sig_atomic_t Kept = 0;  // and holds the user's text: no stop removes it

  bool operator==(const EditState&) const = default;
};

// The workers (platform/worker_processes.h): processes that each do one piece of work after another,
// with the pipes to and from each and the files its standard output and error go to, which are the
// command's: read once a piece is done or the worker gone. And the signal that came while they ran.
// Changed only with the stops by signal blocked, as the handler that passes a signal on reads it.
struct WorkerSlot {
  int Pid = 0;         // the worker of this slot, or 0 where none runs in it
  int JobsFd = -1;     // the command writes each job here
  int EndsFd = -1;     // and reads how each ended here
  int OutputFd = -1;   // the worker's standard output
  int ErrorsFd = -1;   // and standard error
  bool Busy = false;
  long Job = 0;        // the job it works on

  bool operator==(const WorkerSlot&) const = default;
};
struct WorkerState {
  std::vector<WorkerSlot> Slots;
  bool Forwarding = false;
  // The actions the three stops had before they were passed on, which each worker gets back.
  struct sigaction Before[3] = {};
  volatile sig_atomic_t StopSignal = 0;
  // What every worker does (DosSetWorkerBody).
  int (*Body)(void* data, std::string_view argument, std::string* result) = nullptr;
  void* BodyData = nullptr;

  bool operator==(const WorkerState&) const = default;
};

struct PlatformState {
  NameMapState Names;
  CopyState Copies;
  FaultState Faults;
  CauseState Cause;
  HostState Host;
  DirState Dirs;
  ProcessState Process;
  ConsoleState Console;
  EditState Edit;
  WorkerState Workers;
  KeptState Kept;

  bool operator==(const PlatformState&) const = default;
};

// The platform's state, the only object of the layer that holds mutable data. Never torn down at the
// process's exit: the name maps of a run take longer to free than the rest of the run's end, and a
// stop by signal may read the copies' slots at any moment.
extern PlatformState& Platform;

}  // namespace kovra
