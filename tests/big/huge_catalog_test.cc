// A catalog past 4 GiB: every position in it is a 64-bit one. Its only change lies past the 4 GiB
// mark, so that a position cut to 32 bits would put the change, or the lines in front of it,
// anywhere but where they are. It is made of real lines (a sparse hole would be one line of NUL
// bytes, which a rewrite refuses) and compared with what it must become block by block, without a
// second copy on the disk.
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "hostile/hostile_fixture.h"
#include "support/big_tests.h"

namespace kovra::test {
namespace {

// Writing and reading 8.6 GB is left to the optimised builds that run without sanitizers.
#if defined(NDEBUG)
constexpr bool SlowBuild = Sanitized;
#else
constexpr bool SlowBuild = true;
#endif

constexpr std::uint64_t FourGiB = std::uint64_t{1} << 32;

// The free text the catalog is made of up to the change: 64 characters and CR LF.
std::string FillerLine(std::uint64_t n) {
  std::string line = "line " + std::to_string(n) + " of the free text in front of the only change";
  line.resize(64, '.');
  return line + CRLF;
}

// Writes count copies of one block of lines to fd; false where the disk does not take them.
bool WriteBlocks(int fd, const std::string& block, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return false;
  }
  return true;
}

TEST(HugeCatalog, AChangePastFourGiBIsMadeThereAndNowhereElse) {
  if (!BigTestsAsked()) GTEST_SKIP() << "writes and reads 8.6 GB: a big test, run where KOVRA_BIG_TESTS=1";
  if (SlowBuild) GTEST_SKIP() << "writes and reads 8.6 GB: left to the optimised builds";
  ScratchDir dir;
  struct statvfs fs = {};
  ASSERT_EQ(0, statvfs(dir.Path().c_str(), &fs));
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  // The catalog and its copy, side by side for a moment, and room to spare.
  if (free_bytes < 2 * FourGiB + (std::uint64_t{2} << 30)) GTEST_SKIP() << "less than 10 GiB free under /tmp";

  // One block of 16,384 lines of 66 bytes: 1,081,344 bytes; 3,973 blocks pass 4 GiB.
  std::string block;
  for (std::uint64_t n = 0; n < 16384; ++n) block += FillerLine(n);
  const std::uint64_t blocks = FourGiB / block.size() + 1;
  const std::string changed_in = CatLine("the only change", "    ", "NOTES.TXT");
  const std::string changed_out = CatLine("the only change", "    ", "notes.txt");
  const std::string end = "free text after it" + CRLF;
  {
    const int fd = open((dir / "DELKAR.DIR").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const bool written = WriteBlocks(fd, block, blocks) && write(fd, changed_in.data(), changed_in.size()) ==
                                                                static_cast<ssize_t>(changed_in.size()) &&
                         write(fd, end.data(), end.size()) == static_cast<ssize_t>(end.size());
    close(fd);
    if (!written) GTEST_SKIP() << "the disk did not take the catalog";
  }
  WriteFileBytes(dir / "NOTES.TXT", "n");
  const std::uint64_t size = blocks * block.size() + changed_in.size() + end.size();
  ASSERT_GT(blocks * block.size(), FourGiB);

  ChildResult result = RunOn(dir.Path());
  EXPECT_EQ(Opening(dir.Path()) + Lines({"Серьезных изменений нет"}), result.Stdout);
  EXPECT_EQ(0, result.Status) << result.Stderr;
  EXPECT_EQ("", result.Stderr);

  // Block by block: the filler as it was, then the changed line, then the end.
  const int fd = open((dir / "DELKAR.DIR").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(static_cast<off_t>(size), lseek(fd, 0, SEEK_END));
  ASSERT_EQ(0, lseek(fd, 0, SEEK_SET));
  std::string got(block.size(), '\0');
  std::uint64_t differing_blocks = 0;
  for (std::uint64_t i = 0; i < blocks; ++i) {
    if (read(fd, got.data(), got.size()) != static_cast<ssize_t>(got.size()) || got != block) ++differing_blocks;
  }
  EXPECT_EQ(0u, differing_blocks);
  std::string rest(changed_out.size() + end.size() + 1, '\0');
  const ssize_t tail = read(fd, rest.data(), rest.size());
  close(fd);
  ASSERT_GE(tail, 0);
  rest.resize(static_cast<std::size_t>(tail));
  EXPECT_EQ(changed_out + end, rest);
  // Only the names: the catalog is too large to hold in memory.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_FALSE(IsTempCopyName(entry.path().filename().string())) << entry.path();
}

}  // namespace
}  // namespace kovra::test
