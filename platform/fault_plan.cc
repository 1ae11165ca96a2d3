#include "platform/fault_plan.h"

#include <csignal>

#include "platform/stop_cause.h"

namespace kovra {

namespace {

constexpr int CallKinds = static_cast<int>(DosCall::Count);
constexpr int AllocKinds = static_cast<int>(AllocKind::Count);

// A plan names the call by its absolute count, so that with no plan (0) the check against a count
// of at least 1 never matches.
struct CallPlan {
  int FailAt = 0;
  int HostErrno = 0;
  int Signal = 0;  // raised at the call: SIGKILL for a kill
  bool Persistent = false;  // every call from FailAt on fails, as a full disk keeps failing
};

int CallCounts[CallKinds] = {};
CallPlan CallPlans[CallKinds] = {};
int AllocCounts[AllocKinds] = {};
int AllocFailAt[AllocKinds] = {};
bool AllocPersistent[AllocKinds] = {};
bool UnsafeReplace = false;

int Index(DosCall call) { return static_cast<int>(call); }
int Index(AllocKind kind) { return static_cast<int>(kind); }

}  // namespace

void PlanFault(DosCall call, int nth, int host_errno) {
  CallPlans[Index(call)] = {CallCounts[Index(call)] + nth, host_errno, 0};
}

void PlanPersistentFault(DosCall call, int nth, int host_errno) {
  CallPlans[Index(call)] = {CallCounts[Index(call)] + nth, host_errno, 0, true};
}

void PlanKill(DosCall call, int nth) { PlanSignal(call, nth, SIGKILL); }

void PlanSignal(DosCall call, int nth, int signal_number) {
  CallPlans[Index(call)] = {CallCounts[Index(call)] + nth, 0, signal_number};
}

void PlanAllocationFailure(AllocKind kind, int nth, bool persistent) {
  AllocFailAt[Index(kind)] = AllocCounts[Index(kind)] + nth;
  AllocPersistent[Index(kind)] = persistent;
}

void PlanUnsafeReplace() { UnsafeReplace = true; }

void ClearFaultPlan() {
  UnsafeReplace = false;
  for (int i = 0; i < CallKinds; ++i) {
    CallCounts[i] = 0;
    CallPlans[i] = {};
  }
  for (int i = 0; i < AllocKinds; ++i) {
    AllocCounts[i] = 0;
    AllocFailAt[i] = 0;
    AllocPersistent[i] = false;
  }
}

int FaultCallCount(DosCall call) { return CallCounts[Index(call)]; }

int InjectedErrno(DosCall call) {
  NoteServiceStart(call);
  const int i = Index(call);
  const CallPlan& plan = CallPlans[i];
  ++CallCounts[i];
  if (plan.Persistent && plan.FailAt > 0 && CallCounts[i] >= plan.FailAt) return plan.HostErrno;
  if (CallCounts[i] != plan.FailAt) return 0;
  if (CallPlans[i].Signal != 0) {
    std::raise(CallPlans[i].Signal);
    return 0;
  }
  return CallPlans[i].HostErrno;
}

bool UnsafeReplacePlanned() { return UnsafeReplace; }

bool AllocationRefused(AllocKind kind) {
  const int i = Index(kind);
  ++AllocCounts[i];
  if (AllocPersistent[i]) return AllocFailAt[i] > 0 && AllocCounts[i] >= AllocFailAt[i];
  return AllocCounts[i] == AllocFailAt[i];
}

}  // namespace kovra
