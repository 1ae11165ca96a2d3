#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/name_map.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"
#include "platform_fixture.h"
#include "support/run_binary.h"

namespace kovra::test {
namespace {

class Files : public PlatformTest {
 protected:
  // Uses lstat, so a link would be reported as itself and not as its target. A failed call is
  // recorded but does not stop the test; the caller then gets an all-zero struct.
  static struct stat StatOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return st;
  }
  // The byte count is cast to 16 bits, so one call can carry at most 65535 bytes; longer input
  // would be cut without notice. The handle is passed by value, so the caller's variable still
  // holds the closed number until the next create overwrites it.
  static void WriteAndClose(DosHandle h, std::string_view bytes) {
    EXPECT_EQ(DosOk, DosWrite(h, bytes.data(), static_cast<std::uint16_t>(bytes.size())));
    EXPECT_EQ(DosOk, DosClose(h));
  }
};

TEST_F(Files, CreateReusesTheFileThatAnswersToTheName) {
  Put("Zel.Dir", "old");
  Put("My File.txt", "old");
  DosHandle h = NoHandle;
  ASSERT_EQ(DosOk, DosCreate("ZEL.DIR", &h));
  WriteAndClose(h, "new");
  ASSERT_EQ(DosOk, DosCreate("my file.txt", &h));  // no 8.3 name, still the same file
  WriteAndClose(h, "new");
  EXPECT_EQ(DosFileExists, DosCreateNew("zel.dir", &h));
  // The generated short name of a long-named file counts as taken too, just like its host
  // spelling.
  EXPECT_EQ(DosFileExists, DosCreateNew(DosNameOf("My File.txt"), &h));

  ASSERT_EQ(DosOk, DosCreateNew("fresh.tmp", &h));
  WriteAndClose(h, "fresh");
  EXPECT_EQ(DosFileExists, DosCreateNew("FRESH.TMP", &h));
  ASSERT_EQ(DosOk, DosCreate("New.Tmp", &h));
  WriteAndClose(h, "");
  ASSERT_EQ(DosOk, DosCreate("readme.", &h));  // the final dot only says "no extension"
  WriteAndClose(h, "r");
  EXPECT_EQ(DosFileExists, DosCreateNew("README", &h));
  // The whole tree is compared, so a second file under another spelling, such as ZEL.DIR beside
  // Zel.Dir, would fail here even though every call succeeded.
  const std::map<std::string, std::string> want = {
      {"Zel.Dir", "new"}, {"My File.txt", "new"}, {"fresh.tmp", "fresh"}, {"New.Tmp", ""}, {"readme", "r"}};
  EXPECT_EQ(want, SnapshotTree(dir.Path()));
}

TEST_F(Files, DirectoriesAreNoFiles) {
  ASSERT_EQ(0, mkdir((dir / "SUB").c_str(), 0755));
  ForgetNameMaps();
  DosHandle h = NoHandle;
  EXPECT_EQ(DosAccessDenied, DosOpen("sub", DosOpenMode::Read, &h));
  EXPECT_EQ(DosAccessDenied, DosOpen("sub\\", DosOpenMode::Read, &h));
  EXPECT_EQ(DosAccessDenied, DosCreate("sub", &h));
  // Create-new asks only whether the name is taken, so a directory gives "file exists" where the
  // other calls give "access denied".
  EXPECT_EQ(DosFileExists, DosCreateNew("sub", &h));
  EXPECT_EQ(DosAccessDenied, DosDelete("SUB"));
  EXPECT_EQ(DosAccessDenied, DosCreate("..", &h));
  EXPECT_TRUE(S_ISDIR(StatOf(dir / "SUB").st_mode));
}

// The host lets root write to a file of mode 0444, so under root the refusal can only come from
// the DOS layer checking the mode itself.
TEST_F(Files, ReadOnlyFilesAreRefusedEvenForRoot) {
  Put("ro.dir", "keep");
  Put("x.tmp", "temp");
  ASSERT_EQ(0, chmod((dir / "ro.dir").c_str(), 0444));
  DosHandle h = NoHandle;
  struct Case {
    const char* What;
    std::function<DosError()> Call;
  } const cases[] = {
      {"open for writing", [&] { return DosOpen("RO.DIR", DosOpenMode::ReadWrite, &h); }},
      {"create over", [&] { return DosCreate("ro.dir", &h); }},
      {"delete", [] { return DosDelete("RO.DIR"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(DosAccessDenied, c.Call());
  }
  // Unchanged contents show that the refused create did not empty the file before it failed.
  const std::map<std::string, std::string> want = {{"ro.dir", "keep"}, {"x.tmp", "temp"}};
  EXPECT_EQ(want, SnapshotTree(dir.Path()));
  EXPECT_EQ(0444u, StatOf(dir / "ro.dir").st_mode & 07777);

  // Reading is fine; the handle then refuses to write.
  ASSERT_EQ(DosOk, DosOpen("ro.dir", DosOpenMode::Read, &h));
  EXPECT_EQ(DosAccessDenied, DosWrite(h, "x", 1));
  EXPECT_EQ(DosOk, DosClose(h));
  EXPECT_EQ("keep", Get("ro.dir"));
}

TEST_F(Files, LargeFilesAreWrittenAndReadWhole) {
  constexpr std::uint32_t Size = 50u * 1024 * 1024;
  std::string chunk(60000, '\0');
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i % 251);
  DosHandle h = NoHandle;
  ASSERT_EQ(DosOk, DosCreate("big.dat", &h));
  for (std::uint32_t written = 0; written < Size;) {
    const std::uint32_t n = std::min<std::uint32_t>(Size - written, static_cast<std::uint32_t>(chunk.size()));
    ASSERT_EQ(DosOk, DosWrite(h, chunk.data(), static_cast<std::uint16_t>(n)));
    written += n;
  }
  ASSERT_EQ(DosOk, DosFlush(h));
  ASSERT_EQ(DosOk, DosClose(h));
  EXPECT_EQ(Size, StatOf(dir / "big.dat").st_size);

  // Read back whole, every byte where it was written, and then the end of the file.
  ASSERT_EQ(DosOk, DosOpen("big.dat", DosOpenMode::Read, &h));
  std::string back(chunk.size(), '\0');
  std::uint64_t read_in = 0;
  bool same = true;
  for (std::uint32_t got = 1; got > 0; read_in += got) {
    ASSERT_EQ(DosOk, DosRead(h, back.data(), static_cast<std::uint16_t>(back.size()), &got));
    same = same && back.compare(0, got, chunk, 0, got) == 0;
  }
  EXPECT_TRUE(same);
  EXPECT_EQ(Size, read_in);
  ASSERT_EQ(DosOk, DosClose(h));
}

TEST_F(Files, AWriteTheDiskDoesNotTakeWholeIsAWriteFault) {
  const ChildResult result = RunInChild(dir.Path(), [] {
    ForgetNameMaps();
    // By default SIGXFSZ would kill the child at the size limit; ignored, it lets the write return
    // an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &small);
    DosHandle h = NoHandle;
    if (DosCreate("full.dat", &h) != DosOk) _exit(90);
    const std::string bytes(1500, 'x');
    // Of the 1500 bytes only 1000 fit under the limit, so the host accepts part of the data; that
    // must count as a failure, not a success. Status 90 above marks a failed create.
    _exit(DosWrite(h, bytes.data(), static_cast<std::uint16_t>(bytes.size())));
  });
  EXPECT_EQ(DosWriteFault, result.Status);
  EXPECT_EQ(1000, StatOf(dir / "full.dat").st_size);
}

TEST_F(Files, BadHandlesAreInvalid) {
  char byte = 0;
  std::uint32_t got = 0;
  EXPECT_EQ(DosInvalidHandle, DosRead(NoHandle, &byte, 1, &got));
  EXPECT_EQ(DosInvalidHandle, DosWrite(NoHandle, &byte, 1));
  EXPECT_EQ(DosInvalidHandle, DosClose(NoHandle));
  DosHandle h = NoHandle;
  ASSERT_EQ(DosOk, DosCreate("a.txt", &h));
  ASSERT_EQ(DosOk, DosClose(h));
  EXPECT_EQ(DosInvalidHandle, DosClose(h));
  EXPECT_EQ(DosInvalidHandle, DosWrite(h, &byte, 1));
}

// Every refusal and failure is noted with the host file it concerns, under its host name, and the
// reason, for the line a stop writes to standard error.
TEST_F(Files, AFailureIsNotedWithItsHostFileAndReason) {
  Put("lower.txt");
  Put("A.TXT");
  Put("B.TXT");
  WriteFileBytes(dir / "SUB/X.TXT", "x");
  ASSERT_EQ(0, chmod((dir / "lower.txt").c_str(), 0444));
  ForgetNameMaps();
  struct Case {
    const char* what;
    std::function<DosError()> call;
    DosError error;
    std::string file, reason;  // the reason after the service that failed
  } const cases[] = {
      {"read-only, by its host name",
       [] {
         DosHandle h = NoHandle;
         return DosOpen("LOWER.TXT", DosOpenMode::ReadWrite, &h);
       },
       DosAccessDenied, "lower.txt", "open: is read-only"},
      {"a directory",
       [] {
         DosHandle h = NoHandle;
         return DosOpen("SUB", DosOpenMode::Read, &h);
       },
       DosAccessDenied, "SUB", "open: Is a directory"},
      {"not there",
       [] {
         DosHandle h = NoHandle;
         return DosOpen("NONE.TXT", DosOpenMode::Read, &h);
       },
       DosFileNotFound, "NONE.TXT", "open: No such file or directory"},
      {"no such directory on the way",
       [] {
         DosHandle h = NoHandle;
         return DosOpen("NOSUB\\X.TXT", DosOpenMode::Read, &h);
       },
       DosPathNotFound, "NOSUB\\X.TXT", "open: No such file or directory"},
      {"delete a read-only file", [] { return DosDelete("lower.txt"); }, DosAccessDenied, "lower.txt", "delete: is read-only"},
      {"host errno on a handle",
       [] {
         DosHandle h = NoHandle;
         if (DosOpen("A.TXT", DosOpenMode::Read, &h) != DosOk) return DosOk;
         PlanFault(DosCall::Read, 1, EIO);
         char byte = 0;
         std::uint32_t got = 0;
         return DosRead(h, &byte, 1, &got);
       },
       DosReadFault, "A.TXT", "read: Input/output error"},
      {"host errno at close",
       [] {
         DosHandle h = NoHandle;
         if (DosCreate("NEW.TXT", &h) != DosOk) return DosOk;
         PlanFault(DosCall::Close, 1, EDQUOT);
         return DosClose(h);
       },
       DosWriteFault, "NEW.TXT", "close: Disk quota exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult result = RunInChild(dir.Path(), [&c] {
      const DosError error = c.call();
      if (error != DosOk) StopOnFileError(error);
    });
    EXPECT_EQ(c.error, result.Status);
    // A file whose own mode denies the write reads "is read-only" whoever runs the program, the
    // host's refusal to an ordinary user included.
    EXPECT_EQ("kovra: " + HostCwd() + "/" + c.file + ": " + c.reason + "\n", result.Stderr);
  }
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The preview's question gives the answer the open for writing and its close would give, with the
// same failure noted for the stop's line, on every kind of file the open refuses.
TEST_F(Files, AskingWhetherAFileOpensForWritingAnswersAsTheOpenWould) {
  const bool root = geteuid() == 0;
  struct Case {
    std::string what;
    std::function<bool()> make;  // false: cannot be made here
  } const cases[] = {
      {"a plain file", [&] { return Put("A.TXT"), true; }},
      {"a read-only file", [&] { return Put("A.TXT"), chmod((dir / "A.TXT").c_str(), 0444) == 0; }},
      {"a file without any access", [&] { return Put("A.TXT"), chmod((dir / "A.TXT").c_str(), 0) == 0; }},
      {"a symbolic link", [&] { return Put("B.TXT"), symlink("B.TXT", (dir / "A.TXT").c_str()) == 0; }},
      {"a directory", [&] { return mkdir((dir / "A.TXT").c_str(), 0755) == 0; }},
      {"a FIFO", [&] { return mkfifo((dir / "A.TXT").c_str(), 0644) == 0; }},
      {"no file", [] { return true; }},
      {"an append-only file", [&] {
         return Put("A.TXT"), root && Shell("chattr +a '" + (dir / "A.TXT") + "'");
       }},
      {"an immutable file", [&] {
         return Put("A.TXT"), root && Shell("chattr +i '" + (dir / "A.TXT") + "'");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.make()) {
      std::printf("skipped, cannot be made here (chattr needs root and a file system that keeps the flags): %s\n",
                  c.what.c_str());
      continue;
    }
    ForgetNameMaps();
    ForgetFailure();
    DosHandle h = NoHandle;
    DosError opened = DosOpen("A.TXT", DosOpenMode::ReadWrite, &h);
    if (opened == DosOk) opened = DosClose(h);
    const NotedFailure by_open = Platform.Cause.Noted;
    ForgetNameMaps();
    ForgetFailure();
    EXPECT_EQ(opened, DosAskOpenForWriting("A.TXT"));
    const NotedFailure& by_asking = Platform.Cause.Noted;
    EXPECT_EQ(by_open.Error, by_asking.Error);
    EXPECT_EQ(by_open.HasCall, by_asking.HasCall);
    EXPECT_EQ(OperationName(by_open.Call), OperationName(by_asking.Call));
    EXPECT_EQ(by_open.Path.View(), by_asking.Path.View());
    EXPECT_EQ(by_open.Reason.View(), by_asking.Reason.View());
    Shell("chattr -a -i '" + (dir / "A.TXT") + "'");
    chmod((dir / "A.TXT").c_str(), 0644);
    RemoveTree(dir / "A.TXT");
    RemoveTree(dir / "B.TXT");
  }
}

}  // namespace
}  // namespace kovra::test
