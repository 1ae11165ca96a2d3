// The hooks of text/codec/kernel_blocks.h for a kernel that has no procedure of its own for them:
// no run of lines tried before a line's own copy, no marks read a block ahead, no whole-block
// decoding. Included after text/codec/kernel_blocks.h inside the kernel's own anonymous namespace,
// as that header is.

[[gnu::always_inline]] inline bool RunFirst() { return false; }

[[gnu::always_inline]] inline bool RunMarksAhead() { return false; }

[[gnu::always_inline]] inline bool KernelDecodeBlock(const std::uint8_t*, std::uint64_t, std::uint64_t, int,
                                                     std::uint8_t*, std::uint8_t*, std::uint8_t*, int*) {
  return false;
}
