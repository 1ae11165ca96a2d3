/*
 * Checks how host errors become DOS error codes and how planned faults reach the file services.
 * Most tests arm a plan for one kind of call, run a service and compare its result, the call
 * counter and the files left on disk. Plans and counters are shared by all handles and kept per
 * kind of call, so a step that makes another call of the planned kind would use up the fault meant
 * for the service under test.
 */
#include <cerrno>
#include <functional>

#include "platform/dos_files.h"
#include "platform/temp_copies.h"
#include "platform_fixture.h"
#include "support/run_binary.h"

namespace kovra::test {
namespace {

// The call matters as well as the errno: ENOENT is a missing file for Open but a missing path for
// ChangeDir, and EIO is a read fault for Read and Search but a write fault for Write, Flush, Close
// and Rename.
TEST(ErrnoMapping, FollowsTheTable) {
  struct Case {
    int HostErrno;
    DosCall Call;
    DosError Want;
  } const cases[] = {
      {ENOENT, DosCall::Open, DosFileNotFound},     {ENOENT, DosCall::ChangeDir, DosPathNotFound},
      {ENOTDIR, DosCall::Open, DosPathNotFound},    {ENAMETOOLONG, DosCall::Create, DosPathNotFound},
      {ELOOP, DosCall::GetAttr, DosPathNotFound},   {EMFILE, DosCall::Open, DosTooManyOpenFiles},
      {ENFILE, DosCall::Create, DosTooManyOpenFiles}, {EACCES, DosCall::Open, DosAccessDenied},
      {EPERM, DosCall::Delete, DosAccessDenied},    {EROFS, DosCall::Create, DosAccessDenied},
      {EISDIR, DosCall::Open, DosAccessDenied},     {EEXIST, DosCall::Rename, DosAccessDenied},
      {ENOTEMPTY, DosCall::Delete, DosAccessDenied}, {EBUSY, DosCall::Rename, DosAccessDenied},
      {ETXTBSY, DosCall::Open, DosAccessDenied},    {EBADF, DosCall::Read, DosInvalidHandle},
      {ENOMEM, DosCall::Search, DosNoMemory},       {EXDEV, DosCall::Rename, DosNotSameDevice},
      {EIO, DosCall::Read, DosReadFault},           {EIO, DosCall::Search, DosReadFault},
      {EIO, DosCall::Write, DosWriteFault},         {EIO, DosCall::Flush, DosWriteFault},
      {EIO, DosCall::Close, DosWriteFault},         {EIO, DosCall::Rename, DosWriteFault},
      {ENOSPC, DosCall::Write, DosWriteFault},      {EDQUOT, DosCall::Flush, DosWriteFault},
      {EFBIG, DosCall::Write, DosWriteFault},       {EINVAL, DosCall::Read, DosGeneralFailure},
      {EOVERFLOW, DosCall::Read, DosGeneralFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.HostErrno);
    EXPECT_EQ(c.Want, DosErrorFromErrno(c.HostErrno, c.Call));
  }
}

class FaultPlan : public PlatformTest {};

TEST_F(FaultPlan, EveryServiceFailsAsPlannedForItsKind) {
  Put("a.txt", "abc");
  Put("b.tmp", "new");
  DosHandle h = NoHandle;
  // Opened before any fault is planned, because the cases for reading, writing, flushing, seeking
  // and copying all work on this one handle.
  ASSERT_EQ(DosOk, DosOpen("a.txt", DosOpenMode::ReadWrite, &h));
  char bytes[4];
  std::uint32_t got = 0;
  std::uint8_t attr = 0;
  std::uint64_t at = 0;
  DosSearch search;
  DosFoundEntry found;
  DosHandle other = NoHandle;
  struct Case {
    DosCall Call;
    std::function<DosError()> Service;
  } const cases[] = {
      {DosCall::Open, [&] { return DosOpen("a.txt", DosOpenMode::Read, &other); }},
      {DosCall::Open, [&] { return DosLockCurrentDir(); }},
      {DosCall::Open, [] { return DosAskOpenForWriting("a.txt"); }},
      {DosCall::Create, [&] { return DosCreate("new.txt", &other); }},
      {DosCall::Create, [&] { return DosCreateNew("new.txt", &other); }},
      {DosCall::Read, [&] { return DosRead(h, bytes, sizeof bytes, &got); }},
      {DosCall::Write, [&] { return DosWrite(h, "x", 1); }},
      {DosCall::Flush, [&] { return DosFlush(h); }},
      {DosCall::Delete, [] { return DosDelete("a.txt"); }},
      {DosCall::Rename,
       [&] {
         // A failed preparation returns DosOk, which can't equal the expected error, so the case
         // fails instead of passing for the wrong reason. The preparation must make no call of the
         // Rename kind itself, or the count below would be off.
         DosCopy copy = NoCopy;
         DosHandle written = NoHandle;
         DosFileVersion read;
         if (DosVersionOf(h, &read) != DosOk || DosCreateCopy("a.txt", h, read, &copy, &written) != DosOk ||
             DosClose(written) != DosOk)
           return DosOk;
         const DosError error = DosReplaceByCopy(copy);
         // The copy is dropped even after the failed replace, otherwise it would show up in the
         // snapshot at the end.
         return DosDropCopy(copy) == DosOk ? error : DosOk;
       }},
      {DosCall::GetAttr, [&] { return DosGetAttributes("a.txt", &attr); }},
      {DosCall::Search, [&] { return DosFindFirst("*.*", 0x37, &search, &found); }},
      {DosCall::Seek, [&] { return DosSeek(h, 0, &at); }},
      {DosCall::ChangeDir, [] { return DosChangeDir(".."); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Call));
    PlanFault(c.Call, 1, EIO);
    // The counter runs on from earlier cases of the same kind, as with the three for Open, so only
    // the difference counts.
    const int before = FaultCallCount(c.Call);
    EXPECT_EQ(DosErrorFromErrno(EIO, c.Call), c.Service());
    // A rise of exactly one also shows that the service doesn't try again after the failure.
    EXPECT_EQ(before + 1, FaultCallCount(c.Call));
  }
  // Nothing was done by the failed calls.
  EXPECT_EQ(DosOk, DosClose(h));
  const std::map<std::string, std::string> want = {{"a.txt", "abc"}, {"b.tmp", "new"}};
  EXPECT_EQ(want, SnapshotTree(dir.Path()));
  EXPECT_EQ(dir.Path(), HostCwd());
}

// Counting starts at the latest plan: "2" is the first write after it and succeeds, "3" is the
// second and fails. Had the replaced plan stayed, its fifth write would be the third "4".
TEST_F(FaultPlan, OnlyTheNthCallFailsCountingFromNow) {
  DosHandle h = NoHandle;
  ASSERT_EQ(DosOk, DosCreate("a.txt", &h));
  ASSERT_EQ(DosOk, DosWrite(h, "1", 1));
  PlanFault(DosCall::Write, 5, EIO);
  PlanFault(DosCall::Write, 2, ENOSPC);  // replaces the plan before it
  EXPECT_EQ(DosOk, DosWrite(h, "2", 1));
  EXPECT_EQ(DosWriteFault, DosWrite(h, "3", 1));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DosOk, DosWrite(h, "4", 1));
  // One write before the plans, two around the fault and four after it: planning doesn't reset the
  // counter, and the failed call counts too.
  EXPECT_EQ(7, FaultCallCount(DosCall::Write));

  // A failed close still lets the handle go, as the host does.
  PlanFault(DosCall::Close, 1, EIO);
  EXPECT_EQ(DosWriteFault, DosClose(h));
  EXPECT_EQ(DosInvalidHandle, DosClose(h));
  EXPECT_EQ("124444", Get("a.txt"));

  ClearFaultPlan();
  EXPECT_EQ(0, FaultCallCount(DosCall::Write));
  EXPECT_EQ(0, FaultCallCount(DosCall::Close));
}

// The first write must already be in the file when the second is due, since a killed process can't
// flush anything. Exit status 90 means that the file wasn't created, 91 that the kill never came.
TEST_F(FaultPlan, KillEndsTheProcessBeforeThePlannedCall) {
  const ChildResult result = RunInChild(dir.Path(), [] {
    ResetPlatform();
    DosHandle h = NoHandle;
    if (DosCreate("a.txt", &h) != DosOk) _exit(90);
    PlanKill(DosCall::Write, 2);
    DosWrite(h, "a", 1);
    DosWrite(h, "b", 1);
    _exit(91);
  });
  EXPECT_EQ(128 + SIGKILL, result.Status);
  EXPECT_EQ("a", Get("a.txt"));
}

TEST_F(FaultPlan, RefusesTheNthAllocationOfItsKind) {
  PlanAllocationFailure(AllocKind::EntryRecord, 3);
  std::vector<bool> refused;
  for (int i = 0; i < 5; ++i) refused.push_back(AllocationRefused(AllocKind::EntryRecord));
  // The refusal happens once: the fourth and fifth requests pass again, and another kind of
  // allocation isn't touched by the plan.
  EXPECT_EQ(std::vector<bool>({false, false, true, false, false}), refused);
  EXPECT_FALSE(AllocationRefused(AllocKind::TextBuffer));
}

}  // namespace
}  // namespace kovra::test
