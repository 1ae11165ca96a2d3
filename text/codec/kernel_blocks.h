// The block procedures every kernel of the line codec shares, included by each kernel file inside
// an anonymous namespace of its own (no include guard: it is meant to be read once per kernel), so
// that each kernel compiles them for its instruction set and no copy compiled for one processor
// can stand in for another's. The file includes nothing: the kernel includes text/codec/codec_kernels.h,
// text/control_bytes.h and text/bit_words.h before it opens its namespace.
//
// The kernel defines, after this file, the primitives declared here: MarksOf (how 64 bytes are
// scanned), RunMarksOf (how they are scanned for a run of lines in written form), CountBits (how a
// mask's bits are counted), RepeatsInRun (how a run's codes that change nothing are found:
// RepeatsByCode, or its own), RunFirst (whether CopyLines starts with a run), RunMarksAhead (how a
// run reads the bytes behind a block) and KernelCopyBlock
// (which block copy its lines use: CopyBlock, or one of its own).

constexpr std::uint8_t Blank = 0x20;
constexpr int WordBytes = 8;
constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t Highs = 0x8080808080808080ull;
constexpr int ScanBytes = 64;
// Worst case of one character written back: an attribute code in front of it.
constexpr int MaxBytesPerChar = 3;

// The bit counts, on the compiler's own operations rather than the standard library's inline
// templates, whose one shared copy could be one compiled for another kernel's instructions.
[[gnu::always_inline]] inline int LowestBit(std::uint64_t bits) { return bits == 0 ? 64 : __builtin_ctzll(bits); }
[[gnu::always_inline]] inline int HighZeros(std::uint64_t bits) { return bits == 0 ? 64 : __builtin_clzll(bits); }

// The bytes of 64 that shape a line, one bit per byte, the lowest for the first: the escapes
// (0x02, whether they start a code or are the attribute of one), the TABs, and the CRs and 0x1As.
struct Marks {
  std::uint64_t Escapes = 0;
  std::uint64_t Tabs = 0;
  std::uint64_t Ends = 0;
};

// The bytes of 64 that a run of lines in written form is judged by: the CRs, the LFs, the escapes,
// and the bytes that the format rewrites or that end the data wherever they stand (TABs, 0x1As).
struct RunMarks {
  std::uint64_t Crs = 0;
  std::uint64_t Lfs = 0;
  std::uint64_t Escapes = 0;
  std::uint64_t Stops = 0;
};

[[gnu::always_inline]] inline Marks MarksOf(const std::uint8_t* bytes);
[[gnu::always_inline]] inline RunMarks RunMarksOf(const std::uint8_t* bytes);
[[gnu::always_inline]] inline int CountBits(std::uint64_t bits);
// The codes of a block of a run (one bit at each, none right behind another, the attribute of one
// in the last byte the first byte behind the block) whose attribute is the one in force in front of
// them: that of the code before them in their line, or for the first of a line, the attribute every
// line starts with. in_force is the attribute in force at the block's first byte; crs, the block's
// line ends.
[[gnu::always_inline]] inline std::uint64_t RepeatsInRun(const std::uint8_t* bytes, std::uint64_t codes,
                                                         std::uint64_t crs, std::uint8_t in_force);

// Decodes the characters of a block in front of stop (codes, none in its last byte, in front of it)
// at once, where the kernel can: no TAB among them, and fewer than 255 characters in the line
// behind them. The characters and their attributes go at chars and attrs from *n on, *n grows by
// them and *attr becomes the one in force at stop. Returns false, having done nothing, where it
// leaves the block to DecodeLine's visit of its codes and TABs.
[[gnu::always_inline]] inline bool KernelDecodeBlock(const std::uint8_t* bytes, std::uint64_t codes, std::uint64_t tabs,
                                                     int stop, std::uint8_t* chars, std::uint8_t* attrs,
                                                     std::uint8_t* attr, int* n);

// Whether CopyLines tries its first lines as a run of lines in written form (for a kernel whose
// RepeatsInRun costs little where the try fails).
[[gnu::always_inline]] inline bool RunFirst();

// Whether a run reads each block's marks one block ahead and judges the first two bytes behind a
// block by the next one's, rather than loading and testing each (for a kernel whose marks of a
// block fit in its registers beside the ones it works on).
[[gnu::always_inline]] inline bool RunMarksAhead();

// The escapes of a block that start a code.
[[gnu::always_inline]] inline std::uint64_t CodeStarts(std::uint64_t escapes) {
  return (escapes & (escapes << 1)) == 0 ? escapes : CodeStartsInRows(escapes);
}

// How the format reads the 64 bytes of a block that starts where a code or a character may: its
// line ends, the first of them, and the codes and TABs in front of it. A code's attribute is taken
// whatever it is, so it is never a line end or a TAB. Every kernel's procedures on blocks start
// from it.
struct BlockShape {
  std::uint64_t Ends = 0;   // the CRs and 0x1As that no code takes
  int LineEnd = 64;         // the first of them, 64 where the line goes on
  std::uint64_t Codes = 0;  // the code starts in front of the line end (the last byte's included)
  std::uint64_t Tabs = 0;   // the TABs in front of the line end
};

[[gnu::always_inline]] inline BlockShape ShapeOf(const Marks& marks) {
  const std::uint64_t starts = CodeStarts(marks.Escapes);
  const std::uint64_t attrs = starts << 1;
  BlockShape shape;
  shape.Ends = marks.Ends & ~attrs;
  shape.LineEnd = LowestBit(shape.Ends);
  const std::uint64_t before = shape.Ends == 0 ? ~0ull : (shape.Ends & (0 - shape.Ends)) - 1;
  shape.Codes = starts & before;
  shape.Tabs = marks.Tabs & ~attrs & before;
  return shape;
}

// Copies count bytes, 0 to 65, in at most three pairs of 16-byte stores (so that no call to a
// library copy is made for a run of a few bytes); up to 31 bytes more are read and stored behind.
[[gnu::always_inline]] inline void CopyRun(std::uint8_t* out, const std::uint8_t* in, int count) {
  std::memcpy(out, in, 32);
  if (count <= 32) return;
  std::memcpy(out + 32, in + 32, 32);
  if (count <= 64) return;
  std::memcpy(out + 64, in + 64, 32);
}

// Stores count attributes (0 to 64), in words: up to 31 more are stored behind.
[[gnu::always_inline]] inline void FillRun(std::uint8_t* out, std::uint8_t attr, int count) {
  const std::uint64_t word = Ones * attr;
  for (int i = 0; i < 4; ++i) std::memcpy(out + WordBytes * i, &word, WordBytes);
  if (count <= 32) return;
  for (int i = 4; i < 8; ++i) std::memcpy(out + WordBytes * i, &word, WordBytes);
}

// The bytes that, standing right after a code, leave it without a character to colour: another
// code, which replaces its attribute, and the two line ends. Any other byte, TAB included, gives
// at least one character that carries it.
constexpr std::uint32_t EndsCodeBytes = (1u << AttrEscape) | (1u << Cr) | (1u << EndOfData);

// Without a branch: the byte is anything at all, and a branch on it is mispredicted often.
[[gnu::always_inline]] inline std::uint64_t EndsCode(std::uint8_t b) {
  return (EndsCodeBytes >> (b & 31)) & static_cast<std::uint32_t>(b < 32);
}

// Where a short line being copied stands between two blocks of 64 bytes. The bytes as read are the
// written form wherever they hold no TAB, no code that changes nothing, and no code without a
// character behind it: such stretches are copied whole, and only those three are rewritten.
struct ShortCopy {
  std::uint8_t* Out;  // the next byte of the target's buffer to fill
  int Chars = 0;      // the characters of the line up to the block
  std::uint8_t Emitted = DefaultAttr;  // the attribute in force in the bytes written
};

enum class BlockEnd : std::uint8_t { Next, LineEnd, Decline };

// The block copy the kernel's lines use; see CopyBlock.
template <bool Checked>
[[gnu::always_inline]] inline BlockEnd KernelCopyBlock(const std::uint8_t* bytes, int limit, int max_chars, ShortCopy& copy, int* at);

// The characters that the line adds at the least in the 64 bytes at bytes, a block that starts
// where a code or a character may: its bytes up to its line end, if any, less those of its codes.
[[gnu::always_inline]] inline int FewestChars(const std::uint8_t* bytes) {
  const BlockShape shape = ShapeOf(MarksOf(bytes));
  return shape.LineEnd - 2 * CountBits(shape.Codes);
}

// A block without a code, a TAB or a line end, copied whole (where it is data throughout: the
// bytes behind the data would be marks).
[[gnu::always_inline]] inline BlockEnd CopyPlainBlock(const std::uint8_t* bytes, int max_chars, ShortCopy& copy,
                                                      int* at) {
  if (copy.Chars + ScanBytes > max_chars) return BlockEnd::Decline;
  CopyRun(copy.Out, bytes, ScanBytes);
  copy.Out += ScanBytes;
  copy.Chars += ScanBytes;
  *at = ScanBytes;
  return BlockEnd::Next;
}

// How a block's copy ends once its bytes are out and it added chars characters: the line is too
// long, goes on in the next block at stop, or ends at line_end (-1: not in this block), after which
// *at is the offset of the next line; a 0x1A is left where it stands, as it ends the data.
[[gnu::always_inline]] inline BlockEnd EndBlock(const std::uint8_t* bytes, int chars, int max_chars, int line_end,
                                                int stop, ShortCopy& copy, int* at) {
  copy.Chars += chars;
  if (copy.Chars > max_chars) return BlockEnd::Decline;
  if (line_end < 0) {
    *at = stop;
    return BlockEnd::Next;
  }
  if (bytes[line_end] == EndOfData) {
    *at = line_end;
  } else {
    *at = line_end + 1 + (bytes[line_end + 1] == Lf ? 1 : 0);
  }
  return BlockEnd::LineEnd;
}

// How close to the limit a first block must come for the next one to be looked at first.
constexpr int LookAheadChars = 20;

// Copies the line on through the 64 bytes at bytes; *at becomes the offset of the first byte of the
// next block (or, at the line end, of the byte after it). Every block starts where a code or a
// character may, never on an attribute. At least 128 bytes can be read from bytes; unless
// Checked, all of them are data. Checked, only the first limit are, and those behind are 0x1A,
// which ends a line: a line whose end is not among the data is declined.
//
// Which codes are left out is found for the whole block at once: a code whose next byte but one
// is a code or a line end colours nothing, and of the others, one whose attribute is the one in
// force changes nothing. Only those and the TABs are then visited, without a branch on which
// of the two each is.
template <bool Checked>
[[gnu::always_inline]] inline BlockEnd CopyBlock(const std::uint8_t* bytes, int limit, int max_chars, ShortCopy& copy,
                                                 int* at) {
  const Marks marks = MarksOf(bytes);
  if ((marks.Escapes | marks.Tabs | marks.Ends) == 0) return CopyPlainBlock(bytes, max_chars, copy, at);
  const std::uint64_t escapes = marks.Escapes;
  const BlockShape shape = ShapeOf(marks);
  const std::uint64_t ends = shape.Ends;
  const int line_end = shape.LineEnd;
  const std::uint64_t codes = shape.Codes;
  const std::uint64_t tabs = shape.Tabs;
  // A code in the last byte takes the first byte of the next block as its attribute.
  const int stop = ends != 0 ? line_end : ScanBytes + static_cast<int>(codes >> 63);
  if (Checked && ends != 0) {
    // A line end behind the data: the line goes on in the next buffer. Whether an LF belongs to
    // the line end is known only with the byte after the CR. (A block without a line end ends
    // behind the data or starts the next block there, which declines.)
    if (line_end >= limit) return BlockEnd::Decline;
    if (bytes[line_end] == Cr && line_end + 1 >= limit) return BlockEnd::Decline;
  }
  // The characters up to the stop but those of the TABs beyond their byte: too many already, and
  // the line is left at once.
  const int code_bytes = 2 * CountBits(codes);
  if (copy.Chars + stop - code_bytes > max_chars) return BlockEnd::Decline;
  // A first block with few codes and no line end, as every catalog line starts: the fewest
  // characters the next block adds may show the line too long before a byte of it is copied.
  if (!Checked && ends == 0 && copy.Chars == 0 && stop - code_bytes > max_chars - LookAheadChars &&
      limit - stop >= ScanBytes) {
    if (stop - code_bytes + FewestChars(bytes + stop) > max_chars) return BlockEnd::Decline;
  }

  // The byte after a code's attribute is in the block for all codes but those of its last two bytes
  // (where it is a code start or a line end as it stands: it is no attribute).
  std::uint64_t colourless = (escapes | marks.Ends) >> 2;
  colourless |= EndsCode(bytes[ScanBytes]) << 62 | EndsCode(bytes[ScanBytes + 1]) << 63;
  std::uint64_t dropped = codes & colourless;
  std::uint8_t emitted = copy.Emitted;
  for (std::uint64_t rest = codes & ~colourless; rest != 0; rest &= rest - 1) {
    const int k = LowestBit(rest);
    const std::uint8_t attr = bytes[k + 1];
    dropped |= static_cast<std::uint64_t>(attr == emitted) << k;
    emitted = attr;  // written as read, or equal to what was in force
  }
  copy.Emitted = emitted;

  std::uint8_t* out = copy.Out;
  int span = 0;   // the first byte not yet written
  int extra = 0;  // the blanks of the TABs so far beyond their byte
  const std::uint64_t blanks = Ones * Blank;
  for (std::uint64_t edits = dropped | tabs; edits != 0; edits &= edits - 1) {
    const int k = LowestBit(edits);
    CopyRun(out, bytes + span, k - span);
    out += k - span;
    // A TAB becomes blanks up to the next tab stop; a code left out, nothing. The blanks carry the
    // attribute in force: a code in front of the TAB is written as read.
    // In plain arithmetic on whether it is a TAB (0 or all ones), as the choice is near random.
    const int tab = -static_cast<int>((tabs >> k) & 1);
    const int count = copy.Chars + k + extra - 2 * CountBits(codes & ((1ull << k) - 1));
    const int width = (count | (TabStop - 1)) + 1 - count;
    std::memcpy(out, &blanks, WordBytes);
    out += width & tab;
    extra += (width - 1) & tab;
    span = k + 2 + tab;
  }
  if (stop > span) {
    CopyRun(out, bytes + span, stop - span);
    out += stop - span;
  }
  copy.Out = out;
  return EndBlock(bytes, stop - code_bytes + extra, max_chars, ends != 0 ? line_end : -1, stop, copy, at);
}

// Room for a code in front of every character, for the blanks of a block of TABs more than the
// line may hold (the count is checked at the end of each block), the line end and what CopyRun
// stores beyond what it keeps.
constexpr int CopySlack = TabStop * ScanBytes + 2 * ScanBytes;

// Where the copy of a line is made: in the target's buffer where it has that room, else aside.
// Near the end of the buffer the line is made aside and then written as WriteText writes, which
// fills the buffer to its last byte: the file is then written in the same blocks whatever its
// lines hold.
[[gnu::always_inline]] inline std::uint8_t* CopyStart(TextFile& target, int max_chars, std::uint8_t* aside) {
  const bool room = static_cast<int>(target.BufferSize - target.Position) >= MaxBytesPerChar * max_chars + CopySlack;
  return room ? target.Buffer + target.Position : aside;
}

// Ends the copy of a line made from start up to out: the line end, the source moved to next, and
// the copy left in the target's buffer or, where it was made aside, written to it.
[[gnu::always_inline]] inline void EndCopy(TextFile& source, TextFile& target, int next, std::uint8_t* start,
                                           std::uint8_t* out, const std::uint8_t* aside) {
  out[0] = Cr;
  out[1] = Lf;
  source.Position = static_cast<TextIndex>(next);
  const int length = static_cast<int>(out + 2 - start);
  if (start != aside) {
    target.Position = static_cast<TextIndex>(target.Position + length);
  } else {
    WriteText(target, std::string_view(reinterpret_cast<const char*>(aside), static_cast<std::size_t>(length)));
  }
}

// The copy of one short line with the kernel's block copy, as CopyShortLine describes it.
[[gnu::always_inline]] inline bool CopyShortLineInBlocks(TextFile& source, TextFile& target, int max_chars) {
  if (!HasByte(source)) return false;
  const int fill = source.Fill;
  std::uint8_t aside[MaxBytesPerChar * MaxShortLineChars + CopySlack];
  std::uint8_t* const start = CopyStart(target, max_chars, aside);
  ShortCopy copy{start};
  int base = source.Position;
  int at = 0;
  for (;;) {
    BlockEnd end;
    if (fill - base >= 2 * ScanBytes) {
      end = KernelCopyBlock<false>(source.Buffer + base, fill - base, max_chars, copy, &at);
    } else {
      // Near the end of the bytes the buffer holds: the rest of them, with 0x1A behind, so that
      // every byte read lies within the copy.
      if (base >= fill) return false;
      std::uint8_t tail[3 * ScanBytes];
      std::memset(tail, EndOfData, sizeof tail);
      std::memcpy(tail, source.Buffer + base, static_cast<std::size_t>(fill - base));
      end = KernelCopyBlock<true>(tail, fill - base, max_chars, copy, &at);
    }
    if (end == BlockEnd::Decline) return false;
    if (end == BlockEnd::LineEnd) break;
    base += at;
  }
  EndCopy(source, target, base + at, start, copy.Out, aside);
  return true;
}

// The attributes that a run leaves to the copy of one line: an escape, and a CR or an LF, which a
// kernel may take for the end or the start of a line. (A TAB or a 0x1A ends a run wherever it
// stands.)
constexpr std::uint32_t MisleadingAttrBytes = (1u << AttrEscape) | (1u << Cr) | (1u << Lf);

[[gnu::always_inline]] inline std::uint64_t MisleadingAttr(std::uint8_t b) {
  return (MisleadingAttrBytes >> (b & 31)) & static_cast<std::uint32_t>(b < 32);
}

// The bits of mask below count (0 to 64).
[[gnu::always_inline]] inline std::uint64_t LowBits(std::uint64_t mask, int count) {
  return count >= 64 ? mask : mask & ((std::uint64_t{1} << count) - 1);
}

// RepeatsInRun code by code, for the kernels without a byte compress: the codes are few, and the
// attribute in force is carried from one to the next, the one every line starts with where a line
// end stands between them.
[[gnu::always_inline]] inline std::uint64_t RepeatsByCode(const std::uint8_t* bytes, std::uint64_t codes,
                                                          std::uint64_t crs, std::uint8_t in_force) {
  std::uint64_t repeats = 0;
  std::uint64_t passed = 0;  // the bytes up to the code before
  std::uint8_t attr = in_force;
  for (std::uint64_t rest = codes; rest != 0; rest &= rest - 1) {
    const int k = LowestBit(rest);
    const std::uint64_t below = (std::uint64_t{1} << k) - 1;
    if ((crs & below & ~passed) != 0) attr = DefaultAttr;
    repeats |= static_cast<std::uint64_t>(bytes[k + 1] == attr) << k;
    attr = bytes[k + 1];
    passed = below;
  }
  return repeats;
}

// Copies the lines at the position of source that are already in their written form, up to most,
// checked in whole blocks of 64 and copied in one: lines without a TAB or a 0x1A, each ended by
// CR LF, of at most max_chars characters, whose every code colours a character with an attribute
// other than the one in force, are written as they are read, so a block of them is judged by its
// marks and its codes alone. Returns how many it copied (0 where the first is not one). Each stands
// where CopyShortLine would have made it in the target's buffer, which keeps the room that
// CopyStart asks for behind them, so that the target is filled and written in the same blocks.
// *too_long tells whether it stopped at a line of more than max_chars characters, which no copy of
// a short line takes either.
//
// With max_chars at least 62, two line ends in one block are never too far apart, and only the
// first CR of a block is measured against the start of its line. A code in the last byte is the
// block's, its attribute read from the next: the blocks follow one another at a fixed stride, so
// that the next one is read without waiting for this one's marks. Each fault is marked at the byte
// of the line it stands in, so that the lines of a block in front of its first fault are copied
// still.
[[gnu::always_inline]] inline int CopyWrittenLines(TextFile& source, TextFile& target, int max_chars, int most,
                                                   bool* too_long) {
  *too_long = false;
  if (max_chars < ScanBytes - 2) return 0;
  const std::uint8_t* const in = source.Buffer + source.Position;
  std::uint8_t* const out = target.Buffer + target.Position;
  // Every block read has its next two bytes in the buffer (an LF after a CR in its last byte, the
  // attribute of a code there and the byte after it), or the whole next block where its marks are
  // read ahead, and the lines copied leave the room behind them.
  const int readable = source.Fill - source.Position - (RunMarksAhead() ? 2 * ScanBytes : ScanBytes + 2);
  const int room = target.BufferSize - target.Position - (MaxBytesPerChar * max_chars + CopySlack) - ScanBytes;
  const int last = readable < room ? readable : room;
  int at = 0;
  int line = 0;        // the start of the first line not yet whole
  int line_codes = 0;  // its codes in the blocks before at
  int lines = 0;
  std::uint8_t in_force = DefaultAttr;
  RunMarks next = RunMarksAhead() && last >= 0 ? RunMarksOf(in) : RunMarks{};
  // Branches only where the run ends: whether a block holds a line end is near random.
  while (at <= last) {
    const std::uint8_t* const bytes = in + at;
    RunMarks marks;
    // The first two bytes behind the block, each its bit 0 and 1 (the higher ones shifted out where
    // used): LFs, attributes that mislead, and bytes that leave a code in front without a
    // character. Read ahead, a TAB or a 0x1A counts among the last, as it ends the code's line for
    // the run either way.
    std::uint64_t lf_behind, misleading_behind, ends_code_behind;
    if (RunMarksAhead()) {
      marks = next;
      next = RunMarksOf(bytes + ScanBytes);
      lf_behind = next.Lfs;
      misleading_behind = next.Escapes | next.Crs | next.Lfs;
      ends_code_behind = next.Escapes | next.Crs | next.Stops;
    } else {
      marks = RunMarksOf(bytes);
      lf_behind = static_cast<std::uint64_t>(bytes[ScanBytes] == Lf);
      misleading_behind = MisleadingAttr(bytes[ScanBytes]);
      ends_code_behind = EndsCode(bytes[ScanBytes]) | EndsCode(bytes[ScanBytes + 1]) << 1;
    }
    const std::uint64_t codes = marks.Escapes;
    const std::uint64_t lf_after = marks.Lfs >> 1 | lf_behind << 63;
    if ((marks.Escapes | marks.Stops | (marks.Crs & ~lf_after)) == 0) {
      // A block of plain text, as most of free text is: the lines it ends are measured and counted.
      if (marks.Crs == 0) {
        if (at + ScanBytes - line - 2 * line_codes > max_chars) {
          *too_long = true;
          break;
        }
      } else {
        const int count = CountBits(marks.Crs);
        if (at + LowestBit(marks.Crs) - line - 2 * line_codes > max_chars) {
          *too_long = true;
          break;
        }
        if (lines + count > most) break;
        lines += count;
        line = at + 63 - HighZeros(marks.Crs) + 2;
        line_codes = 0;
        in_force = DefaultAttr;
      }
      at += ScanBytes;
      continue;
    }
    // A code whose attribute misleads, or that colours nothing (its next byte but one a code or a
    // CR), or whose attribute is the one in force.
    std::uint64_t faults = marks.Stops | (marks.Crs & ~lf_after);
    faults |= codes & ((marks.Escapes | marks.Crs | marks.Lfs) >> 1 | misleading_behind << 63);
    faults |= codes & ((marks.Escapes | marks.Crs) >> 2 | ends_code_behind << 62);
    faults |= RepeatsInRun(bytes, codes, marks.Crs, in_force);
    const std::uint64_t good = faults == 0 ? ~0ull : (faults & (0 - faults)) - 1;
    const std::uint64_t ends = marks.Crs & good;
    // The characters of the line that is not yet whole, up to its end in the block or the block's end.
    const int first = LowestBit(ends);
    const int chars = at + first - line - 2 * (line_codes + CountBits(LowBits(codes, first)));
    const int count = CountBits(ends);
    if (chars > max_chars) {
      // Too long for certain where the characters in front of the first fault are too many: no TAB
      // widens them and no line end stands among them (a code whose attribute lies behind counts
      // it too, which only makes them fewer).
      const int fault = LowestBit(faults);
      const int clean = fault < first ? fault : first;
      *too_long = at + clean - line - 2 * (line_codes + CountBits(LowBits(codes, clean))) > max_chars;
      break;
    }
    if (lines + count > most) break;
    const int end = 63 - HighZeros(ends);
    lines += count;
    line = ends != 0 ? at + end + 2 : line;
    line_codes = ends != 0 ? CountBits(codes >> (end & 63)) : line_codes + CountBits(codes);
    if (faults != 0) break;
    // The attribute in force at the next block: the one every line starts with behind a line end,
    // else that of the last code.
    const int last_code = 63 - HighZeros(codes);
    const std::uint8_t coded = bytes[last_code + 1];  // the byte 0 where there is none, not taken
    in_force = 63 - HighZeros(marks.Crs) > last_code ? DefaultAttr : codes != 0 ? coded : in_force;
    at += ScanBytes;
  }
  if (lines == 0) return 0;
  std::memcpy(out, in, static_cast<std::size_t>(line));
  source.Position = static_cast<TextIndex>(source.Position + line);
  target.Position = static_cast<TextIndex>(target.Position + line);
  return lines;
}

// The copies of up to most lines, one after another: the lines of a stretch of free text then cost
// one call, not one each. They stop at the end of the data, where a 0x1A would read as an empty
// line that ends there. Behind a line that was written as it was read, the lines that follow are
// tried as a run of lines in written form, copied in whole blocks; behind any other (one that the
// copy rewrote, or one too long to copy, which ends the call), the try would most likely fail, and
// is not made, nor the copy of one line where the run stopped at a line too long. Where the kernel finds a run's repeated codes cheaply, the first lines of the call
// are tried as a run too, unless a TAB or a 0x1A is seen at once: a catalog in written form is copied between its long lines without a
// line copied on its own first.
int CopyLines(TextFile& source, TextFile& target, int max_chars, int most) {
  bool too_long = false;
  // A first block with a TAB or a 0x1A holds no run for its first line, and a try that fails costs
  // about as much as the copy of a line.
  const bool run_first = RunFirst() && source.Fill - source.Position >= ScanBytes &&
                         RunMarksOf(source.Buffer + source.Position).Stops == 0;
  int n = run_first ? CopyWrittenLines(source, target, max_chars, most, &too_long) : 0;
  while (!too_long && n < most && !AtDataEnd(source)) {
    const int read = source.Position;
    const int written = target.Position;
    if (!CopyShortLineInBlocks(source, target, max_chars)) break;
    ++n;
    if (n < most && source.Position - read == target.Position - written) {
      n += CopyWrittenLines(source, target, max_chars, most - n, &too_long);
    }
  }
  return n;
}

// Ends a line that reached 255 characters with the byte before at: it keeps those, and whatever
// stands behind them up to the line end goes as plain bytes (SkipLine), as the reference does.
[[gnu::always_inline]] inline bool EndFullLine(TextFile& file, AttrLine& line, int at) {
  line.Len = static_cast<std::uint8_t>(MaxLineChars);
  file.Position = static_cast<TextIndex>(at);
  SkipLine(file);
  return true;
}

// Decodes the line at the position of file into line as the reference does, 64 bytes at a time,
// up to its end or its 255th character, where those lie in the bytes the buffer holds (with the
// byte after a CR); otherwise it consumes nothing and returns false. Only the codes and
// the TABs are visited, without a branch on which of the two each is: catalog lines are long and
// coloured, and the byte-wise decoding mispredicts at nearly every code. A kernel that can decodes
// a block without a TAB whole instead (KernelDecodeBlock).
//
// The characters are counted as they are stored, so that a line stops at exactly its 255th: the
// codes and line ends a block's marks show behind it are plain bytes, which SkipLine passes over.
bool DecodeLine(TextFile& file, AttrLine& line) {
  if (file.Mode != TextMode::Reading) return false;
  // What CopyRun, FillRun and the blanks of a TAB store beyond the characters, from fewer than 255
  // on, lies within the room behind the line. A line declined here is decoded anew from its first
  // character.
  static_assert(LineRoom >= ScanBytes);
  auto* const chars = reinterpret_cast<std::uint8_t*>(line.Chars);
  std::uint8_t* const attrs = line.Attrs;
  const std::uint64_t blanks = Ones * Blank;
  int pos = file.Position;
  int n = 0;
  std::uint8_t attr = DefaultAttr;
  std::uint8_t tail[3 * ScanBytes];
  for (;;) {
    const int left = file.Fill - pos;
    const std::uint8_t* bytes = file.Buffer + pos;
    if (left < 2 * ScanBytes) {
      // Near the end of the bytes the buffer holds (every line of a small catalog is): the rest of
      // them, with 0x1A behind, so that every byte read lies within the copy.
      if (left <= 0) return false;
      std::memset(tail, EndOfData, sizeof tail);
      std::memcpy(tail, bytes, static_cast<std::size_t>(left));
      bytes = tail;
    }
    const BlockShape shape = ShapeOf(MarksOf(bytes));
    const std::uint64_t ends = shape.Ends;
    std::uint64_t codes = shape.Codes;
    const std::uint64_t tabs = shape.Tabs;
    int stop = shape.LineEnd;
    // A code in the last byte is left to the next block, which then starts with it.
    const int last = static_cast<int>(codes >> 63);
    codes &= ~(static_cast<std::uint64_t>(last) << 63);
    stop -= last;
    // A line end behind the data: the line goes on in the next buffer, or ends at the end of the
    // file, which the reference tells apart. Whether an LF belongs to a CR is known only with the
    // byte after it.
    if (ends != 0 && left < 2 * ScanBytes && (stop >= left || (bytes[stop] == Cr && stop + 1 >= left))) return false;
    if (!KernelDecodeBlock(bytes, codes, tabs, stop, chars, attrs, &attr, &n)) {
      int span = 0;  // the first byte of the block not yet decoded
      for (std::uint64_t events = codes | tabs; events != 0; events &= events - 1) {
        const int k = LowestBit(events);
        CopyRun(chars + n, bytes + span, k - span);
        FillRun(attrs + n, attr, k - span);
        n += k - span;
        if (n >= MaxLineChars) return EndFullLine(file, line, pos + k - (n - MaxLineChars));
        // A TAB (all ones) gives blanks up to the next tab stop; a code, the attribute after it.
        const int tab = -static_cast<int>((tabs >> k) & 1);
        std::memcpy(chars + n, &blanks, WordBytes);
        const std::uint64_t attr_word = Ones * attr;
        std::memcpy(attrs + n, &attr_word, WordBytes);
        n += (TabStop - (n & (TabStop - 1))) & tab;
        // A TAB that reaches the 255th character fills up to it.
        if (n >= MaxLineChars) return EndFullLine(file, line, pos + k + 1);
        attr = static_cast<std::uint8_t>((attr & tab) | (bytes[k + 1] & ~tab));
        span = k + 2 + tab;
      }
      CopyRun(chars + n, bytes + span, stop - span);
      FillRun(attrs + n, attr, stop - span);
      n += stop - span;
      if (n >= MaxLineChars) return EndFullLine(file, line, pos + stop - (n - MaxLineChars));
    }
    pos += stop;
    if (ends != 0) {
      // The line end: a CR is taken with one LF after it, a 0x1A left where it stands.
      if (bytes[stop] == Cr) pos += 1 + (bytes[stop + 1] == Lf ? 1 : 0);
      break;
    }
  }
  line.Len = static_cast<std::uint8_t>(n);
  file.Position = static_cast<TextIndex>(pos);
  return true;
}
