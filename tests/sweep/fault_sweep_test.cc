#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "run/run_fixture.h"
#include "sweep/promise_check.h"
#include "sweep/sweep_fixture.h"
#include "sweep/sweep_rig.h"

namespace kovra::test {
namespace {

// The findings of a sweep, at most the first few of them, for the failure message.
std::string FirstFindings(const std::vector<std::string>& findings) {
  std::string text;
  for (std::size_t i = 0; i < findings.size() && i < 25; ++i) text += findings[i] + "\n";
  if (findings.size() > 25) text += "... " + std::to_string(findings.size() - 25) + " more\n";
  return text;
}

void PrintTally(const std::string& title, const SweepTally& tally) {
  std::cout << title << "\n";
  int faults = 0;
  int kills = 0;
  for (DosCall call : AllCallKinds()) {
    const int k = static_cast<int>(call);
    faults += tally.Faults[k];
    kills += tally.Kills[k];
    std::cout << "  " << CallName(call) << ": " << tally.Faults[k] << " faults (" << tally.NormalOutcomes[k]
              << " taken as ordinary answers), " << tally.Kills[k] << " kills\n";
  }
  std::cout << "  total: " << faults << " faults, " << kills << " kills, " << tally.SecondRuns
            << " second runs, " << tally.LeftoverCopies << " points left a temporary copy\n";
}

// The reference itself: what the sweep compares with must be a run that did the whole job, the same
// on every copy of the fixture.
TEST(FaultSweep, CleanRunDoesTheWholeJobAlikeOnEveryCopy) {
  SweepRig rig(false);
  const SweepReference& ref = rig.Reference;
  for (std::string catalog : {"B.DIR", "A.DIR", "DELKAR.DIR", "NOTES.DIR"}) {
    EXPECT_NE(ref.Before.at(catalog), ref.Clean.at(catalog)) << catalog << " must change";
  }
  EXPECT_EQ(ref.Before.at("C.DIR"), ref.Clean.at("C.DIR"));
  EXPECT_NE(ref.TopUpdated, ref.Clean.at(SweepTop));
  EXPECT_NE(ref.TopUpdated, ref.Before.at(SweepTop));
  // The user's own a.tmp and NOTES.TMP are files like any other: listed as new.
  const std::string section = ref.Clean.at(SweepTop).substr(ref.TopUpdated.size());
  for (const std::string& line : {EntryLine(" >> ", "NEWDIR"), EntryLine("    ", "notes.dir"),
                                  EntryLine("    ", "a.tmp"), EntryLine("    ", "notes.tmp"),
                                  EntryLine("    ", "fresh.txt")}) {
    EXPECT_NE(section.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(CheckUserFiles(ref, ref.Clean, false, false).empty());
  EXPECT_EQ(Opening(rig.Work) + Lines({"Ссылок наверх - 3", "Пропавших файлов - 2", "Найденных файлов - 1",
                                       "Новых каталогов DOS - 1", "Новых каталогов ZEL - 1", "Новых файлов - 63"}),
            ref.CleanStdout);

  ChildResult again = RunOnFreshCopy(rig, [] {});
  EXPECT_EQ(ref.CleanStdout, again.Stdout);
  EXPECT_EQ(ref.Clean, SnapshotTree(rig.Work));
  for (DosCall call : {DosCall::Open, DosCall::Create, DosCall::Read, DosCall::Write, DosCall::Flush,
                       DosCall::Close, DosCall::Rename, DosCall::GetAttr, DosCall::Search}) {
    EXPECT_GT(ref.Counts[static_cast<int>(call)], 0) << CallName(call);
  }
  // C.DIR stays as it is, and a catalog that stays as it is gets no copy: nothing is made only to be
  // deleted.
  EXPECT_EQ(0, ref.Counts[static_cast<int>(DosCall::Delete)]);
  EXPECT_EQ(4 + 1, ref.Counts[static_cast<int>(DosCall::Create)]) << "a copy per changed catalog and the section's";
}

TEST(FaultSweep, EveryFailingCallKeepsThePromise) {
  SweepRig rig(false);
  SweepTally tally;
  std::vector<std::string> findings = SweepPoints(rig, AllCallKinds(), true, false, &tally);
  PrintTally("fault points", tally);
  EXPECT_TRUE(findings.empty()) << FirstFindings(findings);
  // Only these failures are ordinary answers; every other one must stop the run.
  // A DELKAR.DIR that is there but does not open stops the run: no ZEL.DIR is made in its place.
  EXPECT_EQ(0, tally.NormalOutcomes[static_cast<int>(DosCall::Open)]) << "the open of DELKAR.DIR at the choice";
  EXPECT_EQ(1, tally.NormalOutcomes[static_cast<int>(DosCall::ChangeDir)]) << "the change into the directory";
  EXPECT_EQ(0, tally.NormalOutcomes[static_cast<int>(DosCall::Search)]) << "a listing cut short by a fault";
  EXPECT_EQ(0, tally.LeftoverCopies) << "every stop removes its copies";
}

// A disk that stays full or gone: from each point on, every call of the kind fails. The stop, and its
// removal of the copies, must not depend on the disk taking anything more.
TEST(FaultSweep, EveryCallThatKeepsFailingKeepsThePromise) {
  SweepRig rig(false);
  SweepTally tally;
  std::vector<std::string> findings =
      SweepPoints(rig, {DosCall::Create, DosCall::Write, DosCall::Flush, DosCall::Close, DosCall::Rename,
                        DosCall::Read, DosCall::Search, DosCall::GetAttr},
                  true, false, &tally, true);
  PrintTally("persistent fault points", tally);
  EXPECT_TRUE(findings.empty()) << FirstFindings(findings);
  EXPECT_EQ(0, tally.LeftoverCopies) << "every stop removes its copies";
}

// Unnamed copies leave nothing behind a kill at any of the sweep's points; named ones, as a file
// system without unnamed files makes them, are left, and the next run removes them.
TEST(FaultSweep, EveryKillKeepsThePromiseAndTheNextRunEndsTheJob) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named copies" : "unnamed copies");
    SweepRig rig(false, named);
    SweepTally tally;
    std::vector<std::string> findings = SweepPoints(rig, AllCallKinds(), false, true, &tally);
    PrintTally(named ? "kill points, named copies" : "kill points", tally);
    EXPECT_TRUE(findings.empty()) << FirstFindings(findings);
    if (named) {
      EXPECT_GT(tally.LeftoverCopies, 0);
    } else {
      EXPECT_EQ(0, tally.LeftoverCopies);
    }
  }
}

// The negative control: with the replace done as delete-then-rename, a stop or a kill between the
// two steps loses a catalog (a kill leaves it only under its copy's name, a stop removes even that),
// and the sweep must say so. The points of the two calls that make up the replace are enough; the
// copies are named from the start, so that a kill can leave one.
TEST(FaultSweep, CatchesTheLossOfAReplaceThatDeletesFirst) {
  SweepRig rig(true, true);
  SweepTally tally;
  std::vector<std::string> findings = SweepPoints(rig, {DosCall::Delete, DosCall::Rename}, true, true, &tally);
  PrintTally("negative control points", tally);
  std::size_t losses = 0;
  std::size_t only_under_copy = 0;
  for (const std::string& finding : findings) {
    if (finding.find(".DIR is gone") != std::string::npos && finding.find("second run") == std::string::npos)
      ++losses;
    if (finding.find(" is gone, its content only under ") != std::string::npos) ++only_under_copy;
  }
  EXPECT_GT(losses, 0u) << FirstFindings(findings);
  EXPECT_GT(only_under_copy, 0u) << FirstFindings(findings);
  std::cout << "  the checker found " << losses << " catalogs gone, " << only_under_copy
            << " of them only under a temporary name, " << findings.size() << " findings in all\n";
}

}  // namespace
}  // namespace kovra::test
