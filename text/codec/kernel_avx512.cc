// The line codec's kernel with the 64-byte vector instructions of AVX-512 (F, BW, VL and VBMI2,
// with the bit-count and bit-field instructions, asked of the processor and of the system at run
// time): a block of 64 bytes is one vector, its marks one comparison each, and the copy of a short
// line keeps its bytes with the byte compress, which leaves out the codes that change nothing in
// one instruction, straight into the target.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "text/bit_words.h"
#include "text/codec/codec_kernels.h"
#include "text/control_bytes.h"

// Everything below, and only that, is compiled for the kernel's instructions: the headers above
// keep the baseline, so that no inline copy of theirs that this file emits needs more.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi,bmi2"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi,bmi2")
#endif

namespace kovra::avx512 {
namespace {

#include "text/codec/kernel_blocks.h"
#include "text/codec/kernel_vector_blocks.h"
#include "text/codec/kernel_held_blocks.h"

[[gnu::always_inline]] inline int CountBits(std::uint64_t bits) { return __builtin_popcountll(bits); }

[[gnu::always_inline]] inline __m512i Load(const std::uint8_t* bytes) { return _mm512_loadu_si512(bytes); }

[[gnu::always_inline]] inline std::uint64_t Equal(__m512i v, std::uint8_t byte) {
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(byte)));
}

[[gnu::always_inline]] inline Marks MarksIn(__m512i v) {
  Marks marks;
  marks.Escapes = Equal(v, AttrEscape);
  marks.Tabs = Equal(v, Tab);
  marks.Ends = Equal(v, Cr) | Equal(v, EndOfData);
  return marks;
}

[[gnu::always_inline]] inline Marks MarksOf(const std::uint8_t* bytes) { return MarksIn(Load(bytes)); }

[[gnu::always_inline]] inline RunMarks RunMarksOf(const std::uint8_t* bytes) {
  const __m512i v = Load(bytes);
  RunMarks marks;
  marks.Crs = Equal(v, Cr);
  marks.Lfs = Equal(v, Lf);
  marks.Escapes = Equal(v, AttrEscape);
  marks.Stops = Equal(v, Tab) | Equal(v, EndOfData);
  return marks;
}

[[gnu::always_inline]] inline bool RunFirst() { return true; }

[[gnu::always_inline]] inline bool RunMarksAhead() { return true; }

// The 64 bytes of v moved up by Places bytes (1 to 32, a power of two), zeros in front (the
// masked form of the qword align, whose plain form leaves GCC warning of an undefined operand).
template <int Places>
[[gnu::always_inline]] inline __m512i ShiftedUp(__m512i v) {
  const __m512i zero = _mm512_setzero_si512();
  if constexpr (Places == 32) {
    return _mm512_maskz_alignr_epi64(0xFF, v, zero, 4);
  } else {
    const __m512i lanes = _mm512_maskz_alignr_epi64(0xFF, v, zero, 6);  // up by 16
    if constexpr (Places == 16) return lanes;
    else return _mm512_alignr_epi8(v, lanes, 16 - Places);
  }
}

// The block's characters compressed out of it, and their attributes with them: each byte is given
// the attribute of the nearest code in front of it (in six steps, each reaching twice as far as
// the one before), or the one in force where no code stands in front.
[[gnu::always_inline]] inline bool KernelDecodeBlock(const std::uint8_t* bytes, std::uint64_t codes, std::uint64_t tabs,
                                                     int stop, std::uint8_t* chars, std::uint8_t* attrs,
                                                     std::uint8_t* attr, int* n) {
  // A block without a code is copied as fast as it stands (DecodeLine's own copy and fill).
  if (tabs != 0 || codes == 0) return false;
  const std::uint64_t keep = _bzhi_u64(~0ull, static_cast<unsigned>(stop)) & ~(codes | codes << 1);
  const int count = CountBits(keep);
  if (*n + count >= MaxLineChars) return false;
  const __m512i v = Load(bytes);
  __m512i coloured = v;
  std::uint64_t known = codes << 1;  // the bytes whose attribute is found: at first, the codes' own
  const auto step = [&](__m512i moved, int places) {
    coloured = _mm512_mask_mov_epi8(coloured, ~known & known << places, moved);
    known |= known << places;
  };
  step(ShiftedUp<1>(coloured), 1);
  step(ShiftedUp<2>(coloured), 2);
  step(ShiftedUp<4>(coloured), 4);
  step(ShiftedUp<8>(coloured), 8);
  step(ShiftedUp<16>(coloured), 16);
  step(ShiftedUp<32>(coloured), 32);
  coloured = _mm512_mask_mov_epi8(_mm512_set1_epi8(static_cast<char>(*attr)), known, coloured);
  _mm512_storeu_si512(chars + *n, _mm512_maskz_compress_epi8(keep, v));
  _mm512_storeu_si512(attrs + *n, _mm512_maskz_compress_epi8(keep, coloured));
  *n += count;
  if (codes != 0) *attr = bytes[64 - HighZeros(codes)];
  return true;
}

// The changes of attribute of 64 characters in one comparison, with the attributes one place on
// (the byte expand puts the one every line starts with in front of the first).
[[gnu::always_inline]] inline std::uint64_t KernelAttrChanges(const std::uint8_t* attrs, bool first) {
  const __m512i now = Load(attrs);
  const __m512i before = first ? _mm512_mask_expand_epi8(_mm512_set1_epi8(static_cast<char>(DefaultAttr)), ~1ull, now)
                               : Load(attrs - 1);
  return ~_mm512_cmpeq_epi8_mask(now, before);
}

// The attributes of the codes compressed into one vector in order, each compared with the one
// before it, or with the one every line starts with for the first code of a line: those whose
// code or line end in front of them (found in the order of both, with the bit extract) is a CR.
[[gnu::always_inline]] inline std::uint64_t RepeatsInRun(const std::uint8_t* bytes, std::uint64_t codes,
                                                         std::uint64_t crs, std::uint8_t in_force) {
  const __m512i attrs = _mm512_maskz_compress_epi8(codes, Load(bytes + 1));
  __m512i before = _mm512_mask_expand_epi8(_mm512_set1_epi8(static_cast<char>(in_force)), ~1ull, attrs);
  const std::uint64_t events = codes | crs;
  const std::uint64_t code_events = _pext_u64(codes, events);
  const std::uint64_t behind_end = code_events & (_pext_u64(crs, events) << 1);
  const __m512i start = _mm512_set1_epi8(static_cast<char>(DefaultAttr));
  before = _mm512_mask_mov_epi8(before, _pext_u64(behind_end, code_events), start);
  const std::uint64_t same = _mm512_cmpeq_epi8_mask(attrs, before) & _bzhi_u64(~0ull, CountBits(codes));
  return _pdep_u64(same, codes);
}

// The codes that change nothing (kernel_vector_blocks.h): the attributes are compressed into one
// vector in order, each compared with the one before it, and the answers put back at their codes.
[[gnu::always_inline]] inline std::uint64_t SameAsBefore(const std::uint8_t* bytes, std::uint64_t live,
                                                         std::uint8_t emitted) {
  const __m512i v = Load(bytes);
  const __m512i attrs = _mm512_maskz_compress_epi8(live << 1, v);
  // Each attribute one place on, the first place given emitted: the byte expand into every place but
  // the first.
  const __m512i before = _mm512_mask_expand_epi8(_mm512_set1_epi8(static_cast<char>(emitted)), ~1ull, attrs);
  return _pdep_u64(_mm512_cmpeq_epi8_mask(attrs, before), live);
}

// One TAB of a block widened behind the bytes kept in front of it, which stand at out (the
// start of the block's bytes written): the bytes kept from the TAB on are stored there already,
// and those behind it are compressed anew behind its blanks. k is the TAB's place, 64 where there
// is none: the stores then fall behind the bytes kept and the counts take nothing of them. In
// plain arithmetic on whether it is there, as the count of TABs in a block is near random.
[[gnu::always_inline]] inline void WidenTab(std::uint8_t* out, __m512i v, std::uint64_t keep, std::uint64_t codes,
                                            int chars, int k, int* extra) {
  const std::uint64_t below = _bzhi_u64(~0ull, static_cast<unsigned>(k));
  const int there = -static_cast<int>(k < ScanBytes);
  const int count = chars + k + *extra - 2 * CountBits(codes & below);
  const int width = ((count | (TabStop - 1)) + 1 - count) & there;
  std::uint8_t* const at = out + CountBits(keep & below) + *extra;
  const std::uint64_t blanks = Ones * Blank;
  std::memcpy(at, &blanks, WordBytes);
  _mm512_storeu_si512(at + width, _mm512_maskz_compress_epi8(keep & ~(below << 1 | 1), v));
  *extra += (width - 1) & there;
}

// The block copy with the byte compress: the bytes kept, TABs among them, are compressed out of
// the block into the target; behind each TAB its blanks are stored, and the bytes kept after it
// compressed anew behind them (the first two TABs without a branch on whether they are there). A
// code in the last byte is left to the next block, which then starts with it, so that what a
// block keeps fits one 64-bit mask.
template <bool Checked>
[[gnu::always_inline]] inline BlockEnd KernelCopyBlock(const std::uint8_t* bytes, int limit, int max_chars,
                                                       ShortCopy& copy, int* at) {
  const __m512i v = Load(bytes);
  const Marks marks = MarksIn(v);
  if ((marks.Escapes | marks.Tabs | marks.Ends) == 0) return CopyPlainBlock(bytes, max_chars, copy, at);
  HeldBlock block;
  if (!LayOutHeldBlock<Checked>(bytes, marks, limit, max_chars, copy, &block)) return BlockEnd::Decline;
  const std::uint64_t codes = block.Codes, tabs = block.Tabs, keep = block.Keep;
  const int stop = block.Stop;

  // Every store is of a whole vector, within the room the copy has behind what it keeps; the
  // store behind a TAB overwrites what the one before it left behind the TAB.
  std::uint8_t* out = copy.Out;
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, v));
  int extra = 0;  // the blanks of the TABs so far beyond their byte
  const std::uint64_t second = tabs & (tabs - 1);
  WidenTab(out, v, keep, codes, copy.Chars, static_cast<int>(_tzcnt_u64(tabs)), &extra);
  WidenTab(out, v, keep, codes, copy.Chars, static_cast<int>(_tzcnt_u64(second)), &extra);
  for (std::uint64_t rest = second & (second - 1); rest != 0; rest &= rest - 1) {
    WidenTab(out, v, keep, codes, copy.Chars, LowestBit(rest), &extra);
  }
  copy.Out = out + CountBits(keep) + extra;
  return EndBlock(bytes, stop - block.CodeBytes + extra, max_chars, block.Ends != 0 ? block.LineEnd : -1, stop,
                  copy, at);
}

}  // namespace

const CodecKernel Kernel = {"avx512", DecodeLine, CopyLines, SkipBlocks, EncodeChanges, EncodeSlack};

}  // namespace kovra::avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
