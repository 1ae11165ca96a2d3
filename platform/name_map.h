// The name map of a host directory: every entry that the DOS view lists, with its host name, DOS
// name and attribute byte, through which every service that takes a name finds its host file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/name_records.h"

namespace kovra {

// Gives the name map of the directory behind dir_fd (AT_FDCWD: the current directory), reading the
// directory when it has none yet. Returns 0, or the host errno when it cannot be read.
int NameMapOf(int dir_fd, NameMap** map);

// Says that the current directory is another one now: the next NameMapOf(AT_FDCWD) asks which.
// Every change of directory calls it; ForgetNameMaps does too.
void ForgetCurrentDir();

// A descriptor open for reading on the current directory, which the caller keeps open, for as long
// as no change of directory follows (ForgetCurrentDir drops it); -1 when none is known. Flushing the
// directory then needs no descriptor of its own.
void NoteCurrentDirReadable(int fd);

// How many times the current directory has been said to be another one (ForgetCurrentDir).
int CurrentDirChanges();
int CurrentDirReadable();

// Gives the name map of the directory at dir_path (relative to base_fd, or absolute; "" for base_fd
// itself) whose status st gives, reading the directory when it has none yet. Returns 0 or the host
// errno. A directory that may not be read gets an empty map marked Unreadable.
int NameMapAt(int base_fd, const char* dir_path, const struct stat& st, NameMap** map);

// The name map of the directory whose status st gives, when one is held; nullptr when the
// directory has not been read yet.
NameMap* HeldNameMap(const struct stat& st);

// The index of the listed entry that answers to a component of a DOS path, or -1. The one rule of
// every service: the DOS name (compared without regard to ASCII case), else the host name
// (FindByHostName). The DOS name comes first so that a name the listing shows reaches the entry it
// shows it for, also where case twins differ only in the case of their host names.
int FindListed(const NameMap& map, std::string_view component);

// The index of the listed entry whose host name answers to name, or -1: the exact host name, else
// the host name that name spells when its bytes are read as code page 866 (the way catalog text
// writes a Cyrillic host name), else either of the two without regard to ASCII case, the byte-wise
// smallest host name where several match.
int FindByHostName(const NameMap& map, std::string_view name);

// The index of the entry that bears exactly host_name, or -1.
int FindHostName(const NameMap& map, std::string_view host_name);

// FindListed, and in a directory that may not be read (Unreadable) the spellings that could hold
// the name: upper case (the one that would hold the DOS name), as given, lower case, and the name
// its bytes spell as code page 866. dir_path is the directory's host path relative to base_fd (""
// for base_fd itself). What is found is added to the map; anything but a file or directory is
// absent.
int FindNamed(NameMap& map, int base_fd, std::string_view dir_path, std::string_view component);

// The host path of name inside the directory at dir_path ("" for the directory itself).
std::string JoinHostPath(std::string_view dir_path, std::string_view name);

// True when something the listing hides (FIFO, socket, device, dangling link) bears the host name
// that a new file of that name would get (SpeltHostName), in any case.
bool HiddenNameTaken(const NameMap& map, std::string_view component);

// The host name of what is not listed but answers to component, or "" where nothing does.
std::string HiddenHostName(const NameMap& map, std::string_view component);

// Records an entry that the program has just made under host_name; returns its index. It gets its
// own name in DOS form when that is valid and free, else a generated one.
int AddNameEntry(NameMap& map, std::string_view host_name, std::uint8_t attr);

// Forgets an entry that the program has just deleted or renamed away.
void RemoveNameEntry(NameMap& map, int index);

// True for the kinds of host entry that the DOS view lists: files and directories.
bool IsListedKind(const struct stat& st);

// The attribute byte of a host entry of a listed kind, from its name and status.
std::uint8_t AttrOf(std::string_view host_name, const struct stat& st);

// Makes the read-only bit of entry i of map known, asking the host for the status of the entry
// inside the directory at dir_path (relative to base_fd, "" for base_fd itself) when the listing
// did not. Returns 0 or the host errno; the entry keeps its other bits either way.
int KnowReadOnly(NameMap& map, int i, int base_fd, std::string_view dir_path);

// For the tests: makes listings take every record's kind as unknown, as on a file system that does
// not fill it in, so that each entry is asked for its status as such a file system needs.
void PretendKindsUnknown(bool pretend);

// The host names of at most ShortHostNameMax bytes, not starting with a dot, of the directory at
// dir_path (relative to base_fd; nullptr: base_fd is the directory itself, open for reading from its
// start) whose status st gives: every name that could upper-case to a
// plain DOS name, whatever kind of entry it is. One pass over the directory's records, no status
// query; the answer for the last directory asked is kept until ForgetNameMaps. A directory whose
// answer was let go for another's is not read a second time this way: *names is then nullptr, and
// the caller reads the directory into its map (NameMapAt), which is kept. Returns 0 or the host
// errno.
int ShortHostNames(int base_fd, const char* dir_path, const struct stat& st,
                   const std::vector<ShortHostName>** names);

// True when map is a name map still held (not forgotten since a search was started on it).
bool IsLiveNameMap(const void* map);

// The number of directories read into name maps since the platform's state was reset; for the tests.
int NameMapBuildCount();

// Forgets every directory's name map, so that the next service reads the host directory afresh,
// and which directory is current. The program itself never needs this (its own changes keep the
// maps current); tests that change directories, or the current directory, behind its back do.
void ForgetNameMaps();

}  // namespace kovra
