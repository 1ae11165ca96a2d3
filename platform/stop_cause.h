// What a stop tells on standard error: the line "kovra: FILE: operation: reason" naming the host file
// of the failing service as the user reaches it, the service that failed and why.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_error_codes.h"
#include "platform/dos_text.h"

namespace kovra {

// Why the platform refuses a file that the host would let it change (texts for DosText).
inline constexpr const char* ReadOnlyReason = DosTextMark("is read-only");
inline constexpr const char* NotPlainReason = DosTextMark("is not a regular file");
inline constexpr const char* LinkedCatalogReason = DosTextMark("is a symbolic link; a linked catalog is never rewritten");

// Tells which service of the platform is under way, so that a failure noted during it names that
// operation. Every service calls this as it starts (through the fault plan's count of its call).
void NoteServiceStart(DosCall call);

// The word for a service in the stop's line: "open", "read", "write", "sync", "rename", ...
std::string_view OperationName(DosCall call);

// Remembers that a service failed with error on the host file at host_path (empty: no file is
// concerned) for reason, in the service under way. Each failure replaces the one before. Paths and
// reasons longer than the fixed room kept for them are cut; the report is all they serve.
void NoteFailure(DosError error, std::string_view host_path, std::string_view reason);

// The same, the reason being the host's errno in the system's own words.
void NoteHostFailure(DosError error, std::string_view host_path, int host_errno);

// Notes the failure of a service on host_name in the directory behind dir_fd (AT_FDCWD: the current
// one; "": the directory itself) and returns its error: the host's errno met in a call of the given
// kind (FailOn), or a refusal of the platform's own for reason where the host would have let the
// call go on (RefuseOn).
DosError FailOn(int dir_fd, std::string_view host_name, int host_errno, DosCall call);
DosError RefuseOn(int dir_fd, std::string_view host_name, DosError error, std::string_view reason);

// Notes the refusal of a file the user may not write, host_name in the directory behind dir_fd, and
// returns error 5; denial is what WriteDenial gave (not 0). The reason is "is read-only" only where
// the file's own mode says so; otherwise it is the system's words for its refusal.
DosError RefuseUnwritable(int dir_fd, std::string_view host_name, int denial);

// Notes a failure before a name of the current directory was resolved, or in resolving it, under
// the name as the caller gave it, and returns error: for the host's errno, or without one (0) in
// the words of the DOS error.
DosError FailOnName(std::string_view name, DosError error, int host_errno);

// Notes the failure of a host call on host_path that no DOS service makes (the standard streams,
// the edit's own files), the line naming the call itself rather than a service before it, and
// returns its error.
DosError FailOnCall(std::string_view host_path, int host_errno, DosCall call);

// Forgets the failure noted last, and that a cause line went out.
void ForgetFailure();

// The system's words for a host errno, as the C locale gives them whatever the user's locale is
// (the report is read next to untranslated DOS error numbers, and searched for on the web). The
// words stay valid until the next call.
std::string_view HostReason(int host_errno);

// Words for a DOS error that comes with no host errno, in the system's style; valid as above.
std::string_view DosReason(DosError error);

// Tells the stop's lines how the user reaches the current directory: by the argument text, as
// typed. From here on a host path inside the current directory is reported as that text and the
// rest of the path; others stay whole. The run calls this once it has entered its directory.
void NoteWorkDirArgument(std::string_view argument);

// host_path as the stop's lines show it: as the user reaches it (NoteWorkDirArgument).
std::string ShownPath(std::string_view host_path);

// Writes "kovra: FILE: reason" (FILE as the user reaches it), or "kovra: reason" when host_path is
// empty, and a line end to standard error; in this line and every other that a stop or a notice
// writes, each control character shows as "?" (MaskControls). Whatever must tell a cause on its own (a
// stop of its own making, not a failing service) writes it with this; a stop that follows writes
// no second one. A service that fails notes its cause instead (NoteFailure), for the stop its
// caller makes.
void WriteCauseLine(std::string_view host_path, std::string_view reason);

// Writes "kovra: FILE: text" and a line end to standard error, in the form of the cause line, for
// what the user should know of a run that goes on (a warning, a notice); a stop that follows still
// tells its own cause.
void WriteNoticeLine(std::string_view host_path, std::string_view text);

// Tells what the run works on from now on, for the cause line of a stop on memory that ran out
// ("kovra: WHAT: out of memory"): a host path, shown as the user reaches it, or words for a stage
// that concerns no file ("command line"). Takes no memory from the heap.
void NoteStage(std::string_view what);

// The same for the host file a handle was opened on, as noted at its open, in the current directory.
void NoteStageOfHandle(int fd);

// Writes the cause line of a stop on error: the failure noted last where it was this error
// ("kovra: FILE: operation: reason"), else the error's own words, after the stage for error 8
// ("kovra: STAGE: out of memory"); nothing where a cause line has already been written.
void WriteStopCause(DosError error);

// The host path of host_name in the directory behind dir_fd (AT_FDCWD: the current one), absolute
// where the host can tell; host_name empty: the directory itself. Only for reports: it costs calls.
std::string HostPathIn(int dir_fd, std::string_view host_name);

// The host path of the file behind an open descriptor, or "" where the host cannot tell.
std::string HostPathOfHandle(int fd);

// Tells which host file a handle was just opened on (host_name in the directory behind dir_fd,
// AT_FDCWD for the current one), so that HostPathOfHandle needs no host call for it, a close that
// fails after the handle is gone included. NoteHandleClosed forgets it.
void NoteHandleOpened(int fd, int dir_fd, std::string_view host_name);
void NoteHandleClosed(int fd);

// True when NoteHandleOpened was told about fd and it has not been closed since.
bool HandleNoted(int fd);

}  // namespace kovra
