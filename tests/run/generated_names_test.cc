#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/name_map.h"
#include "run/run_fixture.h"

namespace kovra::test {
namespace {

// The first two names of a folder of photos, in a fixed sequence, whose generated names are the
// same: a clash built on purpose, since random names meet too rarely to be waited for.
std::pair<std::string, std::string> ClashingPair() {
  std::unordered_map<std::string, std::string> seen;
  for (int i = 0;; ++i) {
    std::string host = "photo ";
    host += std::to_string(i);
    host += ".jpeg";
    auto [held, fresh] = seen.emplace(GeneratedDosName(host, 0), host);
    if (!fresh) return {held->second, host};
  }
}

// The birth time of a file in nanoseconds, or -1 where its file system keeps none.
long long BirthOf(const std::string& path) {
  struct statx status;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &status) != 0 || !(status.stx_mask & STATX_BTIME)) return -1;
  return status.stx_btime.tv_sec * 1000000000LL + status.stx_btime.tv_nsec;
}

std::string Lower(std::string name) {
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return name;
}

// The bytes of the file that the DOS name means in dir, as every service of the run sees it.
std::string ContentUnder(const std::string& dir, const std::string& dos_name) {
  char start[4096];
  EXPECT_NE(nullptr, getcwd(start, sizeof start));
  ForgetNameMaps();
  std::string content = "<none>";
  DosHandle handle = NoHandle;
  if (DosChangeDir(dir) == DosOk && DosOpen(dos_name, DosOpenMode::Read, &handle) == DosOk) {
    char bytes[64];
    std::uint32_t got = 0;
    if (DosRead(handle, bytes, sizeof bytes, &got) == DosOk) content.assign(bytes, got);
    DosClose(handle);
  }
  EXPECT_EQ(0, chdir(start));
  ForgetNameMaps();
  return content;
}

TEST(GeneratedNames, TheOlderOfAClashingPairKeepsItsNameAndItsLine) {
  const auto [a, b] = ClashingPair();
  // The newcomer sorts first by host name, which alone would give it the name.
  const std::string older = std::max(a, b);
  const std::string newer = std::min(a, b);
  const std::string name = Lower(GeneratedDosName(older, 0));
  ScratchDir dir;
  WriteFileBytes(dir / older, "older");
  if (BirthOf(dir / older) < 0) GTEST_SKIP() << "the file system keeps no birth times";
  const std::string line = Cp866("Старое фото") + std::string(52, ' ') + "\xB3    \xB3" + name + CRLF;
  WriteFileBytes(dir / "DELKAR.DIR", line);
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Серьезных изменений нет"}), RunOn(dir.Path()).Stdout);

  // The file system's clock moves in ticks: the newcomer is made again until it is born later.
  for (int tries = 0;; ++tries) {
    WriteFileBytes(dir / newer, "newer");
    if (BirthOf(dir / newer) > BirthOf(dir / older)) break;
    ASSERT_LT(tries, 1000) << "no later birth time";
    ASSERT_EQ(0, unlink((dir / newer).c_str()));
    usleep(1000);
  }
  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Новых файлов - 1"}), result.Stdout);
  const std::string catalog = ReadFileBytes(dir / "DELKAR.DIR");
  EXPECT_EQ(line, catalog.substr(0, line.size()));
  EXPECT_EQ(std::string::npos, catalog.find(name, line.size())) << "the newcomer is listed under the old name";
  EXPECT_EQ("older", ContentUnder(dir.Path(), GeneratedDosName(older, 0)));
}

}  // namespace
}  // namespace kovra::test
