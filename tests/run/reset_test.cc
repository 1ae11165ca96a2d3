// ResetRun is the one reset of every fixture: whatever a test left in any layer, the next one starts
// from the state of a process that has just begun.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "catalog/catalog_state.h"
#include "platform/dos_dirs.h"
#include "platform/dos_files.h"
#include "platform/dos_process.h"
#include "platform/fault_plan.h"
#include "platform/host_counts.h"
#include "platform/name_map.h"
#include "platform/temp_copies.h"
#include "run/options.h"
#include "run/run_state.h"
#include "support/fresh_run.h"
#include "text/codec/codec_kernels.h"
#include "text/text_state.h"

namespace kovra::test {
namespace {

class ResetTest : public FreshRunTest {};

// True when another open description of the scratch directory can take its lock at once.
bool LockIsFree(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

TEST_F(ResetTest, PutsEveryLayerBackToItsStart) {
  WriteFileBytes(dir / "DELKAR.DIR", "x");
  std::string program = "kovra", word = "somewhere";
  char* argv[] = {program.data(), word.data(), nullptr};
  DosSetCommandLine(2, argv);
  Assign(kovra::Run.TopCatalog, "DELKAR.DIR");
  kovra::Catalog.EntryTable[++kovra::Catalog.EntryCount] = new EntryRecord;
  kovra::Catalog.Counters.Missing = 3;
  kovra::Catalog.Writes = WriteMode::Preview;
  kovra::Catalog.DosRules = true;
  kovra::Options.DryRun = kovra::Options.DosRules = true;
  kovra::Options.Wait = 0;
  kovra::Options.Catalog = {CatalogCommand::Export, ColourChoice::Always};
  kovra::Options.Tree.Recursive = true;
  kovra::Options.Tree.Excludes = {"tmp"};
  PlanFault(DosCall::Write, 1, EIO);
  ASSERT_EQ(DosOk, DosLockCurrentDir());
  DosHandle source = NoHandle;
  ASSERT_EQ(DosOk, DosOpen("DELKAR.DIR", DosOpenMode::Read, &source));
  DosCopy copy = NoCopy;
  DosHandle handle = NoHandle;
  DosFileVersion read;
  ASSERT_EQ(DosOk, DosVersionOf(source, &read));
  ASSERT_EQ(DosOk, DosCreateCopy("DELKAR.DIR", source, read, &copy, &handle));
  EXPECT_EQ(DosOk, DosClose(source));
  EXPECT_EQ(DosOk, DosClose(handle));
  ASSERT_FALSE(LockIsFree(dir.Path()));
  UseKernel(*UsableKernels().back());

  ResetRun();

  EXPECT_EQ(0, DosWordCount());
  EXPECT_EQ(0, StatusQueryCount());
  EXPECT_EQ(0, kovra::Run.TopCatalog.Len);
  EXPECT_EQ(0, kovra::Catalog.EntryCount);
  EXPECT_EQ(nullptr, kovra::Catalog.EntryTable[1]);
  EXPECT_EQ(0, kovra::Catalog.Counters.Missing);
  EXPECT_EQ(WriteMode::Write, kovra::Catalog.Writes);
  EXPECT_FALSE(kovra::Catalog.DosRules);
  EXPECT_TRUE(kovra::Options == CommandOptions{});
  EXPECT_EQ(0, FaultCallCount(DosCall::Open));
  EXPECT_EQ(UsableKernels().front(), TextLayer.CodecInUse);  // the best the processor has
  EXPECT_TRUE(LockIsFree(dir.Path()));
  // The copy is no longer recorded: a stop would not remove it, and it cannot replace its catalog.
  EXPECT_EQ(DosFileNotFound, DosReplaceByCopy(copy));
  EXPECT_EQ("x", ReadFileBytes(dir / "DELKAR.DIR"));
  // The directory is read afresh.
  const int builds = NameMapBuildCount();
  NameMap* map = nullptr;
  ASSERT_EQ(0, NameMapOf(AT_FDCWD, &map));
  EXPECT_EQ(builds + 1, NameMapBuildCount());
}

}  // namespace
}  // namespace kovra::test
