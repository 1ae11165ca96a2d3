// The line codec's kernel with the 32-byte vector instructions and the byte shuffle of later
// x86-64 processors (with their bit-count and bit-field instructions, asked of the processor at run
// time): 64 bytes are compared 32 at a time, and the copy of a short line without a TAB gathers the
// bytes it keeps with the byte shuffle rather than copying the runs between its edits.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "text/bit_words.h"
#include "text/codec/codec_kernels.h"
#include "text/control_bytes.h"

// Everything below, and only that, is compiled for the kernel's instructions: the headers above
// keep the baseline, so that no inline copy of theirs that this file emits needs more.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt,bmi,bmi2")
#endif

namespace kovra::avx2 {
namespace {

#include "text/codec/kernel_blocks.h"
#include "text/codec/kernel_vector_blocks.h"
#include "text/codec/kernel_held_blocks.h"

[[gnu::always_inline]] inline int CountBits(std::uint64_t bits) { return __builtin_popcountll(bits); }

// For each byte of eight bits, the places of its set bits in order, as byte-shuffle indices: the
// shuffle then gathers the bytes that a mask keeps of eight.
struct GatherTable {
  std::uint8_t Order[256][WordBytes];
};
constexpr GatherTable MakeGatherTable() {
  GatherTable table{};
  for (int bits = 0; bits < 256; ++bits) {
    int n = 0;
    for (int i = 0; i < WordBytes; ++i) {
      if (bits & (1 << i)) table.Order[bits][n++] = static_cast<std::uint8_t>(i);
    }
  }
  return table;
}
constexpr GatherTable GatherIndices = MakeGatherTable();

// Stores the bytes of the 64 at in whose bits keep sets, in order, from out on, and returns where
// they end; up to 8 bytes more are stored behind. Eight bytes at a time, without a branch.
[[gnu::always_inline]] inline std::uint8_t* Gather(
    std::uint8_t* out, const std::uint8_t* in, std::uint64_t keep) {
  for (int i = 0; i < ScanBytes / WordBytes; ++i) {
    const unsigned bits = static_cast<unsigned>(keep >> (WordBytes * i)) & 0xFF;
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + WordBytes * i));
    const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(GatherIndices.Order[bits]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
    out += __builtin_popcount(bits);
  }
  return out;
}

// The marks of 64 bytes, 32 at a time.
[[gnu::always_inline]] inline Marks MarksOf(const std::uint8_t* bytes) {
  const __m256i escape = _mm256_set1_epi8(AttrEscape);
  const __m256i tab = _mm256_set1_epi8(Tab);
  const __m256i cr = _mm256_set1_epi8(Cr);
  const __m256i end = _mm256_set1_epi8(EndOfData);
  Marks marks;
  for (int i = 0; i < ScanBytes / 32; ++i) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * i));
    // The bits of each 32, as one unsigned 32-bit mask (no lambda: it would not share the target).
    const std::uint32_t escapes = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, escape)));
    const std::uint32_t tabs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, tab)));
    const std::uint32_t ends = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, end))));
    marks.Escapes |= static_cast<std::uint64_t>(escapes) << (32 * i);
    marks.Tabs |= static_cast<std::uint64_t>(tabs) << (32 * i);
    marks.Ends |= static_cast<std::uint64_t>(ends) << (32 * i);
  }
  return marks;
}

[[gnu::always_inline]] inline RunMarks RunMarksOf(const std::uint8_t* bytes) {
  const __m256i escape = _mm256_set1_epi8(AttrEscape);
  const __m256i tab = _mm256_set1_epi8(Tab);
  const __m256i cr = _mm256_set1_epi8(Cr);
  const __m256i lf = _mm256_set1_epi8(Lf);
  const __m256i end = _mm256_set1_epi8(EndOfData);
  RunMarks marks;
  for (int i = 0; i < ScanBytes / 32; ++i) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * i));
    const std::uint32_t crs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr)));
    const std::uint32_t lfs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
    const std::uint32_t escapes = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, escape)));
    const std::uint32_t stops = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, tab), _mm256_cmpeq_epi8(v, end))));
    marks.Crs |= static_cast<std::uint64_t>(crs) << (32 * i);
    marks.Lfs |= static_cast<std::uint64_t>(lfs) << (32 * i);
    marks.Escapes |= static_cast<std::uint64_t>(escapes) << (32 * i);
    marks.Stops |= static_cast<std::uint64_t>(stops) << (32 * i);
  }
  return marks;
}

// For each byte of a 32-byte vector, the place within its 16 bytes of the last byte at or before
// it that sets marks (one bit per byte, from its byte First on), or 0xFF where there is none in its
// 16: the place plus one of each byte marked is carried forward in doubling steps, as the largest.
template <int First>
[[gnu::always_inline]] inline __m256i LastMarked(std::uint64_t sets) {
  // The mask as bytes, 0xFF where it has a bit: each of its bytes spread over the eight it stands for.
  const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(sets));
  const __m256i bit_of_byte = _mm256_set1_epi64x(0x8040201008040201ll);
  const __m256i spread = _mm256_setr_epi64x(First * 0x0101010101010101ll, (First + 1) * 0x0101010101010101ll,
                                            (First + 2) * 0x0101010101010101ll, (First + 3) * 0x0101010101010101ll);
  const __m256i marked =
      _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(mask, spread), bit_of_byte), bit_of_byte);
  const __m256i places = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7,
                                          8, 9, 10, 11, 12, 13, 14, 15, 16);
  __m256i last = _mm256_and_si256(marked, places);
  last = _mm256_max_epu8(last, _mm256_bslli_epi128(last, 1));
  last = _mm256_max_epu8(last, _mm256_bslli_epi128(last, 2));
  last = _mm256_max_epu8(last, _mm256_bslli_epi128(last, 4));
  last = _mm256_max_epu8(last, _mm256_bslli_epi128(last, 8));
  return _mm256_sub_epi8(last, _mm256_set1_epi8(1));
}

// The attribute in force at every byte of the 64 at bytes, compared with the byte after it: one bit
// per byte, set where they are equal. An attribute comes into force behind each bit of sets, that
// of the byte there; emitted is the one in force at the first byte. Where a line starts (Lines:
// a set standing on an LF, which no attribute of a code checked is), the one every line starts
// with. Without a loop over the codes, whose number varies from block to block and whose end is
// then mispredicted: the attribute in force is found for all 64 at once, within each 16 by a byte
// shuffle.
template <bool Lines>
[[gnu::always_inline]] inline std::uint64_t SameAsInForce(const std::uint8_t* bytes, std::uint64_t sets,
                                                          std::uint8_t emitted) {
  const __m256i from_low = LastMarked<0>(sets);
  const __m256i from_high = LastMarked<4>(sets);
  __m256i low = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)), from_low);
  __m256i high = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32)), from_high);
  // Where none came into force in its 16 bytes (0xFF), a byte takes the one in force at their start:
  // found for each 16 from the mask, not from the 16 before it, so that none waits for another.
  std::uint32_t in_force = emitted;
  for (int i = 1; i < 4; ++i) {
    const std::uint64_t before = _bzhi_u64(sets, 16 * i);
    const std::uint8_t attr = before != 0 ? bytes[63 - HighZeros(before)] : emitted;
    in_force |= static_cast<std::uint32_t>(attr) << (8 * i);
  }
  const __m256i each = _mm256_set1_epi32(static_cast<int>(in_force));
  const __m256i spread_low = _mm256_setr_epi64x(0, 0, 0x0101010101010101ll, 0x0101010101010101ll);
  const __m256i spread_high = _mm256_setr_epi64x(0x0202020202020202ll, 0x0202020202020202ll, 0x0303030303030303ll,
                                                 0x0303030303030303ll);
  low = _mm256_blendv_epi8(low, _mm256_shuffle_epi8(each, spread_low), from_low);
  high = _mm256_blendv_epi8(high, _mm256_shuffle_epi8(each, spread_high), from_high);
  if constexpr (Lines) {
    const __m256i lf = _mm256_set1_epi8(Lf);
    const __m256i start = _mm256_set1_epi8(static_cast<char>(DefaultAttr));
    low = _mm256_blendv_epi8(low, start, _mm256_cmpeq_epi8(low, lf));
    high = _mm256_blendv_epi8(high, start, _mm256_cmpeq_epi8(high, lf));
  }
  const __m256i next_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 1));
  const __m256i next_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 33));
  const std::uint32_t same_low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, next_low)));
  const std::uint32_t same_high =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, next_high)));
  return static_cast<std::uint64_t>(same_high) << 32 | same_low;
}

// One bit per byte of the 64 at bytes, set at each code of live (a mask of codes, none in the last
// byte) whose attribute is that of the code of live before it, or emitted for the first: the codes
// that change nothing.
[[gnu::always_inline]] inline std::uint64_t SameAsBefore(
    const std::uint8_t* bytes, std::uint64_t live, std::uint8_t emitted) {
  return live & SameAsInForce<false>(bytes, live << 1, emitted);
}

#include "text/codec/kernel_plain_hooks.h"

[[gnu::always_inline]] inline std::uint64_t KernelAttrChanges(const std::uint8_t* attrs, bool first) {
  return AttrChanges(attrs, first);
}

// The same across the lines of a run: a CR's LF starts a line, and a code whose attribute is an LF
// is a fault already.
[[gnu::always_inline]] inline std::uint64_t RepeatsInRun(const std::uint8_t* bytes, std::uint64_t codes,
                                                         std::uint64_t crs, std::uint8_t in_force) {
  return codes & SameAsInForce<true>(bytes, (codes | crs) << 1, in_force);
}

// The block copy with the 32-byte vectors and the byte shuffle: the bytes kept are gathered straight
// into the target eight at a time, and only the TABs are visited on the way. A code in the last
// byte is left to the next block, which then starts with it, so that what a block keeps fits one
// 64-bit mask.
template <bool Checked>
[[gnu::always_inline]] inline BlockEnd KernelCopyBlock(
    const std::uint8_t* bytes, int limit, int max_chars, ShortCopy& copy, int* at) {
  const Marks marks = MarksOf(bytes);
  if ((marks.Escapes | marks.Tabs | marks.Ends) == 0) return CopyPlainBlock(bytes, max_chars, copy, at);
  HeldBlock block;
  if (!LayOutHeldBlock<Checked>(bytes, marks, limit, max_chars, copy, &block)) return BlockEnd::Decline;
  const std::uint64_t codes = block.Codes, tabs = block.Tabs, keep = block.Keep;
  const int stop = block.Stop;

  // Without a TAB, the bytes kept are gathered straight into the target (or, where no code is left
  // out, copied as they stand), and nothing is read back. With TABs, they are gathered aside and
  // copied on between the TABs' blanks: copying the runs between the edits from the block instead,
  // as CopyBlock does, measured slower.
  std::uint8_t* out = copy.Out;
  int extra = 0;  // the blanks of the TABs so far beyond their byte
  const bool whole = (block.Dropped & block.InLine) == 0;
  if (tabs == 0 && whole) {
    CopyRun(out, bytes, stop);
    copy.Out = out + stop;
  } else if (tabs == 0) {
    copy.Out = Gather(out, bytes, keep);
  } else {
    // The bytes kept gathered aside first, where TABs are to be widened between them.
    std::uint8_t gathered[ScanBytes + 2 * ScanBytes];
    const std::uint8_t* const kept = whole ? bytes : gathered;
    const int kept_len = whole ? stop : static_cast<int>(Gather(gathered, bytes, keep) - gathered);
    int span = 0;
    int from = 0;
    const std::uint64_t blanks = Ones * Blank;
    for (std::uint64_t rest = tabs; rest != 0; rest &= rest - 1) {
      const int k = LowestBit(rest);
      const std::uint64_t below = (std::uint64_t{1} << k) - 1;
      const int to = __builtin_popcountll(keep & below);
      std::memcpy(out, kept + span, ScanBytes);
      out += to - span;
      const int count = copy.Chars + k + extra - 2 * __builtin_popcountll(codes & below);
      const int width = (count | (TabStop - 1)) + 1 - count;
      std::memcpy(out, &blanks, WordBytes);
      out += width;
      extra += width - 1;
      span = to + 1;
      from = k + 1;
    }
    CopyRun(out, kept + span, stop - from);
    copy.Out = out + (kept_len - span);
  }
  return EndBlock(bytes, stop - block.CodeBytes + extra, max_chars, block.Ends != 0 ? block.LineEnd : -1, stop,
                  copy, at);
}

}  // namespace

const CodecKernel Kernel = {"avx2", DecodeLine, CopyLines, SkipBlocks, EncodeChanges, EncodeSlack};

}  // namespace kovra::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
