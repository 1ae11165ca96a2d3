// The platform's one reset: every field of its state that a run changes is back at its start value
// afterwards, what the record held open is closed, and what is asked once for the process is kept.
// A field added to the state gets its line here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "platform/dos_dirs.h"
#include "platform/platform_reset.h"
#include "platform/platform_state.h"

namespace kovra::test {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(PlatformReset, PutsEveryFieldBackAndKeepsWhatIsAskedOnce) {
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
  const int copy_fd = open("/", O_RDONLY | O_CLOEXEC);
  const int copy_dir_fd = open("/", O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(IsOpen(copy_fd) && IsOpen(copy_dir_fd));
  copies.Slots[0].Live = 1;
  copies.Slots[0].Named = 1;
  copies.Slots[0].Fd = copy_fd;
  copies.Slots[0].DirFd = copy_dir_fd;
  copies.Slots[0].Host[0] = 'x';
  copies.Facts.resize(1);
  copies.Facts[0].CatalogHost = "DELKAR.DIR";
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

  p.Host.StatusQueries = 1;
  p.Host.KeptFd = 2;
  p.Host.KeptStatus.st_ino = 3;
  p.Host.WritingFd = 4;
  p.Host.UnstartedBytes = 5;

  const int lock_fd = open("/", O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(IsOpen(lock_fd));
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
  p.Edit.Path[0] = 'x';
  p.Edit.Ours = 1;
  p.Edit.Kept = 1;

  p.Kept.RootAsked = true;
  p.Kept.RootKnown = true;
  p.Kept.Root.st_ino = 11;
  p.Kept.CLocaleAsked = true;
  p.Kept.BrokenPipeIgnored = true;

  ResetPlatform();

  EXPECT_TRUE(names.Maps.empty());
  EXPECT_EQ(0, names.BuildCount);
  EXPECT_FALSE(names.KindsUnknown);
  EXPECT_EQ(0u, names.CurrentDirStatus.st_ino);
  EXPECT_FALSE(names.CurrentDirKnown);
  EXPECT_EQ(-1, names.CurrentDirReadFd);
  EXPECT_EQ(0, names.DirChanges);
  EXPECT_FALSE(names.LastShortNames.Held);
  EXPECT_EQ(0u, names.LastShortNames.Dev);
  EXPECT_EQ(0u, names.LastShortNames.Ino);
  EXPECT_TRUE(names.LastShortNames.Names.empty());
  EXPECT_TRUE(names.LastShortNames.Before.empty());
  EXPECT_EQ('\0', names.ListingBuffer[0]);

  EXPECT_EQ(0, copies.Slots[0].Live);
  EXPECT_EQ(0, copies.Slots[0].Named);
  EXPECT_EQ(-1, copies.Slots[0].Fd);
  EXPECT_EQ(AT_FDCWD, copies.Slots[0].DirFd);
  EXPECT_EQ('\0', copies.Slots[0].Host[0]);
  EXPECT_TRUE(copies.Facts.empty());
  EXPECT_TRUE(copies.OwnChanges.empty());
  EXPECT_EQ(0, copies.SlotsInUse);
  EXPECT_EQ(0, copies.FirstFree);
  EXPECT_EQ(0u, copies.NameCounter);
  EXPECT_EQ(0u, copies.ProcessNumber);
  EXPECT_FALSE(copies.NoUnnamedCopies);
  EXPECT_FALSE(IsOpen(copy_fd));
  EXPECT_FALSE(IsOpen(copy_dir_fd));

  EXPECT_EQ(0, faults.CallCounts[1]);
  EXPECT_EQ(0, faults.CallPlans[1].FailAt);
  EXPECT_EQ(0, faults.CallPlans[1].HostErrno);
  EXPECT_EQ(0, faults.CallPlans[1].Signal);
  EXPECT_FALSE(faults.CallPlans[1].Persistent);
  EXPECT_EQ(0, faults.AllocCounts[1]);
  EXPECT_EQ(0, faults.AllocFailAt[1]);
  EXPECT_FALSE(faults.AllocPersistent[1]);
  EXPECT_FALSE(faults.UnsafeReplace);

  EXPECT_EQ(DosOk, cause.Noted.Error);
  EXPECT_FALSE(cause.Noted.HasCall);
  EXPECT_EQ(DosCall::Open, cause.Noted.Call);
  EXPECT_EQ("", cause.Noted.Path.View());
  EXPECT_EQ("", cause.Noted.Reason.View());
  EXPECT_FALSE(cause.ServiceKnown);
  EXPECT_EQ(DosCall::Open, cause.Service);
  EXPECT_EQ("", cause.ArgumentText.View());
  EXPECT_EQ("", cause.WorkDirPath.View());
  EXPECT_EQ(-1, cause.WorkDirChanges);
  EXPECT_FALSE(cause.CauseTold);
  EXPECT_EQ("", cause.MadeReason.View());
  EXPECT_EQ("", cause.Line.View());
  EXPECT_TRUE(cause.Opened.empty());

  EXPECT_EQ(0, p.Host.StatusQueries);
  EXPECT_EQ(-1, p.Host.KeptFd);
  EXPECT_EQ(0u, p.Host.KeptStatus.st_ino);
  EXPECT_EQ(-1, p.Host.WritingFd);
  EXPECT_EQ(0u, p.Host.UnstartedBytes);

  EXPECT_EQ(-1, p.Dirs.LockedDir.Fd);
  EXPECT_FALSE(IsOpen(lock_fd));
  EXPECT_EQ(0, p.Dirs.HostDirRefusal);
  EXPECT_EQ(-1, p.Dirs.PreviewDir.Fd);
  EXPECT_FALSE(IsOpen(preview_fd));
  EXPECT_EQ(DefaultLockWait, p.Dirs.LockWait);

  EXPECT_TRUE(p.Process.Words.empty());
  EXPECT_TRUE(p.Process.Arguments.empty());
  EXPECT_FALSE(p.Process.DateFixed);
  EXPECT_EQ(0, p.Process.FixedDate[0]);

  EXPECT_EQ(DosCharset::Locale, p.Console.Charset);
  EXPECT_EQ('\0', p.Edit.Path[0]);
  EXPECT_EQ(0, p.Edit.Ours);
  EXPECT_EQ(0, p.Edit.Kept);

  // Asked once for the process: kept.
  EXPECT_TRUE(p.Kept.RootAsked);
  EXPECT_TRUE(p.Kept.RootKnown);
  EXPECT_EQ(11u, p.Kept.Root.st_ino);
  EXPECT_TRUE(p.Kept.CLocaleAsked);
  EXPECT_TRUE(p.Kept.BrokenPipeIgnored);

  // Put back what this test made up, so that the process asks for it again.
  p.Kept = KeptState{};
}

}  // namespace
}  // namespace kovra::test
