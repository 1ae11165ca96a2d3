// The hooks that the two 16-byte vector kernels (text/codec/kernel_sse2.cc,
// text/codec/kernel_sse2_bitcount.cc) share: everything but how they count bits. Included after
// text/codec/kernel_vector_blocks.h inside the kernel's own anonymous namespace.

#include "text/codec/kernel_plain_hooks.h"

[[gnu::always_inline]] inline Marks MarksOf(const std::uint8_t* bytes) { return MarksVector(bytes); }
[[gnu::always_inline]] inline RunMarks RunMarksOf(const std::uint8_t* bytes) { return RunMarksVector(bytes); }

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
