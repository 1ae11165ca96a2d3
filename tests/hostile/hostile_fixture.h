// Helpers for the tests of hostile directories: catalog lines as users write them, the leftovers a
// stopped run may leave, and the wrappers that run the built binary with limits or as another user.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "platform/temp_copies.h"
#include "run/run_fixture.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace kovra::test {

inline const std::string Bar = "\xB3";
inline const std::string MarkLoopText = "\xE6\xA8\xAA\xAB";  // "цикл"

// The conversion that a refusal of LF line ends prints for the catalog at path.
inline std::string LfConversion(const std::string& path) {
  return "LC_ALL=C sed -i '/\\r$/b;/\\(^\\|[^\\x02]\\)\\(\\x02\\x02\\)*\\x02$/b;s/$/\\r/' " + path;
}

// One catalog line: the description padded to 63 characters, the bars around the marker, two blanks
// of gap, the name and what follows it.
inline std::string CatLine(std::string_view desc, std::string_view mark, std::string_view name,
                           std::string_view tail = "") {
  std::string line(desc);
  line.resize(63, ' ');
  return line + Bar + std::string(mark) + Bar + "  " + std::string(name) + std::string(tail) + CRLF;
}

// The tree the memory sweeps run on: a nested catalog to rewrite and a new file to append.
inline void WriteMemoryFixture(const std::string& dir) {
  WriteFileBytes(dir + "/DELKAR.DIR", "head" + CRLF + CatLine("x", " >> ", "X.DIR") + CatLine("gone", "    ", "GONE.TXT"));
  WriteFileBytes(dir + "/X.DIR", CatLine("notes", " ?? ", "NOTES.TXT") + CatLine("sub", "    ", "sub\\"));
  WriteFileBytes(dir + "/NOTES.TXT", "notes");
  WriteFileBytes(dir + "/SUB/ZEL.DIR", "");
  WriteFileBytes(dir + "/NEW.TXT", "");
}

// The catalog without the header line of the section a run appends: a run on the far side of
// midnight dates it a day later than the run it is compared with.
inline std::string WithoutSectionHeader(const std::string& bytes) {
  const std::string header = "\r\n" + std::string(43, '\xC4') + " ";
  const std::size_t at = bytes.find(header);
  if (at == std::string::npos) return bytes;
  const std::size_t end = bytes.find("\r\n", at + 2);
  return bytes.substr(0, at + 2) + (end == std::string::npos ? "" : bytes.substr(end));
}

// True in a build under AddressSanitizer, which reserves address space and runs everything slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool Sanitized = true;
#else
inline constexpr bool Sanitized = false;
#endif
#else
inline constexpr bool Sanitized = false;
#endif

// True when a program of that name is on the PATH.
inline bool HaveTool(const std::string& tool) {
  const char* path = getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return false;
}

// True for the host name of one of the program's temporary copies.
inline bool IsTempCopyName(std::string_view name) { return IsCopyHostName(name); }

// A name of the copies' pattern, its check digits right, as a killed run leaves it.
inline const std::string StaleCopyName = ".kovra~00000000beefb64bab52";

inline mode_t ModeOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return st.st_mode;
}

// The name of user uid as a lock's holder is told: the login name, else "with id N".
inline std::string UserName(uid_t uid = geteuid()) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? std::string(entry->pw_name) : "with id " + std::to_string(uid);
}

// The name the system gives this process (what /proc/PID/comm holds).
inline std::string ProcessName() {
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  return name;
}

}  // namespace kovra::test
