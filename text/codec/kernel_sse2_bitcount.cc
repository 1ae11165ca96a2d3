// The line codec's kernel with the 16-byte vector instructions and the bit-count and trailing-zero
// instructions of later x86-64 processors (asked of the processor at run time: the program is
// built for the baseline, which lacks them).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "text/bit_words.h"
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

[[gnu::always_inline]] inline int CountBits(std::uint64_t bits) { return __builtin_popcountll(bits); }

#include "text/codec/kernel_sse2_hooks.h"

}  // namespace

const CodecKernel Kernel = {"sse2-bitcount", DecodeLine, CopyLines, SkipBlocks, EncodeChanges, EncodeSlack};

}  // namespace kovra::sse2_bitcount

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
