#include <fcntl.h>
#include <iconv.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/dos_errors.h"
#include "platform/dos_process.h"
#include "platform/lock_holders.h"
#include "platform/name_map.h"
#include "platform/output_charset.h"
#include "platform/stop_cause.h"
#include "platform_fixture.h"
#include "support/run_binary.h"

namespace kovra::test {
namespace {

using namespace std::string_literals;

// "Привет ─┼─ №" in code page 866.
const std::string Cp866Text = "\x8F\xE0\xA8\xA2\xA5\xE2 \xC4\xC5\xC4 \xFC";

std::string IconvFromCp866(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP866");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
  std::string in(bytes);
  char out[16] = {};
  char* in_at = in.data();
  char* out_at = out;
  std::size_t in_left = in.size(), out_left = sizeof out;
  iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  return std::string(out, sizeof out - out_left);
}

TEST(Console, CodePage866BecomesUtf8AsTheHostConvertsIt) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(IconvFromCp866(byte), Utf8FromCp866(byte)) << std::hex << b;
  }
  EXPECT_EQ("ok \t\x1A", Utf8FromCp866("ok \t\x1A"));
}

// What the child writes to standard output, a pipe, in the given locale.
std::string OnPipe(const std::vector<std::pair<const char*, const char*>>& locale, const std::function<void()>& body) {
  return RunInChild("/", [&] {
    for (const auto& [name, value] : locale) setenv(name, value, 1);
    body();
  }).Stdout;
}

// The locale, or the charset chosen over it, gives the form of every line: UTF-8 with LF or code
// page 866 with CR LF, the same on a pipe as on a terminal.
TEST(Console, TheCharsetGivesTheSameFormOnAPipeAndOnATerminal) {
  const std::string utf8 = Utf8FromCp866(Cp866Text) + "\n";
  const std::string cp866 = Cp866Text + "\r\n";
  const struct {
    const char* Locale;
    DosCharset Charset;
    std::string Out;
  } cases[] = {
      {"C.UTF-8", DosCharset::Locale, utf8},       {"C", DosCharset::Locale, cp866},
      {"C.UTF-8", DosCharset::Cp866, cp866},       {"C", DosCharset::Utf8, utf8},
      {"ru_RU.KOI8-R", DosCharset::Locale, cp866}, {"ru_RU.KOI8-R", DosCharset::Utf8, utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Locale) + " " + std::to_string(static_cast<int>(c.Charset)));
    auto write = [&] {
      DosSetCharset(c.Charset);
      DosWriteLine(Cp866Text);
    };
    EXPECT_EQ(c.Out, OnPipe({{"LC_ALL", c.Locale}}, write));
    EXPECT_EQ(c.Out, ShownOnTerminal({{"LC_ALL", c.Locale}}, write));
  }
}

// The first of LC_ALL, LC_CTYPE and LANG that is not empty says whether the output is UTF-8, by its
// codeset alone, also where that locale is not installed (here only C.UTF-8 is), and also where
// the name is the codeset alone, as some ssh clients send it.
TEST(Console, TheLocaleVariablesSayWhetherTheOutputIsUtf8) {
  using Vars = std::vector<std::pair<const char*, const char*>>;
  const struct {
    Vars Locale;
    bool Utf8;
  } cases[] = {
      {{{"LANG", "ru_RU.UTF-8"}}, true},
      {{{"LC_ALL", "en_US.utf8"}}, true},
      {{{"LC_CTYPE", "de_DE.Utf-8@euro"}}, true},
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}}, true},
      {{{"LC_ALL", "C"}, {"LANG", "ru_RU.UTF-8"}}, false},
      {{{"LC_CTYPE", "ru_RU.KOI8-R"}, {"LANG", "ru_RU.UTF-8"}}, false},
      {{{"LANG", "ru_RU"}}, false},
      {{{"LC_CTYPE", "UTF-8"}, {"LANG", "ru_RU.KOI8-R"}}, true},
      {{{"LANG", "utf8"}}, true},
      {{{"LC_CTYPE", "UTF-8@euro"}}, true},
      {{{"LC_CTYPE", "KOI8-R"}, {"LANG", "ru_RU.UTF-8"}}, false},
      {{{"LANG", "UTF-16"}}, false},
      {{{"LANG", "C"}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::string vars;
    for (const auto& [name, value] : c.Locale) vars += std::string(name) + "=" + value + " ";
    SCOPED_TRACE(vars);
    const std::string shown = OnPipe(c.Locale, [] { DosWriteLine(Cp866Text); });
    EXPECT_EQ(c.Utf8 ? Utf8FromCp866(Cp866Text) + "\n" : Cp866Text + "\r\n", shown);
  }
}

// A host's text inside a console line: converted to code page 866 wherever the line goes out so, as
// given where it goes out as UTF-8, its control bytes "?" everywhere.
TEST(Console, HostTextGoesOutInTheEncodingOfTheLine) {
  const std::string before = "\x8E\xA1\xAD\xAE\xA2\xAB\xEF\xEE \"";  // "Обновляю \""
  const std::string host = "/tmp/\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0\x1B[2J caf\xC3\xA9\xFF";
  auto write = [&] { DosWriteLineWithHostText(before, host, "\""); };
  const ChildResult piped = RunInChild("/", write);
  EXPECT_EQ(before + "/tmp/\x8C\xE3\xA7\xEB\xAA\xA0?[2J caf??\"\r\n", piped.Stdout);
  EXPECT_EQ(piped.Stdout, ShownOnTerminal({{"LANG", "ru_RU.KOI8-R"}}, write));
  const std::string utf8 =
      Utf8FromCp866(before) + "/tmp/\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0?[2J caf\xC3\xA9\xFF\"\n";
  EXPECT_EQ(utf8, ShownOnTerminal({{"LANG", "ru_RU.UTF-8"}}, write));
  EXPECT_EQ(utf8, OnPipe({{"LANG", "ru_RU.UTF-8"}}, write));
}

// Host names in code page 866: each character that it holds becomes its byte, everything else "?",
// one for each character and one for each byte that is no part of valid UTF-8.
TEST(Console, HostTextInCodePage866) {
  const struct {
    std::string Utf8, Cp866;
  } cases[] = {
      {"plain ASCII ~!", "plain ASCII ~!"},
      {"\xD0\x81\xD1\x91\xE2\x94\x80\xE2\x84\x96\xC2\xA0", "\xF0\xF1\xC4\xFC\xFF"},  // Ёё─№ and no-break space
      {"\t\r\n\x02\x1A\x7F", "??????"},                                     // control bytes
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "???"},                    // é € and an emoji: one each
      {"\x80\xBF", "??"},                                                     // stray continuation bytes
      {"\xC0\xAF\xE0\x80\xAF\xF8\x88\x80\x80\x80", "??????????"},         // overlong and too long forms
      {"\xED\xA0\x80\xF4\x90\x80\x80", "???????"},                        // a surrogate, beyond U+10FFFF
      {"a\xD0", "a?"},                                                        // cut at the end
      {"\xD0" "a", "?a"},                                                     // cut before a character
  };
  for (const auto& c : cases) EXPECT_EQ(c.Cp866, Cp866FromUtf8(c.Utf8)) << c.Utf8;
}

TEST(Console, AFailedWriteStopsWithAWriteFault) {
  const ChildResult full = RunInChild("/", [] {
    dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
    DosWriteLine("lost");
    _exit(0);
  });
  EXPECT_EQ(DosWriteFault, full.Status);
  EXPECT_EQ("kovra: standard output: write: No space left on device\n", full.Stderr);
  const ChildResult gone = RunInChild("/", [] {
    int fds[2];
    if (pipe(fds) != 0) _exit(90);
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    DosWriteLine("nobody reads this");
    _exit(0);
  });
  EXPECT_EQ(DosWriteFault, gone.Status);
  EXPECT_EQ("kovra: standard output: write: Broken pipe\n", gone.Stderr);
}

// Bytes written as they are keep every byte in either character set: no conversion, no line end
// added or changed; a failed write stops the run as a failed line does.
TEST(Console, BytesWrittenAsTheyAreStayAsTheyAre) {
  const std::string bytes = Cp866Text + "\r\nLF only\n\0\x1A no end"s;
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    EXPECT_EQ(bytes, OnPipe({{"LC_ALL", locale}}, [&] { DosWriteOutput(bytes); }));
  }
  const ChildResult full = RunInChild("/", [&] {
    dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
    DosWriteOutput(bytes);
    _exit(0);
  });
  EXPECT_EQ(DosWriteFault, full.Status);
  EXPECT_EQ("kovra: standard output: write: No space left on device\n", full.Stderr);
}

TEST(Console, AStopOnAFileErrorSaysSoInOneLine) {
  for (DosError error : {DosAccessDenied, DosWriteFault}) {
    const ChildResult result = RunInChild("/", [error] { StopOnFileError(error); });
    EXPECT_EQ("Runtime error " + std::to_string(error) + "\r\n", result.Stdout);
    EXPECT_EQ(error, result.Status);
  }
}

// The line on standard error names the failure noted last, but only for the error it noted; a stop
// with nothing noted for its error tells the error's own words. The path goes out as raw bytes.
TEST(Console, AStopNamesItsCauseOnStandardError) {
  struct Case {
    const char* what;
    std::function<void()> stop;
    int status;
    std::string cause;
  } const cases[] = {
      {"noted failure",
       [] {
         NoteHostFailure(DosAccessDenied, "/srv/\xD0\x9C\xFF/delkar.dir", EACCES);
         StopOnFileError(DosAccessDenied);
       },
       5, "kovra: /srv/\xD0\x9C\xFF/delkar.dir: Permission denied\n"},
      {"reason of the platform's own",
       [] {
         NoteFailure(DosAccessDenied, "/x/X.DIR", "is read-only");
         StopOnFileError(DosAccessDenied);
       },
       5, "kovra: /x/X.DIR: is read-only\n"},
      {"noted for another error",
       [] {
         NoteHostFailure(DosFileNotFound, "/x/DELKAR.DIR", ENOENT);
         StopOnFileError(DosWriteFault);
       },
       101, "kovra: Input/output error\n"},
      {"forgotten", [] {
         NoteHostFailure(DosReadFault, "/x/a", EIO);
         ForgetFailure();
         StopOnFileError(DosReadFault);
       },
       100, "kovra: Input/output error\n"},
      {"out of memory, whatever was noted",
       [] {
         NoteHostFailure(DosNoMemory, "/x/DELKAR.DIR", ENOMEM);
         StopOutOfMemory();
       },
       8, "kovra: out of memory\n"},
      {"a cause line of its own, then the stop", [] {
         NoteHostFailure(DosReadFault, "/x/a", EIO);
         WriteCauseLine("/x/DELKAR.DIR", "changed by another program");
         StopOnFileError(DosReadFault);
       },
       100, "kovra: /x/DELKAR.DIR: changed by another program\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult result = RunInChild("/", c.stop);
    EXPECT_EQ(c.status, result.Status);
    EXPECT_EQ(c.cause, result.Stderr);
    EXPECT_EQ("Runtime error " + std::to_string(c.status) + "\r\n", result.Stdout);
  }
}

// The system's words are those of the C locale whatever the user's locale asks for.
TEST(Console, TheReasonIsInTheSystemsOwnWords) {
  const ChildResult result = RunInChild("/", [] {
    setenv("LANGUAGE", "ru", 1);
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    std::setlocale(LC_ALL, "");
    WriteCauseLine("f", HostReason(ENOENT));
    WriteCauseLine("", DosReason(DosTooManyOpenFiles));
    _exit(0);
  });
  EXPECT_EQ("kovra: f: No such file or directory\nkovra: Too many open files\n", result.Stderr);
}

TEST(CommandLine, EachNonEmptyArgumentIsOneWord) {
  std::string args[] = {"kovra", "", "my dir", "C:\\X Y\\", ""};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), nullptr};
  DosSetCommandLine(5, argv);
  ASSERT_EQ(2, DosWordCount());
  EXPECT_EQ("my dir", DosWord(0));
  EXPECT_EQ("C:\\X Y\\", DosWord(1));
  EXPECT_EQ("", DosWord(2));
  DosSetCommandLine(1, argv);
  EXPECT_EQ(0, DosWordCount());
}

// Each case starts a child from a soft limit below its hard one (lowering either is open to any
// user) and holds the raise to the hard limit the child then has, not to any fixed number.
TEST(FileLimit, SoftLimitIsRaisedToTheHardOne) {
  rlimit start = {};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &start)) << std::strerror(errno);
  if (start.rlim_max < 2) {
    GTEST_SKIP() << "the hard limit of open files is " << start.rlim_max << ": no soft limit lies below it";
  }
  const rlim_t hard = start.rlim_max;
  // A hard limit set before the kernel's bound on open files was lowered lies beyond that bound,
  // and the soft one can then not reach it: the raise leaves it where it was.
  const ChildResult at_hard = RunInChild("/", [&] {
    const rlimit raised = {hard, hard};
    _exit(setrlimit(RLIMIT_NOFILE, &raised) == 0 ? 0 : 1);
  });
  if (at_hard.Status != 0) GTEST_SKIP() << "the kernel refuses a soft limit of open files as high as the hard one, " << hard;
  const struct {
    rlim_t Soft, Hard;
  } cases[] = {
      {std::min<rlim_t>(64, hard - 1), hard},   // the hard limit the test was given
      {1, std::min<rlim_t>(100, hard)},         // a lower one, set here
  };
  for (const auto& c : cases) {
    const ChildResult result = RunInChild("/", [&] {
      const rlimit lowered = {c.Soft, c.Hard};
      if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
        std::fprintf(stderr, "setrlimit to %llu of %llu: %s", static_cast<unsigned long long>(c.Soft),
                     static_cast<unsigned long long>(c.Hard), std::strerror(errno));
        _exit(2);
      }
      DosRaiseFileLimit();
      rlimit now = {};
      if (getrlimit(RLIMIT_NOFILE, &now) != 0) _exit(3);
      std::fprintf(stderr, "soft %llu, hard %llu", static_cast<unsigned long long>(now.rlim_cur),
                   static_cast<unsigned long long>(now.rlim_max));
      _exit(now.rlim_cur == c.Hard && now.rlim_max == c.Hard ? 0 : 1);
    });
    EXPECT_EQ(0, result.Status) << "from a soft limit of " << c.Soft << " under a hard one of " << c.Hard << ": "
                                << result.Stderr;
  }
}

class DirLock : public PlatformTest {};

TEST_F(DirLock, ASecondRunWaitsForTheFirstAndNoFileIsLeft) {
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t first = fork();
  if (first == 0) {
    close(ready[0]);
    ForgetNameMaps();
    if (DosLockCurrentDir() != DosOk) _exit(90);
    if (DosLockCurrentDir() != DosOk) _exit(91);  // the same process again: no wait
    if (write(ready[1], "L", 1) != 1) _exit(92);
    usleep(300 * 1000);
    WriteFileBytes(dir / "first-done", "");
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(1, read(ready[0], &byte, 1));
  close(ready[0]);
  const ChildResult second = RunInChild(dir.Path(), [&] {
    ForgetNameMaps();
    if (DosLockCurrentDir() != DosOk) _exit(90);
    _exit(PathPresent(dir / "first-done") ? 0 : 1);
  });
  int status = 0;
  waitpid(first, &status, 0);
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(0, second.Status);
  const std::map<std::string, std::string> want = {{"first-done", ""}};
  EXPECT_EQ(want, SnapshotTree(dir.Path()));
}

// A preview waits as a run does, and then holds no lock: a run started meanwhile takes its own at once.
TEST_F(DirLock, APreviewHoldsNoLockThatWouldHoldARunBack) {
  const ChildResult preview = RunInChild(dir.Path(), [&] {
    ForgetNameMaps();
    if (DosLockCurrentDir("", LockUse::Preview) != DosOk) _exit(90);
    const int other = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    _exit(flock(other, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  });
  EXPECT_EQ(0, preview.Status);
  EXPECT_EQ("", preview.Stderr);
}

// Whoever holds a lock in the way is named as /proc/locks tells it: an OFD lock by no process, a
// shared flock not at all to one who wants to share it.
TEST_F(DirLock, TheHoldersOfALockAreNamedAsTheSystemTellsThem) {
  std::string me = "process " + std::to_string(getpid()) + " (";
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  const passwd* user = getpwuid(geteuid());
  me += comm + "), user " + (user != nullptr ? std::string(user->pw_name) : "with id " + std::to_string(geteuid()));
  struct Case {
    std::string what;
    std::function<bool(int)> lock;
    bool for_writing;
    std::string want;
  } const cases[] = {
      {"an exclusive flock", [](int fd) { return flock(fd, LOCK_EX) == 0; }, false, me},
      {"a shared flock, to share", [](int fd) { return flock(fd, LOCK_SH) == 0; }, false, ""},
      {"a shared flock, to write", [](int fd) { return flock(fd, LOCK_SH) == 0; }, true, me},
      {"a POSIX read lock", [](int fd) {
         struct flock range = {};
         range.l_type = F_RDLCK;
         return fcntl(fd, F_SETLK, &range) == 0;
       }, true, me},
      {"an OFD read lock", [](int fd) {
         struct flock range = {};
         range.l_type = F_RDLCK;
         return fcntl(fd, F_OFD_SETLK, &range) == 0;
       }, true, "an OFD lock, which names no process"},
      {"no lock", [](int) { return true; }, true, ""},
  };
  if (access("/proc/locks", R_OK) != 0) GTEST_SKIP() << "no /proc/locks here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dir / "LOCKED", "");
    const int fd = open((dir / "LOCKED").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_LE(0, fd);
    ASSERT_TRUE(c.lock(fd));
    EXPECT_EQ(c.want, LockHolders(fd, c.for_writing));
    close(fd);
  }
}

TEST(MaskControls, ShowsEachControlCharacterAsOneMark) {
  struct Case {
    std::string text, want;
  } const cases[] = {
      {"plain \xD0\x9F\xD1\x80\xD0\xB8", "plain \xD0\x9F\xD1\x80\xD0\xB8"},  // "При" stays
      {"x\x1B]0;title\x07\x1B[2J", "x?]0;title??[2J"},
      {"a\tb\nc\rd\x7F" "e", "a?b?c?d?e"},
      {std::string("n\0ul", 4), "n?ul"},
      {"csi \xC2\x9B" "2J, nel \xC2\x85, nbsp \xC2\xA0", "csi ?2J, nel ?, nbsp \xC2\xA0"},
      {"cut \xC2", "cut \xC2"},
      {"lone \x9B" "2J \x85, and \xA0\xE0 stay", "lone ?2J ?, and \xA0\xE0 stay"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x82", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xE2?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string buffer = c.text;
    buffer.resize(MaskControls(c.text, buffer.data()));
    EXPECT_EQ(c.want, buffer);
  }
}

TEST(ErrorLines, ShowControlCharactersAsMarksAlsoAcrossPartsAndBuffers) {
  const std::string long_name = std::string(511, 'n') + "\xC2\x9B" + "2J";
  const std::string euro_cut = std::string(510, 'n') + "\xE2\x82\xAC";  // "€" across the buffer's end
  struct Case {
    std::vector<std::string> parts;
    std::string want;
  } const cases[] = {
      {{"kovra: ", "a\x1B[2J", ": fixed words"}, "kovra: a?[2J: fixed words\n"},
      {{"kovra: a\xC2", "\x9B" "b"}, "kovra: a?b\n"},
      {{long_name}, std::string(511, 'n') + "?2J\n"},
      {{euro_cut}, euro_cut + "\n"},
  };
  for (const Case& c : cases) {
    const ChildResult result = RunInChild("/", [&] {
      if (c.parts.size() == 1) DosWriteErrorLine({c.parts[0]});
      if (c.parts.size() == 2) DosWriteErrorLine({c.parts[0], c.parts[1]});
      if (c.parts.size() == 3) DosWriteErrorLine({c.parts[0], c.parts[1], c.parts[2]});
    });
    EXPECT_EQ(c.want, result.Stderr);
  }
}

}  // namespace
}  // namespace kovra::test
