// The status queries of the platform, counted, and the other host calls its services share. Only
// platform/ includes this.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/host_fd.h"

namespace kovra {

// The status of path relative to dir_fd (fstatat, and statx for the fields that only it gives), and
// of an open descriptor (fstat). Every status query of the platform goes through these, which count
// it (StatusQueryCount).
int StatusAt(int dir_fd, const char* path, struct stat* st, int flags = 0);
int StatusXAt(int dir_fd, const char* path, int flags, unsigned int mask, struct statx* st);
int StatusOf(int fd, struct stat* st);

// The status that opening a file asked for, kept for the one who asks next about the same
// descriptor (the version a reading begins with), so that it is not asked twice in a row.
// TakeOpenStatus gives it once and forgets it; false when none is kept for fd. ForgetOpenStatus
// drops it when fd is closed, so that a later open under the same number never inherits it.
void KeepOpenStatus(int fd, const struct stat& st);
bool TakeOpenStatus(int fd, struct stat* st);
void ForgetOpenStatus(int fd);

// Why the running user may not write the file that st describes, host_name in the directory behind
// dir_fd: 0 where they may; ReadOnlyMode where the file's own mode denies its owner the write (so
// root too); else the errno with which an access check with the effective ids, as an editor makes
// for its read-only warning, refuses it (another user's file: EACCES).
inline constexpr int ReadOnlyMode = -1;
int WriteDenial(int dir_fd, const char* host_name, const struct stat& st);

// True where WriteDenial gives a reason.
inline bool MayNotWrite(int dir_fd, const char* host_name, const struct stat& st) {
  return WriteDenial(dir_fd, host_name, st) != 0;
}

// What the host would answer a creation of a new name in the directory behind dir_fd, asked without
// making one (an access check with the effective ids, which a read-only mount and an immutable
// directory refuse to root too): 0, or the errno.
int NewNameRefusal(int dir_fd);

// True where the entry host_name of the directory behind dir_fd is provably a copy that a run of
// this user made: a name of the copies' pattern, its check included, on a regular file (no link)
// of one name whose owner is the running user. Asks its status only where the name passes.
bool IsOwnCopyAt(int dir_fd, const char* host_name);

// True where the file host_name in the directory behind dir_fd is append-only or immutable, so that
// the host refuses to open it for writing in place (append-only) and to rename another file over it.
// Asked without opening it for writing: its status where that tells the flags, else the flags
// through a descriptor opened for reading. False where neither can be asked.
bool FileIsFixed(int dir_fd, const char* host_name);

// The errno that opening host_name in the directory behind dir_fd for reading and writing would
// meet, asked without opening it for writing (an access check with the effective ids, the file's
// flags, its kind: st is its status); 0 where the open would succeed.
int WriteOpenRefusal(int dir_fd, const char* host_name, const struct stat& st);

// Writes all bytes to the descriptor, waiting while a non-blocking one is full; false when the host
// refuses them or takes none.
bool WriteAll(int fd, std::string_view bytes);

// Reads the descriptor to its end into *bytes; false, errno telling why, when the host refuses.
bool ReadAll(int fd, std::string* bytes);

}  // namespace kovra
