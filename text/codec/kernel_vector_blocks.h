// The procedures that the x86-64 kernels share, on their 16-byte vectors (text/codec/kernel_sse2.cc,
// text/codec/kernel_sse2_bitcount.cc, text/codec/kernel_avx2.cc, text/codec/kernel_avx512.cc), included after
// text/codec/kernel_blocks.h inside each kernel's own anonymous namespace, for the reasons given there.
// The kernel includes <immintrin.h> first.

// The bits of one comparison of 16 bytes, placed for the i-th 16 of a block.
[[gnu::always_inline]] inline std::uint64_t BitsOf16(__m128i eq, int i) {
  return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(eq))) << (16 * i);
}

[[gnu::always_inline]] inline Marks MarksVector(const std::uint8_t* bytes) {
  const __m128i escape = _mm_set1_epi8(AttrEscape);
  const __m128i tab = _mm_set1_epi8(Tab);
  const __m128i cr = _mm_set1_epi8(Cr);
  const __m128i end = _mm_set1_epi8(EndOfData);
  Marks marks;
  for (int i = 0; i < ScanBytes / 16; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    marks.Escapes |= BitsOf16(_mm_cmpeq_epi8(v, escape), i);
    marks.Tabs |= BitsOf16(_mm_cmpeq_epi8(v, tab), i);
    marks.Ends |= BitsOf16(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, end)), i);
  }
  return marks;
}

[[gnu::always_inline]] inline RunMarks RunMarksVector(const std::uint8_t* bytes) {
  const __m128i escape = _mm_set1_epi8(AttrEscape);
  const __m128i tab = _mm_set1_epi8(Tab);
  const __m128i cr = _mm_set1_epi8(Cr);
  const __m128i lf = _mm_set1_epi8(Lf);
  const __m128i end = _mm_set1_epi8(EndOfData);
  RunMarks marks;
  for (int i = 0; i < ScanBytes / 16; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    marks.Crs |= BitsOf16(_mm_cmpeq_epi8(v, cr), i);
    marks.Lfs |= BitsOf16(_mm_cmpeq_epi8(v, lf), i);
    marks.Escapes |= BitsOf16(_mm_cmpeq_epi8(v, escape), i);
    marks.Stops |= BitsOf16(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, end)), i);
  }
  return marks;
}

// One bit per character of the 64 from attrs on, the lowest for the first, set where its attribute
// differs from that of the character before it: attrs[-1], or for the first character of a line
// (first), the attribute in force at the start of every line. The kernel's KernelAttrChanges is
// this or its own.
[[gnu::always_inline]] inline std::uint64_t KernelAttrChanges(const std::uint8_t* attrs, bool first);

// KernelAttrChanges in 16-byte vectors.
[[gnu::always_inline]] inline std::uint64_t AttrChanges(const std::uint8_t* attrs, bool first) {
  std::uint64_t same = 0;
  for (int i = 0; i < ScanBytes / 16; ++i) {
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(attrs + 16 * i));
    const __m128i before =
        first && i == 0 ? _mm_or_si128(_mm_slli_si128(now, 1), _mm_cvtsi32_si128(DefaultAttr))
                        : _mm_loadu_si128(reinterpret_cast<const __m128i*>(attrs + 16 * i - 1));
    same |= BitsOf16(_mm_cmpeq_epi8(now, before), i);
  }
  return ~same;
}

// The room EncodeChanges needs beyond the bytes it keeps: what CopyRun stores behind.
constexpr int EncodeSlack = ScanBytes;

// Writes the line into the buffer as the reference does, with the changes of attribute of 64
// characters found at once and only those visited: a coloured line changes attribute every few
// characters, and a loop that tests every character for one mispredicts at nearly every change.
// The buffer has room for the line and EncodeSlack bytes more.
void EncodeChanges(TextFile& file, const AttrLine& line) {
  // The whole blocks compared and copied lie within the room behind the line.
  static_assert(LineRoom >= ScanBytes + 32);
  const std::uint8_t* const attrs = line.Attrs;
  const auto* const chars = reinterpret_cast<const std::uint8_t*>(line.Chars);
  const int length = line.Len;
  std::uint8_t* out = file.Buffer + file.Position;
  int span = 0;  // the first character not yet written
  for (int i = 0; i < length; i += ScanBytes) {
    const int end = length - i < ScanBytes ? length : i + ScanBytes;
    std::uint64_t changes = KernelAttrChanges(attrs + i, i == 0);
    if (end - i < ScanBytes) changes &= (std::uint64_t{1} << (end - i)) - 1;
    for (; changes != 0; changes &= changes - 1) {
      const int k = i + LowestBit(changes);
      CopyRun(out, chars + span, k - span);
      out += k - span;
      out[0] = AttrEscape;
      out[1] = attrs[k];
      out += 2;
      span = k;
    }
    CopyRun(out, chars + span, end - span);
    out += end - span;
    span = end;
  }
  *out++ = Cr;
  *out++ = Lf;
  file.Position = static_cast<TextIndex>(out - file.Buffer);
}

// The whole blocks of a line to be skipped, each judged from its marks at once (which the vectors
// find for little more than the bytes below 0x20 alone): a line with a TAB
// or a 0x1A before its end is not one to skip, and it holds the bytes up to its end less two for
// each code.
SkipEnd SkipBlocks(const std::uint8_t* buffer, int fill, int max_chars, int* pos_io, int* chars_io) {
  int pos = *pos_io;
  int chars = *chars_io;
  while (fill - pos >= ScanBytes) {
    const BlockShape shape = ShapeOf(MarksOf(buffer + pos));
    if (shape.Tabs != 0) return SkipEnd::Declined;
    const int code_bytes = 2 * CountBits(shape.Codes);
    if (shape.Ends == 0) {
      // A code in the last byte takes the first byte of the next block, which then starts behind it.
      const int last = static_cast<int>(shape.Codes >> 63);
      chars += ScanBytes + last - code_bytes;
      if (chars > max_chars) return SkipEnd::Declined;
      pos += ScanBytes + last;
      continue;
    }
    const int k = shape.LineEnd;
    chars += k - code_bytes;
    if (chars > max_chars || buffer[pos + k] == EndOfData) return SkipEnd::Declined;
    pos += k;
    // The LF that may follow the CR must be in the buffer too, to be taken or left as the reading
    // does.
    if (pos + 1 >= fill) return SkipEnd::Declined;
    *pos_io = pos + 1 + (buffer[pos + 1] == Lf ? 1 : 0);
    return SkipEnd::Skipped;
  }
  *pos_io = pos;
  *chars_io = chars;
  return SkipEnd::Rest;
}
