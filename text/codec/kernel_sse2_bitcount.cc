// The line codec's kernel with the 16-byte vector instructions and the bit-count and trailing-zero
// instructions of later x86-64 processors (asked of the processor at run time: the program is
// built for the baseline, which lacks them).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "text/codec/codec_kernels.h"
#include "text/control_bytes.h"

// Everything below, and only that, is compiled for the kernel's instructions: the headers above
// keep the baseline, so that no inline copy of theirs that this file emits needs more.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("popcnt,bmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("popcnt,bmi")
#endif

namespace kovra::sse2_bitcount {
namespace {

#include "text/codec/kernel_blocks.h"
#include "text/codec/kernel_vector_blocks.h"

[[gnu::always_inline]] inline Marks MarksOf(const std::uint8_t* bytes) { return MarksVector(bytes); }
[[gnu::always_inline]] inline RunMarks RunMarksOf(const std::uint8_t* bytes) { return RunMarksVector(bytes); }
[[gnu::always_inline]] inline int CountBits(std::uint64_t bits) { return __builtin_popcountll(bits); }

[[gnu::always_inline]] inline bool RunFirst() { return false; }

[[gnu::always_inline]] inline bool RunMarksAhead() { return false; }

[[gnu::always_inline]] inline bool KernelDecodeBlock(const std::uint8_t*, std::uint64_t, std::uint64_t, int,
                                                     std::uint8_t*, std::uint8_t*, std::uint8_t*, int*) {
  return false;
}

[[gnu::always_inline]] inline std::uint64_t KernelAttrChanges(const std::uint8_t* attrs, bool first) {
  return AttrChanges(attrs, first);
}

[[gnu::always_inline]] inline std::uint64_t RepeatsInRun(const std::uint8_t* bytes, std::uint64_t codes,
                                                         std::uint64_t crs, std::uint8_t in_force) {
  return RepeatsByCode(bytes, codes, crs, in_force);
}

template <bool Checked>
[[gnu::always_inline]] inline BlockEnd KernelCopyBlock(const std::uint8_t* bytes, int limit, int max_chars,
                                                       ShortCopy& copy, int* at) {
  return CopyBlock<Checked>(bytes, limit, max_chars, copy, at);
}

}  // namespace

const CodecKernel Kernel = {"sse2-bitcount", DecodeLine, CopyLines, SkipBlocks, EncodeChanges, EncodeSlack};

}  // namespace kovra::sse2_bitcount

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
