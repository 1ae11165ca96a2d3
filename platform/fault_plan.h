// The fault plan: a test-only switch that makes the Nth call of one kind of service fail with a given
// host errno, or kills the process there.
#pragma once

#include "platform/dos_error_codes.h"

namespace kovra {

// Makes the nth call (counting from 1, from now on) of the given kind fail as if the host had
// answered host_errno. One plan per kind; a new plan for a kind replaces the old one.
void PlanFault(DosCall call, int nth, int host_errno);

// Makes every call of the given kind from the nth on (counting from 1, from now on) fail as if the
// host had answered host_errno: a disk that stays full, a device that stays gone.
void PlanPersistentFault(DosCall call, int nth, int host_errno);

// Makes the process die by SIGKILL at the nth call of the given kind, before the call does anything.
void PlanKill(DosCall call, int nth);

// Makes the process raise the signal at the nth call of the given kind, before the call does
// anything: SIGSTOP holds it there for the test to act, SIGINT, SIGTERM and SIGHUP stop it as a
// user or the system would.
void PlanSignal(DosCall call, int nth, int signal_number);

// Makes the nth allocation of the given kind (counting from 1, from now on) come back empty; with
// persistent, that one and every one after it, as memory that stays exhausted.
void PlanAllocationFailure(AllocKind kind, int nth, bool persistent = false);

// Makes every replace of a file by its copy delete the file first and then rename the copy, in two
// steps, so that a stop between them leaves the content only under the copy's name. Only the negative
// control of the fault sweep sets this, to show that the sweep sees such a loss.
void PlanUnsafeReplace();

// Forgets every plan and zeroes every call count.
void ClearFaultPlan();

// The number of calls of the given kind made since the last ClearFaultPlan.
int FaultCallCount(DosCall call);

// Counts one call of the given kind, tells the stop's cause which service is under way, and returns
// the host errno it must fail with, or 0 to go on.
// Kills the process, or raises the signal, where the plan says so for this call. Only the platform services call this.
int InjectedErrno(DosCall call);

// True when PlanUnsafeReplace is in force. Only the replace service asks.
bool UnsafeReplacePlanned();

// Counts one allocation of the given kind and returns true when it must come back empty.
bool AllocationRefused(AllocKind kind);

}  // namespace kovra
