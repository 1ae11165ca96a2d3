#include "sweep/sweep_rig.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/dos_process.h"
#include "platform/fault_plan.h"
#include "platform/temp_copies.h"
#include "run/run_fixture.h"
#include "sweep/sweep_fixture.h"

namespace kovra::test {

namespace {

constexpr int CallKinds = static_cast<int>(DosCall::Count);

// Where the child of the counting run leaves its call counts: outside the directory it works on.
std::string CountsPath;

void WriteCountsAtExit() {
  std::FILE* out = std::fopen(CountsPath.c_str(), "w");
  if (out == nullptr) return;
  for (int i = 0; i < CallKinds; ++i) std::fprintf(out, "%d\n", FaultCallCount(static_cast<DosCall>(i)));
  std::fclose(out);
}

// Every run of a sweep dates its section alike, so that one on the far side of midnight still
// compares with the reference: Friday, 5 May 1995.
constexpr DosDate SweepDate{1995, 5, 5, 5};

// The top catalog's bytes in front of the section header of the clean run: its own update's result,
// which always ends in CR LF since the rewrite writes whole lines.
std::string WithoutSection(const std::string& top) {
  const std::string header = "\r\n" + std::string(43, '\xC4') + " ";
  std::size_t at = top.find(header);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the clean run appended no section";
    return top;
  }
  return top.substr(0, at + 2);
}

}  // namespace

SweepRig::SweepRig(bool unsafe_replace, bool named_copies)
    : Source(Area / "fixture"), Work(Area / "work"), UnsafeReplace(unsafe_replace), NamedCopies(named_copies) {
  WriteSweepFixture(Source);
  Reference.Before = SnapshotTree(Source);

  CountsPath = Area / "counts";
  ChildResult clean = RunOnFreshCopy(*this, [] { std::atexit(WriteCountsAtExit); });
  Reference.Clean = SnapshotTree(Work);
  Reference.CleanStdout = clean.Stdout;
  Reference.TopUpdated = WithoutSection(Reference.Clean[SweepTop]);
  std::ifstream counts(CountsPath);
  for (int i = 0; i < CallKinds; ++i) counts >> Reference.Counts[i];
  EXPECT_TRUE(counts.good()) << "the counting run left no counts";
  EXPECT_EQ(1, clean.Status) << clean.Stdout;
  EXPECT_EQ("", clean.Stderr);
}

ChildResult RunOnFreshCopy(const SweepRig& rig, const std::function<void()>& plan) {
  RemoveTree(rig.Work);
  CopyTree(rig.Source, rig.Work);
  const bool unsafe = rig.UnsafeReplace;
  const bool named = rig.NamedCopies;
  return RunInProcess(rig.Work, [&] {
    PlanDate(SweepDate);
    if (unsafe) PlanUnsafeReplace();
    if (named) PretendNoUnnamedCopies(true);
    plan();
  });
}

ChildResult RunAgain(const SweepRig& rig) {
  const bool unsafe = rig.UnsafeReplace;
  const bool named = rig.NamedCopies;
  return RunInProcess(rig.Work, [&] {
    PlanDate(SweepDate);
    if (unsafe) PlanUnsafeReplace();
    if (named) PretendNoUnnamedCopies(true);
  });
}

int SweepErrno(DosCall call, int nth) {
  static const std::vector<int> choices[CallKinds] = {
      {EACCES, EMFILE, EIO},          // Open
      {ENOSPC, EACCES, EMFILE, EIO},  // Create
      {EIO},                          // Read
      {ENOSPC, EIO},                  // Write
      {EIO, ENOSPC},                  // Flush
      {EIO, ENOSPC},                  // Close: a network disk reports a full disk at the close
      {EACCES, EIO},                  // Delete
      {EACCES, ENOSPC, EIO},          // Rename
      {EACCES, EIO, EMFILE},          // GetAttr
      {EIO, EMFILE},                  // Search
      {EIO},                          // Seek
      {EACCES, EIO},                  // ChangeDir
  };
  const std::vector<int>& kind = choices[static_cast<int>(call)];
  return kind[static_cast<std::size_t>(nth - 1) % kind.size()];
}

std::vector<DosCall> AllCallKinds() {
  std::vector<DosCall> kinds;
  for (int i = 0; i < CallKinds; ++i) kinds.push_back(static_cast<DosCall>(i));
  return kinds;
}

namespace {

// The calls whose failure the run may take for an answer: probes (absent), the open at the choice of
// the top catalog (not there, where nothing answers to its name) and the change into the directory
// (a bad argument). The sweep counts the last two: the change must be taken for an answer once, the
// open of the fixture's DELKAR.DIR never. A failing directory search stops the run.
bool MayBeOrdinaryAnswer(DosCall call) {
  return call == DosCall::GetAttr || call == DosCall::Open || call == DosCall::ChangeDir;
}

bool LeftCopies(const SweepReference& ref, const Tree& after) {
  for (const auto& [path, bytes] : after) {
    if (!ref.Before.count(path) && IsTempName(path)) return true;
  }
  return false;
}

void Add(std::vector<std::string>& all, const SweepPoint& point, const std::vector<std::string>& found) {
  for (const std::string& finding : found) all.push_back(Describe(point) + ": " + finding);
}

// One point: the run with its fault or kill, the promise on what it left, and where it stopped, the
// run after it.
void TryPoint(const SweepRig& rig, const SweepPoint& point, SweepTally* tally, std::vector<std::string>& all) {
  const SweepReference& ref = rig.Reference;
  ChildResult result = RunOnFreshCopy(rig, [&] {
    if (point.Kill) {
      PlanKill(point.Call, point.Nth);
    } else if (point.Persistent) {
      PlanPersistentFault(point.Call, point.Nth, point.HostErrno);
    } else {
      PlanFault(point.Call, point.Nth, point.HostErrno);
    }
  });
  Tree left = SnapshotTree(rig.Work);
  const int kind = static_cast<int>(point.Call);

  if (point.Kill) {
    ++tally->Kills[kind];
    if (result.Status != 128 + 9) Add(all, point, {"the run was not killed: status " + std::to_string(result.Status)});
  } else {
    ++tally->Faults[kind];
    if (EndedNormally(result)) {
      ++tally->NormalOutcomes[kind];
      if (!MayBeOrdinaryAnswer(point.Call)) Add(all, point, {"the failure went unreported"});
      // Statuses 2 and 3 are stops that say why on stderr; 0 and 1 have nothing to tell there.
      if (result.Status <= 1 && !result.Stderr.empty()) {
        Add(all, point, {"a normal end wrote \"" + result.Stderr + "\" to stderr"});
      }
      if (result.Status >= 2 && !result.Stderr.starts_with("kovra: ")) {
        Add(all, point, {"a stop with status " + std::to_string(result.Status) + " gave no reason on stderr"});
      }
      Add(all, point, CheckNormalOutcome(ref, point, result, left));
      return;
    }
    Add(all, point, CheckStopReport(ref, point, result));
    Add(all, point, CheckStopCause(rig.Work, point, result));
  }
  Add(all, point, CheckCatalogStages(ref, left));
  // A stop removes the copies it made; only a kill, which no program sees, leaves them.
  Add(all, point, CheckUserFiles(ref, left, point.Kill, false));
  if (LeftCopies(ref, left)) ++tally->LeftoverCopies;

  ChildResult second = RunAgain(rig);
  ++tally->SecondRuns;
  Add(all, point, CheckSecondRun(ref, left, second, SnapshotTree(rig.Work)));
}

}  // namespace

std::vector<std::string> SweepPoints(const SweepRig& rig, const std::vector<DosCall>& kinds, bool faults, bool kills,
                                     SweepTally* tally, bool persistent) {
  std::vector<std::string> all;
  for (DosCall call : kinds) {
    const int count = rig.Reference.Counts[static_cast<int>(call)];
    for (int nth = 1; nth <= count; ++nth) {
      if (faults) TryPoint(rig, {call, nth, SweepErrno(call, nth), false, persistent}, tally, all);
      if (kills) TryPoint(rig, {call, nth, 0, true}, tally, all);
    }
  }
  return all;
}

}  // namespace kovra::test
