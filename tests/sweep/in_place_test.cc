// A section written into the catalog itself, where the user may write the catalog but not its
// directory: every failing or killed write and flush of the run leaves the catalog with its old bytes
// or with the whole section, the bytes behind its end-of-file mark included, and so does a write
// that the disk takes only in part. The runs are made as user 65534 (the test drops to it where it
// runs as root), since root writes everywhere.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "hostile/hostile_fixture.h"
#include "platform/dos_process.h"
#include "platform/fault_plan.h"
#include "sweep/promise_check.h"

namespace kovra::test {
namespace {

constexpr uid_t Nobody = 65534;
constexpr int CannotDrop = 99;  // the child's status where it could not become user 65534

const std::string Named = CatLine("notes", "    ", "notes.txt");
// Padding behind the mark, which the write covers and a failure must put back.
const std::string Old = Named + "free text\x1A\x1A\x1A";
const std::string New = Named + "free text" + CRLF + FixedHeaderLine() + EntryLine("    ", "new.txt");

struct InPlaceDir {
  ScratchDir Scratch;
  std::string Work = Scratch / "work";

  // The user's directory of mode 0555 with a catalog of 0666 that only needs a section.
  void Fill() const {
    if (access(Work.c_str(), F_OK) == 0) {
      chmod(Work.c_str(), 0755);
      RemoveTree(Work);
    }
    WriteFileBytes(Work + "/DELKAR.DIR", Old);
    WriteFileBytes(Work + "/NOTES.TXT", "n");
    WriteFileBytes(Work + "/NEW.TXT", "");
    if (geteuid() == 0) {
      for (const char* name : {"DELKAR.DIR", "NOTES.TXT", "NEW.TXT", ""})
        EXPECT_EQ(0, chown((Work + "/" + name).c_str(), Nobody, Nobody));
    }
    EXPECT_EQ(0, chmod(Scratch.Path().c_str(), 0755));
    EXPECT_EQ(0, chmod((Work + "/DELKAR.DIR").c_str(), 0666));
    EXPECT_EQ(0, chmod(Work.c_str(), 0555));
  }

  // Runs the command on a fresh fill as the unprivileged user, plan set in the child.
  ChildResult Run(const std::function<void()>& plan) const {
    Fill();
    return RunInProcess(Work, [&] {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(Nobody, Nobody, Nobody) != 0 ||
                             setresuid(Nobody, Nobody, Nobody) != 0))
        std::_Exit(CannotDrop);
      PlanDate({1995, 5, 5, 5});
      plan();
    });
  }

  ~InPlaceDir() { chmod(Work.c_str(), 0755); }
};

TEST(InPlace, EveryFailingWriteAndFlushLeavesTheOldBytesOrTheWholeSection) {
  InPlaceDir dir;
  const ChildResult clean = dir.Run([] {});
  if (clean.Status == CannotDrop) GTEST_SKIP() << "running as root, and user 65534 cannot be taken on here";
  ASSERT_EQ(1, clean.Status) << clean.Stderr;
  ASSERT_EQ(New, ReadFileBytes(dir.Work + "/DELKAR.DIR"));

  const std::string catalog = "kovra: " + dir.Work + "/DELKAR.DIR: ";
  struct Kind {
    DosCall call;
    int host_errno;
    std::string cause;  // the stop's line where the fault hits the section's own write or flush
  } const kinds[] = {
      {DosCall::Write, ENOSPC, catalog + "write: No space left on device\n"},
      {DosCall::Flush, EIO, catalog + "sync: Input/output error\n"},
  };
  for (const Kind& kind : kinds) {
    for (const bool kill : {false, true}) {
      int hit = 0;  // points that stopped the section's own write or flush
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(testing::Message() << CallName(kind.call) << " " << nth << (kill ? ", killed" : ""));
        const ChildResult result = dir.Run([&] {
          if (kill) {
            PlanKill(kind.call, nth);
          } else {
            PlanFault(kind.call, nth, kind.host_errno);
          }
        });
        const std::string left = ReadFileBytes(dir.Work + "/DELKAR.DIR");
        EXPECT_TRUE(left == Old || left == New) << left;
        if (result.Status == clean.Status && result.Stdout == clean.Stdout) break;  // past the run's last call
        // A kill comes before the call: at the flush the catalog holds the whole section, unflushed.
        if (kill ? result.Status == 137 : result.Stderr == kind.cause) {
          ++hit;
          if (!kill) {
            EXPECT_EQ(Old, left) << "cut back to the old bytes";
          }
        }
        ASSERT_LT(nth, 200) << "the run never ends";
      }
      EXPECT_GT(hit, 0) << "no point hit the section's own " << CallName(kind.call);
    }
  }
}

// A disk that takes only the first bytes of the section (a file size limit here): they are cut off
// again, and the padding behind the mark is put back.
TEST(InPlace, AWriteTakenInPartIsCutBack) {
  InPlaceDir dir;
  const ChildResult result = dir.Run([] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small = {Old.size() + 10, Old.size() + 10};
    setrlimit(RLIMIT_FSIZE, &small);
  });
  if (result.Status == CannotDrop) GTEST_SKIP() << "running as root, and user 65534 cannot be taken on here";
  EXPECT_EQ(101, result.Status);
  EXPECT_EQ("kovra: " + dir.Work + "/DELKAR.DIR: write: Input/output error\n", result.Stderr);
  EXPECT_EQ(Old, ReadFileBytes(dir.Work + "/DELKAR.DIR"));
}

}  // namespace
}  // namespace kovra::test
