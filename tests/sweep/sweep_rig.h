// Running the whole command on a fresh copy of the sweep fixture, once per point, each run in a
// child of the test with its fault plan set; and the sweep over every point that a clean run reaches.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sweep/promise_check.h"
#include "support/scratch.h"

namespace kovra::test {

// The fixture and the copy each run works on. With unsafe_replace, every run replaces catalogs in the
// wrong order (delete, then rename); that is the negative control. With named_copies, every copy has
// its name from the start, as on a file system that cannot make unnamed files.
struct SweepRig {
  explicit SweepRig(bool unsafe_replace, bool named_copies = false);

  ScratchDir Area;
  std::string Source;  // the fixture, never run on
  std::string Work;    // the copy a run works on; the same path every time, so stdout compares
  bool UnsafeReplace = false;
  bool NamedCopies = false;
  SweepReference Reference;  // filled by the constructor from one clean run
};

// Copies the fixture afresh into rig.Work and runs the command there with plan set in the child
// (after the rig's switches).
ChildResult RunOnFreshCopy(const SweepRig& rig, const std::function<void()>& plan);

// Runs the command once more on what rig.Work holds now, with no plan but the rig's switches.
ChildResult RunAgain(const SweepRig& rig);

// The errno a fault at the nth call of a kind fails with: the realistic ones for the kind, in turn.
int SweepErrno(DosCall call, int nth);

// Tally of a sweep, per kind of call.
struct SweepTally {
  int Faults[static_cast<int>(DosCall::Count)] = {};
  int Kills[static_cast<int>(DosCall::Count)] = {};
  int NormalOutcomes[static_cast<int>(DosCall::Count)] = {};
  int SecondRuns = 0;
  int LeftoverCopies = 0;  // points after which a temporary copy remained
};

// Tries every point of the given kinds, faults and kills as asked: for each, the promise checked on
// what the run left and, after a stop or a kill, a second normal run that must end the job. Returns
// every finding, each prefixed with its point.
// With persistent, each fault goes on from its point: every later call of the kind fails too, as a
// disk that stays full or gone.
std::vector<std::string> SweepPoints(const SweepRig& rig, const std::vector<DosCall>& kinds, bool faults, bool kills,
                                     SweepTally* tally, bool persistent = false);

// Every kind of call.
std::vector<DosCall> AllCallKinds();

}  // namespace kovra::test
