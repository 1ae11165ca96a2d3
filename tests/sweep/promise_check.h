// The promise a run keeps whatever fails, checked byte for byte on what it left: every catalog file
// holds its old bytes or the bytes a clean run gives it, and only in the order in which a clean run
// finishes them; no other file of the user's is changed or removed; a stop says so with one
// "Runtime error N" line and exit status N. Each check returns what it found wrong, in words; an
// empty list means the promise held.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "support/run_binary.h"

namespace kovra::test {

using Tree = std::map<std::string, std::string>;

// What a clean run does to the fixture.
struct SweepReference {
  Tree Before;              // the fixture
  Tree Clean;               // the fixture after a clean run
  std::string TopUpdated;   // the top catalog after its own update, before the new-entry section
  std::string CleanStdout;  // what the clean run wrote
  int Counts[static_cast<int>(DosCall::Count)] = {};  // service calls of the clean run, per kind
};

// One point of the sweep: the nth call of a kind fails with host_errno, or the process dies there.
struct SweepPoint {
  DosCall Call = DosCall::Open;
  int Nth = 0;
  int HostErrno = 0;
  bool Kill = false;
  bool Persistent = false;  // the fault goes on: every call of the kind from the nth on fails
};

// "Rename", "GetAttr" and so on.
std::string CallName(DosCall call);

// "Rename #3 (errno 5)" and the like, for the findings.
std::string Describe(const SweepPoint& point);

// True for a temporary copy's host name, in the top of the work directory.
bool IsTempName(const std::string& path);

// The catalogs after a stop or a kill: each holds old or new bytes (the top catalog also the stage
// between its update and its section), none is gone, and the new ones are those a clean run finishes
// first.
std::vector<std::string> CheckCatalogStages(const SweepReference& ref, const Tree& after);

// Every file of the fixture that is no catalog is there with its bytes; nothing new appeared apart
// from temporary copies (where allowed) and, where allowed, a ZEL.DIR.
std::vector<std::string> CheckUserFiles(const SweepReference& ref, const Tree& after, bool temps_allowed,
                                        bool zel_allowed);

// What a stop wrote and its exit status: a prefix of the clean run's lines, then exactly one
// "Runtime error N" line for the DOS error of the injected errno, and status N.
std::vector<std::string> CheckStopReport(const SweepReference& ref, const SweepPoint& point,
                                         const ChildResult& result);

// What a stop wrote to standard error: one line "kovra: FILE: operation: reason", FILE work as the
// run was given it and a path in it (or work itself, never a copy's name), operation the service
// the fault was injected into and reason the system's words for the injected errno.
std::vector<std::string> CheckStopCause(const std::string& work, const SweepPoint& point, const ChildResult& result);

// True when the run went to its normal end (or its argument stop) instead of stopping on the fault.
bool EndedNormally(const ChildResult& result);

// A fault the run takes for an ordinary answer (a probe that fails means "absent", a failed search
// ends the listing, a failed open at the choice of the top catalog means "not there", a failed change
// into the directory is a bad argument): a normal report, no copy left, no user file touched, and
// every catalog whole, line for line as long as the clean run makes it, plus at most a section.
std::vector<std::string> CheckNormalOutcome(const SweepReference& ref, const SweepPoint& point,
                                            const ChildResult& result, const Tree& after);

// A normal run on what a stopped or killed run left must end the job: exactly the clean run's tree,
// the copies a kill left behind removed and never listed.
std::vector<std::string> CheckSecondRun(const SweepReference& ref, const Tree& left, const ChildResult& result,
                                        const Tree& after);

}  // namespace kovra::test
