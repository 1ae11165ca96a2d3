// DOS file services over the host file system, on DOS names and paths, each returning DosOk or a DOS
// error number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_attributes.h"
#include "platform/dos_error_codes.h"

namespace kovra {

using DosHandle = int;
constexpr DosHandle NoHandle = -1;

enum class DosOpenMode : std::uint8_t { Read, ReadWrite };

// Opens an existing file. A read-only file (0x01) or a symbolic link cannot be opened for writing:
// error 5, and for a link a line on standard error. Names that
// resolve to a directory or to anything that is not listed (FIFO, device, dangling link) give 5 or 2.
DosError DosOpen(std::string_view name, DosOpenMode mode, DosHandle* handle);

// The answer DosOpen(name, ReadWrite) and the close after it would give, the failure noted as
// theirs, asked without opening the file for writing: a check-only service, which no program that
// watches the file sees as a write.
DosError DosAskOpenForWriting(std::string_view name);

// Creates the file empty, or empties the file that already answers to the name, and opens it for
// reading and writing. A new file gets the name as spelt; an existing one keeps its host name.
// Only CreateText calls this: the program creates catalogs only through DosCreateNew and their
// copies.
DosError DosCreate(std::string_view name, DosHandle* handle);

// Creates the file only when nothing answers to the name yet (else DosFileExists), never touching an
// existing file; opens it for reading and writing. With handle null, as a preview asks, it makes
// nothing and refuses only what the creation would refuse.
DosError DosCreateNew(std::string_view name, DosHandle* handle);

// Reads up to count bytes; *got is 0 at the end of the file.
DosError DosRead(DosHandle handle, void* bytes, std::uint32_t count, std::uint32_t* got);

// Writes count bytes; a write the disk does not take whole is a write fault (101).
DosError DosWrite(DosHandle handle, const void* bytes, std::uint32_t count);

// The host path of the file that name (relative to the current directory) leads to, for a line that
// tells the user about it; where it leads nowhere, the name joined to the current directory.
std::string DosReportPath(std::string_view name);

// Moves the file position to offset from the start; *position receives it. The update reads the
// lines in front of a catalog's first change again through the handle it holds.
DosError DosSeek(DosHandle handle, std::uint64_t offset, std::uint64_t* position);

// Forces what was written to the disk (so that a power cut cannot leave it half there).
DosError DosFlush(DosHandle handle);

// Closes the handle.
DosError DosClose(DosHandle handle);

// Deletes a file. A read-only file gives 5, also when the program runs as root. The program itself
// deletes only its temporary copies (DosDropCopy); this stays with the name map's forgetting of an
// entry (RemoveNameEntry), which only it drives, and the two go together.
DosError DosDelete(std::string_view name);

// What answers to a name in the current directory, for the choice of a catalog: nothing, a regular
// file (a link to one included), or something that can never be a catalog (a directory, FIFO,
// socket or device, or a link to one of them or to nothing). Then HostPath is the host path of
// what answers, for a report, and Reason, for Other, says what it is.
enum class DosNameKind : std::uint8_t { None, File, Other };
struct DosNameFound {
  DosNameKind Kind = DosNameKind::None;
  std::string HostPath;
  std::string Reason;
};
DosNameFound DosFindName(std::string_view name);

// The DOS attribute byte of a path: 0x10 directory, 0x20 file, plus 0x01 when the owner may not
// write and 0x02 for a host name beginning with a dot. A caller that needs only some of the bits
// says which (wanted): the read-only bit costs a status query that the directory's listing spares
// the others, and is left clear unless wanted holds it.
DosError DosGetAttributes(std::string_view path, std::uint8_t* attr, std::uint8_t wanted = 0xFF);

// The identity of the directory a DOS path leads to (its file system and its number there), as
// DosWalkIdentity gives one for a host path; false where the path leads to no directory.
bool DosDirIdentity(std::string_view path, std::uint64_t* device, std::uint64_t* inode);

}  // namespace kovra
