// The platform's one reset: every field of its state that a run changes is back at its start value
// afterwards (the whole state is compared with a fresh one, so a field added later needs no line
// here), what the record held open is closed, and what is asked once for the process is kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "platform/dos_dirs.h"
#include "platform/platform_reset.h"
#include "platform/platform_state.h"

namespace kovra::test {
namespace {

// Dirties the one global platform state by hand, group by group, with real descriptors where the
// reset has to close something. A second state, built from scratch and given a copy of the kept
// part, is what the first must equal after the reset, so one comparison covers both what goes back
// and what stays. The descriptors are then probed by number, since F_GETFD fails on one that is
// not open.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(PlatformReset, PutsEveryFieldBackAndKeepsWhatIsAskedOnce) {
  // Starts from a known state, whatever an earlier test in the same process left behind.
  ResetPlatform();
  PlatformState& p = Platform;

  NameMapState& names = p.Names;
  names.Maps.emplace(DirKey{1, 2}, std::make_unique<NameMap>());
  names.BuildCount = 3;
  names.KindsUnknown = true;
  names.CurrentDirStatus.st_ino = 4;
  names.CurrentDirKnown = true;
  names.CurrentDirReadFd = 5;
  names.DirChanges = 6;
  names.LastShortNames.Held = true;
  names.LastShortNames.Dev = 7;
  names.LastShortNames.Ino = 8;
  names.LastShortNames.Names.push_back({"A", ShortHostName::File});
  names.LastShortNames.Before.insert(DirKey{9, 10});
  names.ListingBuffer[0] = 'x';

  CopyState& copies = p.Copies;
  // The root directory opens for reading without any scratch file; the numbers stay in locals
  // because the reset overwrites the fields that hold them.
  const int copy_fd = open("/", O_RDONLY | O_CLOEXEC);
  const int copy_dir_fd = open("/", O_RDONLY | O_CLOEXEC);
  // A failed open would give -1, which the last loop would take for a descriptor properly closed.
  ASSERT_TRUE(IsOpen(copy_fd) && IsOpen(copy_dir_fd));
  copies.Slots[0].Live = 1;
  copies.Slots[0].Named = 1;
  copies.Slots[0].Fd = copy_fd;
  copies.Slots[0].DirFd = copy_dir_fd;
  copies.Slots[0].Host[0] = 'x';
  copies.Facts.resize(1);
  copies.Facts[0].CatalogHost = "DELKAR.DIR";
  // A borrowed pointer: the map belongs to the unique_ptr in Names.Maps and lives only as long as
  // that entry.
  copies.Facts[0].Map = names.Maps.begin()->second.get();
  copies.Facts[0].Index = 1;
  copies.Facts[0].Seen.Size = 2;
  copies.Facts[0].Attributes.push_back({"user.a", "b"});
  copies.OwnChanges.push_back({1, 2, 3, 4, 5, 6});
  copies.SlotsInUse = 1;
  copies.FirstFree = 1;
  copies.NameCounter = 2;
  copies.ProcessNumber = 3;
  copies.NoUnnamedCopies = true;

  FaultState& faults = p.Faults;
  faults.CallCounts[1] = 1;
  faults.CallPlans[1] = {1, 2, 3, true};
  faults.AllocCounts[1] = 1;
  faults.AllocFailAt[1] = 2;
  faults.AllocPersistent[1] = true;
  faults.UnsafeReplace = true;

  CauseState& cause = p.Cause;
  cause.Noted.Error = DosAccessDenied;
  cause.Noted.HasCall = true;
  cause.Noted.Call = DosCall::Write;
  cause.Noted.Path.Set("a");
  cause.Noted.Reason.Set("b");
  cause.ServiceKnown = true;
  cause.Service = DosCall::Rename;
  cause.ArgumentText.Set("arg");
  cause.WorkDirPath.Set("/work");
  cause.WorkDirChanges = 1;
  cause.CauseTold = true;
  cause.MadeReason.Set("made");
  cause.Line.Set("line");
  cause.Opened.push_back({true, true, 1, 1, "x", "y"});
  cause.Stage.Set("stage");
  cause.StageDir[0] = 'x';
  cause.StageDirKnown = true;
  cause.StageDirChanges = 1;

  p.Host.StatusQueries = 1;
  p.Host.KeptFd = 2;
  p.Host.KeptStatus.st_ino = 3;
  p.Host.WritingFd = 4;
  p.Host.UnstartedBytes = 5;

  const int lock_fd = open("/", O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(IsOpen(lock_fd));
  // This descriptor and the preview one are handed over as OwnedFd, those of the copy and the edit
  // as plain numbers; the reset has to close both kinds.
  p.Dirs.LockedDir = OwnedFd(lock_fd);
  p.Dirs.HostDirRefusal = 1;
  const int preview_fd = open("/", O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(IsOpen(preview_fd));
  p.Dirs.PreviewDir = OwnedFd(preview_fd);
  DosSetLockWait(0);

  static char program[] = "kovra";
  p.Process.Words.push_back("word");
  p.Process.Arguments.push_back(program);
  p.Process.DateFixed = true;
  p.Process.FixedDate[0] = 1995;

  p.Console.Charset = DosCharset::Utf8;
  p.Console.QuietOnClosedOutput = true;
  p.Edit.Path[0] = 'x';
  p.Edit.Ours = 1;
  p.Edit.Kept = 1;
  p.Console.InputClosed = true;
  const int edit_dir_fd = open("/", O_RDONLY | O_CLOEXEC);
  const int edit_parent_fd = open("/", O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(IsOpen(edit_dir_fd) && IsOpen(edit_parent_fd));
  p.Edit.DirFd = edit_dir_fd;
  p.Edit.ParentFd = edit_parent_fd;

  p.Workers.Slots.push_back({});
  p.Workers.Forwarding = true;
  p.Workers.StopSignal = 1;

  // Made-up values here too, since a reset that wrongly cleared this part would go unnoticed if
  // nothing had been asked yet.
  p.Kept.RootAsked = true;
  p.Kept.RootKnown = true;
  p.Kept.Root.st_ino = 11;
  p.Kept.CLocaleAsked = true;
  p.Kept.BrokenPipeIgnored = true;

  // A copy by value; a reference would compare the kept part with itself after the reset.
  const KeptState kept = p.Kept;
  auto fresh = std::make_unique<PlatformState>();
  fresh->Kept = kept;
  // Shows that the comparison can fail at all; it proves some difference, not that each field
  // above was changed.
  ASSERT_FALSE(p == *fresh);

  ResetPlatform();

  EXPECT_TRUE(p == *fresh) << "a field of the platform's state is not back at its start value";
  EXPECT_TRUE(p.Kept == kept) << "what is asked once for the process is not kept";
  // Nothing is opened between the reset and this loop, so a closed number cannot have been taken
  // again and look open.
  for (const int fd : {copy_fd, copy_dir_fd, lock_fd, preview_fd, edit_dir_fd, edit_parent_fd}) {
    EXPECT_FALSE(IsOpen(fd)) << fd;
  }

  // Put back what this test made up, so that the process asks for it again.
  p.Kept = KeptState{};
}

}  // namespace
}  // namespace kovra::test
