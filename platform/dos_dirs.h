// Current drive and directory, and the directory search, with DOS meaning over the host file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_attributes.h"
#include "platform/dos_error_codes.h"

namespace kovra {

// Makes a drive current: only C (either case) exists; any other letter gives DosInvalidDrive.
DosError DosSelectDrive(char letter);

// Changes the current directory to a DOS path (relative, "\..." or "C:\..."); 3 when it is not there
// or not a directory.
DosError DosChangeDir(std::string_view path);

// Changes the current directory to a host path taken as it is, whole: relative or absolute, of any
// length, its names the host's own. DosPathNotFound when it leads to no directory.
DosError DosChangeToHostDir(std::string_view host_path);

// Why the last DosChangeToHostDir failed, in the system's words ("No such file or directory", "Not a
// directory", "Permission denied"), for the line that tells a person why the run stops.
std::string DosWhyNotEntered();

// A directory held open, so that a run can go back to exactly it without naming it or reading any
// directory on the way.
using DosDirHandle = int;
constexpr DosDirHandle NoDirHandle = -1;

// Holds the current directory.
DosError DosHoldCurrentDir(DosDirHandle* dir);

// Makes the held directory current again.
DosError DosReturnToDir(DosDirHandle dir);

// Lets a held directory go; NoDirHandle is let go of without effect.
void DosReleaseDir(DosDirHandle dir);

// One entry of a directory listing.
struct DosFoundEntry {
  char Name[13] = {};     // upper-case 8.3 DOS name, NUL-terminated
  std::uint8_t NameLen = 0;
  std::uint8_t Attr = 0;  // the DOS attribute byte
};

// The position of a directory search; opaque to callers.
struct DosSearch {
  const void* Map = nullptr;
  int Next = 0;
  std::uint8_t Mask = 0;
};

// Starts listing the current directory: "." and ".." first (not at the root), then the host's own
// order. Only the pattern "*.*" is supported. Entries whose hidden (0x02), system (0x04) or
// directory (0x10) bit is not in mask are passed over. The read-only bit (0x01) is reported only
// by a search whose mask holds it: finding it out costs a status query per entry, which a search
// that needs only the names and kinds is spared. DosNoMoreFiles when nothing is left.
DosError DosFindFirst(std::string_view pattern, std::uint8_t mask, DosSearch* search, DosFoundEntry* found);

// The next entry of the listing, or DosNoMoreFiles.
DosError DosFindNext(DosSearch* search, DosFoundEntry* found);

// The host name behind an entry of the current directory's listing whose DOS name was generated
// for it (it is not the host name up to letter case): false for every other DOS name, which says
// all there is to say about its file.
bool DosGeneratedNameOf(std::string_view dos_name, std::string* host_name);

// What a lock of the directory is for: a run that may write, which holds it to the end and keeps
// every other run out, or a preview, which only waits until no run holds it and then holds none, so
// that a preview never holds a run back.
enum class LockUse { Writing, Preview };

// How long DosLockCurrentDir waits for a lock that another process holds: the seconds given, none
// at 0, without end for LockWaitForever. DefaultLockWait until set.
inline constexpr int LockWaitForever = -1;
inline constexpr int DefaultLockWait = 60;
void DosSetLockWait(int seconds);

// Takes an advisory lock on the current directory for the rest of the process (use Writing), so
// that two runs on one directory never interleave, or waits until no run holds one (Preview).
// Leaves no file behind; once a writing run holds the lock, removes the temporary copies that
// killed runs left there. Every name map read before the lock was taken is forgotten: another run
// may have changed the directory while this one waited. A wait of more than a second writes one
// line on standard error, "kovra: NAME: waiting ... for another run to finish", with how long and
// who holds the lock (LockHolders), NAME being shown_as (empty: the directory's host path). Where
// the wait of DosSetLockWait runs out, writes the line that says so and who held the lock, and
// returns DosLockViolation, nothing written.
DosError DosLockCurrentDir(std::string_view shown_as = {}, LockUse use = LockUse::Writing);

}  // namespace kovra
