// The procedures of the kernels whose block copy leaves a code in the last byte of a block to the
// next block (text/codec/kernel_avx2.cc, text/codec/kernel_avx512.cc), included after
// text/codec/kernel_vector_blocks.h inside each kernel's own anonymous namespace, for the reasons
// given in text/codec/kernel_blocks.h. The kernel defines SameAsBefore, declared here, after it.

// How a block lies for the kernels whose block copy leaves a code in its last byte to the next
// block (AVX2 and AVX-512), so that what a block keeps fits one 64-bit mask: its line end, its
// codes and TABs in front of it, the byte it stops at, and the bytes it keeps.
struct HeldBlock {
  std::uint64_t Ends = 0;   // line ends, attributes taken out
  int LineEnd = 64;         // the first of them, 64 where the line goes on
  std::uint64_t Codes = 0;  // codes in front of the line end, the last byte's left out
  std::uint64_t Tabs = 0;   // TABs in front of the line end
  int Stop = 0;             // where the block's part of the line ends
  int CodeBytes = 0;        // the bytes of the codes
  std::uint64_t InLine = 0;   // the bytes in front of the stop
  std::uint64_t Dropped = 0;  // the codes left out: those that colour nothing or change nothing
  std::uint64_t Keep = 0;     // the bytes written, TABs still to be widened among them
};

// The codes of live (a mask of codes of the 64 bytes at bytes, none in the last byte) whose
// attribute is that of the code of live before it, or emitted for the first: the codes that change
// nothing. Each of the two kernels has its own.
[[gnu::always_inline]] inline std::uint64_t SameAsBefore(const std::uint8_t* bytes, std::uint64_t live,
                                                         std::uint8_t emitted);

// Lays the block out as above; false where the block copy must decline it: the line end stands
// behind the data (Checked), or the line is too long already, or the fewest characters the next
// block adds show it so. Otherwise the attribute in force at the block's end is copy's.
template <bool Checked>
[[gnu::always_inline]] inline bool LayOutHeldBlock(const std::uint8_t* bytes, const Marks& marks, int limit,
                                                   int max_chars, ShortCopy& copy, HeldBlock* block) {
  const BlockShape shape = ShapeOf(marks);
  block->Ends = shape.Ends;
  block->LineEnd = shape.LineEnd;
  block->Tabs = shape.Tabs;
  const std::uint64_t last = shape.Codes >> 63;
  block->Codes = shape.Codes & ~(last << 63);
  block->Stop = block->Ends != 0 ? block->LineEnd : ScanBytes - static_cast<int>(last);
  if (Checked && block->Ends != 0) {
    if (block->LineEnd >= limit) return false;
    if (bytes[block->LineEnd] == Cr && block->LineEnd + 1 >= limit) return false;
  }
  block->CodeBytes = 2 * __builtin_popcountll(block->Codes);
  const int chars = block->Stop - block->CodeBytes;
  if (copy.Chars + chars > max_chars) return false;
  if (!Checked && block->Ends == 0 && copy.Chars == 0 && chars > max_chars - LookAheadChars &&
      limit - block->Stop >= ScanBytes) {
    if (chars + FewestChars(bytes + block->Stop) > max_chars) return false;
  }

  // A code whose next byte but one is a code or a line end colours nothing (the one at 62 looks
  // at the first byte behind the block); of the others, one whose attribute is the one in force
  // changes nothing.
  const std::uint64_t colourless = ((marks.Escapes | marks.Ends) >> 2) | EndsCode(bytes[ScanBytes]) << 62;
  const std::uint64_t live = block->Codes & ~colourless;
  block->Dropped = block->Codes & colourless;
  if (live != 0) {
    block->Dropped |= live & SameAsBefore(bytes, live, copy.Emitted);
    copy.Emitted = bytes[64 - HighZeros(live)];  // written as read, or equal to what was in force
  }
  block->InLine = block->Stop == ScanBytes ? ~0ull : (std::uint64_t{1} << block->Stop) - 1;
  block->Keep = block->InLine & ~(block->Dropped | block->Dropped << 1);
  return true;
}
