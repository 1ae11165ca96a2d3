/*
 * Counts calls and allocations by kind in Platform.Faults and compares each count with a planned
 * position. The planning functions turn a number relative to now into an absolute count, which
 * InjectedErrno and AllocationRefused check after adding the current call. ClearFaultPlan resets
 * counts and plans together, since a position has meaning only against the count it was made from.
 */
#include "platform/fault_plan.h"

#include <csignal>

#include "platform/platform_state.h"
#include "platform/stop_cause.h"

// The plan lets the tests reach every error path of the program. The real program never sets one;
// with none set, every check costs one comparison.

namespace kovra {

namespace {

int Index(DosCall call) { return static_cast<int>(call); }
int Index(AllocKind kind) { return static_cast<int>(kind); }

}  // namespace

void PlanFault(DosCall call, int nth, int host_errno) {
  // With 3 calls already counted and nth 2, FailAt becomes 5, so the second call from now matches.
  Platform.Faults.CallPlans[Index(call)] = {Platform.Faults.CallCounts[Index(call)] + nth, host_errno, 0};
}

void PlanPersistentFault(DosCall call, int nth, int host_errno) {
  Platform.Faults.CallPlans[Index(call)] = {Platform.Faults.CallCounts[Index(call)] + nth, host_errno, 0, true};
}

void PlanKill(DosCall call, int nth) { PlanSignal(call, nth, SIGKILL); }

void PlanSignal(DosCall call, int nth, int signal_number) {
  Platform.Faults.CallPlans[Index(call)] = {Platform.Faults.CallCounts[Index(call)] + nth, 0, signal_number};
}

void PlanAllocationFailure(AllocKind kind, int nth, bool persistent) {
  Platform.Faults.AllocFailAt[Index(kind)] = Platform.Faults.AllocCounts[Index(kind)] + nth;
  Platform.Faults.AllocPersistent[Index(kind)] = persistent;
}

void PlanUnsafeReplace() { Platform.Faults.UnsafeReplace = true; }

void ClearFaultPlan() {
  Platform.Faults.UnsafeReplace = false;
  for (int i = 0; i < CallKinds; ++i) {
    Platform.Faults.CallCounts[i] = 0;
    Platform.Faults.CallPlans[i] = {};
  }
  for (int i = 0; i < AllocKinds; ++i) {
    Platform.Faults.AllocCounts[i] = 0;
    Platform.Faults.AllocFailAt[i] = 0;
    Platform.Faults.AllocPersistent[i] = false;
  }
}

int FaultCallCount(DosCall call) { return Platform.Faults.CallCounts[Index(call)]; }

int InjectedErrno(DosCall call) {
  // Told before a signal can be raised below, so that the stop's cause already knows the service.
  NoteServiceStart(call);
  const int i = Index(call);
  const CallPlan& plan = Platform.Faults.CallPlans[i];
  ++Platform.Faults.CallCounts[i];
  if (plan.Persistent && plan.FailAt > 0 && Platform.Faults.CallCounts[i] >= plan.FailAt) return plan.HostErrno;
  // The count is at least 1 by now, so a FailAt of 0 matches no call.
  if (Platform.Faults.CallCounts[i] != plan.FailAt) return 0;
  if (Platform.Faults.CallPlans[i].Signal != 0) {
    // SIGKILL does not return from here; after a handled signal, or a stop that is continued, the
    // call goes on normally.
    std::raise(Platform.Faults.CallPlans[i].Signal);
    return 0;
  }
  return Platform.Faults.CallPlans[i].HostErrno;
}

bool UnsafeReplacePlanned() { return Platform.Faults.UnsafeReplace; }

bool AllocationRefused(AllocKind kind) {
  const int i = Index(kind);
  ++Platform.Faults.AllocCounts[i];
  if (Platform.Faults.AllocPersistent[i])
    return Platform.Faults.AllocFailAt[i] > 0 && Platform.Faults.AllocCounts[i] >= Platform.Faults.AllocFailAt[i];
  return Platform.Faults.AllocCounts[i] == Platform.Faults.AllocFailAt[i];
}

}  // namespace kovra
