// The line codec's pass over one catalog in memory, with each kernel the processor has: free text
// by CopyShortLines, every other line by ReadAttrLine and WriteAttrLine, through buffers set up by
// hand, so that no system call and no catalog update is timed. The CPU work of a big rewrite is
// mostly this pass, and a run's own time scatters too much with the kernel's copying to show a
// change of a few per cent in it.
//
//   kovra_codec_pass FILE [ROUNDS [KERNEL]]
//                                    prints, per kernel, the least and the median time of ROUNDS
//                                    passes (default 21) and a hash of the bytes written, which
//                                    every kernel must give alike; then the same for a memcpy of
//                                    the file, the limit of the machine. With KERNEL, only that
//                                    kernel runs, and no memcpy (for a profiler)
//
// KOVRA_CODEC_KERNEL=NAME leaves out the kernels better than NAME, as the program does.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "text/codec/codec_kernels.h"
#include "text/codec/line_codec.h"
#include "text/text_file.h"

namespace {

using namespace kovra;

constexpr TextIndex SourceBytes = ShallowTextBufferSize;  // as a big catalog is read
constexpr int FreeTextChars = 68;             // the longest line an update leaves as it is
// A line that may run past the bytes in hand is read from the next stretch; none is this long.
constexpr int LongestLine = 1024;

// The target is never written out: it holds what one call of CopyShortLines may write from a
// whole stretch (a run of lines in written form fills it up to the room it leaves, TABs widen eight
// times), and is hashed and emptied once it is half full.
std::uint8_t Written[16 * SourceBytes];
AttrLine Line;

// A hash of the bytes written, one word in eight and the count: enough to tell two kernels apart
// that write differently, at little cost next to the pass (the model test compares every byte).
void Hash(std::uint64_t& hash, const std::uint8_t* bytes, int count) {
  for (int i = 0; i + 8 <= count; i += 64) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, sizeof word);
    hash = (hash ^ word) * 1099511628211ull;
  }
  hash = (hash ^ static_cast<std::uint64_t>(count)) * 1099511628211ull;
}

// One pass; returns the hash of every byte written.
std::uint64_t Pass(std::string& data) {
  std::uint64_t hash = 1469598103934665603ull;
  TextFile source;
  TextFile target;
  target.Mode = TextMode::Writing;
  target.Buffer = Written;
  target.BufferSize = sizeof Written;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t count = std::min<std::size_t>(SourceBytes, data.size() - at);
    const bool last = at + count == data.size();
    // A buffer that a refill would find at the end: the codec stops at its last byte.
    source.Mode = TextMode::Reading;
    source.Buffer = reinterpret_cast<std::uint8_t*>(data.data() + at);
    source.BufferSize = SourceBytes;
    source.Fill = static_cast<TextIndex>(count);
    source.Position = 0;
    source.AtPhysicalEnd = true;
    for (;;) {
      CopyShortLines(source, target, FreeTextChars);
      if (target.Position > target.BufferSize / 2) {
        Hash(hash, Written, target.Position);
        target.Position = 0;
      }
      if (source.Position >= source.Fill || (!last && source.Fill - source.Position < LongestLine)) break;
      ReadAttrLine(source, Line);
      WriteAttrLine(target, Line);
    }
    if (source.Position == 0) break;
    at += source.Position;
  }
  Hash(hash, Written, target.Position);
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kovra_codec_pass FILE [ROUNDS [KERNEL]]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) {
    std::fprintf(stderr, "kovra_codec_pass: cannot read %s\n", argv[1]);
    return 1;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  const std::string only = argc > 3 ? argv[3] : "";
  for (const CodecKernel* kernel : UsableKernels()) {
    if (!only.empty() && only != kernel->Name) continue;
    UseKernel(*kernel);
    std::vector<double> ms;
    std::uint64_t hash = 0;
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      hash = Pass(data);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-14s least %7.2f ms  median %7.2f ms  %7.1f MB/s  hash %016llx\n", kernel->Name, ms[0],
                ms[ms.size() / 2], static_cast<double>(data.size()) / 1e3 / ms[0],
                static_cast<unsigned long long>(hash));
  }
  if (!only.empty()) return 0;
  std::vector<char> copy(data.size());
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), data.data(), data.size());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-14s least %7.2f ms  median %7.2f ms  %7.1f MB/s\n", "memcpy", ms[0], ms[ms.size() / 2],
              static_cast<double>(data.size()) / 1e3 / ms[0]);
  return copy[0] == 0 && copy.size() == 1 ? 3 : 0;  // the copy used, so that it is not left out
}
