// The line codec's kernel with the 16-byte vector instructions that every x86-64 processor has: 64
// bytes are compared 16 at a time, and the bits of a mask counted in plain integer operations.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "text/bit_words.h"
#include "text/codec/codec_kernels.h"
#include "text/control_bytes.h"

// Everything below, and only that, is compiled for the kernel's instructions: the headers above
// keep the baseline, so that no inline copy of theirs that this file emits needs more.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse2")
#endif

namespace kovra::sse2 {
namespace {

#include "text/codec/kernel_blocks.h"
#include "text/codec/kernel_vector_blocks.h"

[[gnu::always_inline]] inline int CountBits(std::uint64_t bits) { return CountBitsInWords(bits); }

#include "text/codec/kernel_sse2_hooks.h"

}  // namespace

const CodecKernel Kernel = {"sse2", DecodeLine, CopyLines, SkipBlocks, EncodeChanges, EncodeSlack};

}  // namespace kovra::sse2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
