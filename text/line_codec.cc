#include "text/line_codec.h"

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "text/control_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace kovra {

namespace {

constexpr std::uint8_t Blank = 0x20;

// The bytes that are not simply a character where they stand, as a table: one load per byte on
// the byte-wise path.
constexpr std::array<bool, 256> CodecBytes = [] {
  std::array<bool, 256> table{};
  table[Cr] = table[EndOfData] = table[AttrEscape] = table[Tab] = true;
  return table;
}();

// Eight bytes at a time, as one 64-bit word (on little-endian hosts, where the lowest byte of the
// word is the first in memory): coloured text changes attribute every few characters, and a
// branch per byte would be mispredicted at nearly every change.
constexpr bool WordWise = std::endian::native == std::endian::little;
constexpr int WordBytes = 8;
constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t Highs = 0x8080808080808080ull;

// The high bit of every byte of word below 0x20, where all codec bytes lie; exact for the lowest one
// (a borrow can only mark bytes above it), which is the only one used. Text holds few other bytes
// that low, and those are taken one by one.
constexpr std::uint64_t ControlBytesIn(std::uint64_t word) { return (word - Ones * 0x20) & ~word & Highs; }

// The number of whole bytes below the lowest set bit: 8 for no bit at all. Without a branch on
// whether there is one, which text decides word by word: the top bit set below makes the count
// 63 where there is none, and the test adds the one that makes it 64.
inline int BytesBelow(std::uint64_t bits) {
  return (std::countr_zero(bits | (std::uint64_t{1} << 63)) + static_cast<int>(bits == 0)) / 8;
}

// Worst case of one character written back: an attribute code in front of it.
constexpr int MaxBytesPerChar = 3;

// Why decoding stopped: the line holds 255 characters, its end is the next byte (left for
// SkipLine), or the buffer is used up.
enum class Stop : std::uint8_t { Full, LineEnd, Refill };

// Where a line being read stands between two buffers' worth of bytes.
struct DecodeState {
  int Count = 0;
  std::uint8_t Attr = DefaultAttr;
  bool InCode = false;  // the buffer ended in a 0x02: the next byte is its attribute, whatever it is
  std::uint8_t* Encoded = nullptr;  // where the line is encoded as it is read, or nullptr
  int EncodedLen = 0;
  std::uint8_t Emitted = DefaultAttr;  // the attribute the encoding is at
};

// Appends the first count bytes of word, characters that carry attr, to the encoding (the whole
// word is stored): a code first where the attribute is not the one in force, as WriteAttrLine
// writes it.
inline void Encode(DecodeState& state, std::uint8_t attr, int count, std::uint64_t word) {
  std::uint8_t* out = state.Encoded + state.EncodedLen;
  if (count > 0 && attr != state.Emitted) {
    out[0] = AttrEscape;
    out[1] = attr;
    out += 2;
    state.Emitted = attr;
  }
  std::memcpy(out, &word, WordBytes);
  state.EncodedLen = static_cast<int>(out - state.Encoded) + count;
}

// Decodes the bytes the buffer holds, from file.Position on, into line. Plain bytes go eight at a
// time where the buffer and the line have room for a whole word: the word is stored as characters
// and only the bytes in front of its first control byte are counted; the rest go byte by byte.
Stop DecodeBuffered(TextFile& file, AttrLine& line, DecodeState& state) {
  const std::uint8_t* const buffer = file.Buffer;
  const int fill = file.Fill;
  int pos = file.Position;
  int n = state.Count;
  std::uint8_t attr = state.Attr;
  if (state.InCode && pos < fill) {
    attr = buffer[pos++];
    state.InCode = false;
  }
  Stop stop = Stop::Refill;
  while (pos < fill) {
    if (WordWise && fill - pos >= WordBytes && n <= MaxLineChars - WordBytes) {
      std::uint64_t word = 0;
      std::memcpy(&word, buffer + pos, WordBytes);
      std::memcpy(line.Chars + n, &word, WordBytes);
      const std::uint64_t attrs = Ones * attr;
      std::memcpy(line.Attrs + n, &attrs, WordBytes);
      const std::uint64_t control = ControlBytesIn(word);
      const int plain = BytesBelow(control);  // 8 where the word holds none
      if (state.Encoded != nullptr) Encode(state, attr, plain, word);
      pos += plain;
      n += plain;
      if (n == MaxLineChars) {
        stop = Stop::Full;
        break;
      }
      if (plain == WordBytes) continue;
    }
    if (!CodecBytes[buffer[pos]]) {
      line.Chars[n] = static_cast<char>(buffer[pos]);
      line.Attrs[n] = attr;
      if (state.Encoded != nullptr) Encode(state, attr, 1, buffer[pos]);
      ++pos;
      if (++n == MaxLineChars) {
        stop = Stop::Full;
        break;
      }
      continue;
    }
    const std::uint8_t c = buffer[pos];
    if (c == AttrEscape) {
      // The attribute byte is taken whatever it is: a CR, LF or 0x1A here is no line or data end.
      if (++pos == fill) {
        state.InCode = true;
        break;
      }
      attr = buffer[pos++];
      continue;
    }
    if (c != Tab) {
      stop = Stop::LineEnd;
      break;
    }
    ++pos;
    if (WordWise && n <= MaxLineChars - WordBytes) {
      // Up to the next multiple of 8 at once: a word of blanks, of which the TAB keeps what it
      // stands for.
      const std::uint64_t blanks = Ones * Blank;
      const std::uint64_t attrs = Ones * attr;
      std::memcpy(line.Chars + n, &blanks, WordBytes);
      std::memcpy(line.Attrs + n, &attrs, WordBytes);
      const int to = (n | (TabStop - 1)) + 1;
      if (state.Encoded != nullptr) Encode(state, attr, to - n, blanks);
      n = to;
      continue;
    }
    // A TAB met close to the limit fills only up to the 255th character: the blanks it stands for
    // are characters like any other, and the line keeps the first 255 of them.
    do {
      line.Chars[n] = static_cast<char>(Blank);
      line.Attrs[n] = attr;
      if (state.Encoded != nullptr) Encode(state, attr, 1, Blank);
      ++n;
    } while (n % TabStop != 0 && n < MaxLineChars);
    if (n == MaxLineChars) {
      stop = Stop::Full;
      break;
    }
  }
  file.Position = static_cast<std::uint16_t>(pos);
  state.Count = n;
  state.Attr = attr;
  return stop;
}

// Writes the line into the buffer, which has room for it whatever its attributes. The characters
// go eight at a time up to the next change of attribute, found in a word of eight attributes.
void EncodeIntoBuffer(TextFile& file, const AttrLine& line) {
  std::uint8_t* out = file.Buffer + file.Position;
  std::uint8_t current = DefaultAttr;
  const int length = line.Len;  // read once: the stores below could be to the line, as far as the compiler knows
  int i = 0;
  if (WordWise) {
    // Every word stored lies within the room for 3 bytes per character that the caller checked.
    // Without a branch on whether the word holds a change: the code and the character behind it
    // are stored either way and kept only where there is one. A word without a change leaves at
    // least 16 bytes of the room unused, so the three stored behind it still lie within it.
    while (length - i >= WordBytes) {
      std::uint64_t attrs = 0;
      std::memcpy(&attrs, line.Attrs + i, WordBytes);
      std::memcpy(out, line.Chars + i, WordBytes);
      const int same = BytesBelow(attrs ^ (Ones * current));  // 8 where nothing changes
      out += same;
      i += same;
      const bool change = same < WordBytes;
      const int at = change ? i : 0;
      current = change ? line.Attrs[at] : current;
      out[0] = AttrEscape;
      out[1] = current;
      out[2] = static_cast<std::uint8_t>(line.Chars[at]);
      out += change ? 3 : 0;
      i += change ? 1 : 0;
    }
  }
  for (; i < length; ++i) {
    const std::uint8_t attr = line.Attrs[i];
    if (attr != current) {
      current = attr;
      *out++ = AttrEscape;
      *out++ = attr;
    }
    *out++ = static_cast<std::uint8_t>(line.Chars[i]);
  }
  *out++ = Cr;
  *out++ = 0x0A;
  file.Position = static_cast<std::uint16_t>(out - file.Buffer);
}

}  // namespace

namespace {

bool DecodeLineInBlocks(TextFile& file, AttrLine& line);

void ReadLine(TextFile& file, AttrLine& line, DecodeState& state) {
  if (state.Encoded == nullptr && DecodeLineInBlocks(file, line)) return;
  // A code whose attribute byte lies in the next buffer carries over in state; at the end of the
  // data it is simply dropped.
  while (HasByte(file)) {
    if (DecodeBuffered(file, line, state) != Stop::Refill) break;
  }
  line.Len = static_cast<std::uint8_t>(state.Count);
  // Whatever stands beyond the 255th character goes as plain bytes, so that a 0x02 there cannot
  // swallow the CR that ends the line.
  SkipLine(file);
}

}  // namespace

void ReadAttrLine(TextFile& file, AttrLine& line, EncodedLine& encoded) {
  DecodeState state;
  state.Encoded = encoded.Bytes;
  ReadLine(file, line, state);
  encoded.Len = static_cast<std::uint16_t>(state.EncodedLen);
}

void ReadAttrLine(TextFile& file, AttrLine& line) {
  DecodeState state;
  ReadLine(file, line, state);
}

void WriteEncodedLine(TextFile& file, const EncodedLine& encoded) {
  WriteText(file, std::string_view(reinterpret_cast<const char*>(encoded.Bytes), encoded.Len));
  WriteLineEnd(file);
}

namespace {

constexpr int ScanBytes = 64;

#if defined(__SSE2__)
constexpr bool HaveVectorScan = true;
#else
constexpr bool HaveVectorScan = false;
#endif

// The bit-count and trailing-zero-count instructions are asked of the processor at run time: the
// program is built for the baseline, which lacks them.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KOVRA_BIT_COUNT_SCAN 1
bool HaveBitCount() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}
// The 32-byte vector instructions as well, with their byte shuffle (for the wide scan).
bool HaveWide() { return HaveBitCount() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"); }
#else
#define KOVRA_BIT_COUNT_SCAN 0
bool HaveBitCount() { return false; }
bool HaveWide() { return false; }
#endif

// The best scan that the processor has.
MaskScan BestScan() {
  if (HaveWide()) return MaskScan::VectorWide;
  if (HaveBitCount()) return MaskScan::VectorBitCount;
  return HaveVectorScan ? MaskScan::Vector : MaskScan::Portable;
}

MaskScan ScanInUse = BestScan();

// The eight high bits of word as the low eight bits of the result, the first byte's the lowest:
// the multiplication gathers them into the top byte, each on a bit of its own.
constexpr std::uint64_t GatherHighs(std::uint64_t highs) { return ((highs >> 7) * 0x0102040810204080ull) >> 56; }

// One bit per byte of the 64 at bytes, the lowest for the first, set where the byte is below 0x20:
// the four bytes that shape a line lie there, and text holds few others that low. Enough for
// passing a line over; the copy, which writes it, tells them apart (MarksOf).
std::uint64_t LowBytesPortable(const std::uint8_t* bytes) {
  std::uint64_t mask = 0;
  for (int i = 0; i < ScanBytes / WordBytes; ++i) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + WordBytes * i, WordBytes);
    if (!WordWise) word = __builtin_bswap64(word);  // the first byte the lowest, as on little-endian hosts
    // The high bit of each byte below 0x20, exactly: adding 0x60 to the low seven bits of a byte
    // carries into its high bit from 0x20 on and never into the next byte.
    const std::uint64_t low = ~(((word & ~Highs) + Ones * 0x60) | word) & Highs;
    mask |= GatherHighs(low) << (WordBytes * i);
  }
  return mask;
}

#if defined(__SSE2__)
std::uint64_t LowBytesVector(const std::uint8_t* bytes) {
  const __m128i top = _mm_set1_epi8(0x1F);
  std::uint64_t mask = 0;
  for (int i = 0; i < ScanBytes / 16; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, top), v);  // v <= 0x1F, unsigned
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(low))) << (16 * i);
  }
  return mask;
}
#endif

std::uint64_t LowBytes(const std::uint8_t* bytes) {
#if defined(__SSE2__)
  if (ScanInUse != MaskScan::Portable) return LowBytesVector(bytes);
#endif
  return LowBytesPortable(bytes);
}

// The bytes of 64 that shape a line, one bit per byte, the lowest for the first: the escapes
// (0x02, whether they start a code or are the attribute of one), the TABs, and the CRs and 0x1As.
struct Marks {
  std::uint64_t Escapes = 0;
  std::uint64_t Tabs = 0;
  std::uint64_t Ends = 0;
};

// The high bit of every byte of word that is zero, exactly: adding 0x7F to the low seven bits of a
// byte carries into its high bit unless they are all clear, and never into the next byte.
constexpr std::uint64_t ZeroBytesIn(std::uint64_t word) {
  return ~(((word & ~Highs) + ~Highs) | word) & Highs;
}

Marks MarksPortable(const std::uint8_t* bytes) {
  Marks marks;
  for (int i = 0; i < ScanBytes / WordBytes; ++i) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + WordBytes * i, WordBytes);
    if (!WordWise) word = __builtin_bswap64(word);  // the first byte the lowest, as on little-endian hosts
    const int shift = WordBytes * i;
    marks.Escapes |= GatherHighs(ZeroBytesIn(word ^ (Ones * AttrEscape))) << shift;
    marks.Tabs |= GatherHighs(ZeroBytesIn(word ^ (Ones * Tab))) << shift;
    marks.Ends |= GatherHighs(ZeroBytesIn(word ^ (Ones * Cr)) | ZeroBytesIn(word ^ (Ones * EndOfData))) << shift;
  }
  return marks;
}

#if defined(__SSE2__)
[[gnu::always_inline]] inline Marks MarksVector(const std::uint8_t* bytes) {
  const __m128i escape = _mm_set1_epi8(AttrEscape);
  const __m128i tab = _mm_set1_epi8(Tab);
  const __m128i cr = _mm_set1_epi8(Cr);
  const __m128i end = _mm_set1_epi8(EndOfData);
  Marks marks;
  for (int i = 0; i < ScanBytes / 16; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    const auto bits = [i](__m128i eq) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(eq))) << (16 * i);
    };
    marks.Escapes |= bits(_mm_cmpeq_epi8(v, escape));
    marks.Tabs |= bits(_mm_cmpeq_epi8(v, tab));
    marks.Ends |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, end)));
  }
  return marks;
}
#endif

template <MaskScan Scan>
[[gnu::always_inline]] inline Marks MarksOf(const std::uint8_t* bytes) {
#if defined(__SSE2__)
  if constexpr (Scan != MaskScan::Portable) return MarksVector(bytes);
#endif
  return MarksPortable(bytes);
}

// The number of set bits: in plain integer operations, as baseline x86-64 has no instruction for
// it, unless the scan is the one for processors that have it.
template <MaskScan Scan>
[[gnu::always_inline]] inline int CountBits(std::uint64_t bits) {
  if constexpr (Scan == MaskScan::VectorBitCount) return __builtin_popcountll(bits);
  bits = bits - ((bits >> 1) & 0x5555555555555555ull);
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((bits * Ones) >> 56);
}

// The escapes that start a code, where some stand right behind another: an escape is the attribute
// of the code in front of it, whatever it is, so in a row of them every other one starts a code.
std::uint64_t CodeStartsInRows(std::uint64_t escapes) {
  std::uint64_t starts = 0;
  while (escapes != 0) {
    const std::uint64_t first = escapes & (0 - escapes);
    starts |= first;
    escapes &= ~(first | (first << 1));
  }
  return starts;
}

// Copies count bytes, 0 to 65, in at most three pairs of 16-byte stores (so that no call to a
// library copy is made for a run of a few bytes); up to 31 bytes more are read and stored behind.
inline void CopyRun(std::uint8_t* out, const std::uint8_t* in, int count) {
  std::memcpy(out, in, 32);
  if (count <= 32) return;
  std::memcpy(out + 32, in + 32, 32);
  if (count <= 64) return;
  std::memcpy(out + 64, in + 64, 32);
}

#if defined(__SSE2__)
// One bit per character of the 64 from attrs on, the lowest for the first, set where its attribute
// differs from that of the character before it: attrs[-1], or for the first character of a line
// (first), the attribute in force at the start of every line.
inline std::uint64_t AttrChanges(const std::uint8_t* attrs, bool first) {
  std::uint64_t same = 0;
  for (int i = 0; i < ScanBytes / 16; ++i) {
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(attrs + 16 * i));
    const __m128i before =
        first && i == 0 ? _mm_or_si128(_mm_slli_si128(now, 1), _mm_cvtsi32_si128(DefaultAttr))
                        : _mm_loadu_si128(reinterpret_cast<const __m128i*>(attrs + 16 * i - 1));
    same |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(now, before))))
            << (16 * i);
  }
  return ~same;
}

// The room EncodeChangesIntoBuffer needs beyond the bytes it keeps: what CopyRun stores behind.
constexpr int EncodeSlack = ScanBytes;

// Writes the line into the buffer as EncodeIntoBuffer does, with the changes of attribute of 64
// characters found at once and only those visited: a coloured line changes attribute every few
// characters, and a loop that tests every word for one mispredicts at nearly every change. The
// buffer has room for the line and EncodeSlack bytes more.
void EncodeChangesIntoBuffer(TextFile& file, const AttrLine& line) {
  // The whole blocks compared and copied lie within the room behind the line.
  static_assert(LineRoom >= ScanBytes + 32);
  const std::uint8_t* const attrs = line.Attrs;
  const auto* const chars = reinterpret_cast<const std::uint8_t*>(line.Chars);
  const int length = line.Len;
  std::uint8_t* out = file.Buffer + file.Position;
  int span = 0;  // the first character not yet written
  for (int i = 0; i < length; i += ScanBytes) {
    const int end = length - i < ScanBytes ? length : i + ScanBytes;
    std::uint64_t changes = AttrChanges(attrs + i, i == 0);
    if (end - i < ScanBytes) changes &= (std::uint64_t{1} << (end - i)) - 1;
    for (; changes != 0; changes &= changes - 1) {
      const int k = i + std::countr_zero(changes);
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
  file.Position = static_cast<std::uint16_t>(out - file.Buffer);
}
#endif

// The bytes that, standing right after a code, leave it without a character to colour: another
// code, which replaces its attribute, and the two line ends. Any other byte, TAB included, gives
// at least one character that carries it.
constexpr std::uint32_t EndsCodeBytes = (1u << AttrEscape) | (1u << Cr) | (1u << EndOfData);

// Without a branch: the byte is anything at all, and a branch on it is mispredicted often.
inline std::uint64_t EndsCode(std::uint8_t b) {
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

// The characters that the line adds at the least in the 64 bytes at bytes, a block that starts
// where a code or a character may: its bytes up to its line end, if any, less those of its codes.
template <MaskScan Scan>
[[gnu::always_inline]] inline int FewestChars(const std::uint8_t* bytes) {
  const Marks marks = MarksOf<Scan>(bytes);
  const std::uint64_t escapes = marks.Escapes;
  const std::uint64_t starts = (escapes & (escapes << 1)) == 0 ? escapes : CodeStartsInRows(escapes);
  const std::uint64_t ends = marks.Ends & ~(starts << 1);
  const std::uint64_t before = ends == 0 ? ~0ull : (ends & (0 - ends)) - 1;
  return std::countr_zero(ends) - 2 * CountBits<Scan>(starts & before);
}

// A block without a code, a TAB or a line end, copied whole (where it is data throughout: the
// bytes behind the data would be marks).
[[gnu::always_inline]] inline BlockEnd CopyPlainBlock(const std::uint8_t* bytes, int max_chars, ShortCopy& copy, int* at) {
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
template <MaskScan Scan, bool Checked>
[[gnu::always_inline]] inline BlockEnd CopyBlock(const std::uint8_t* bytes, int limit, int max_chars, ShortCopy& copy,
                                                 int* at) {
  const Marks marks = MarksOf<Scan>(bytes);
  if ((marks.Escapes | marks.Tabs | marks.Ends) == 0) return CopyPlainBlock(bytes, max_chars, copy, at);
  const std::uint64_t escapes = marks.Escapes;
  const std::uint64_t starts = (escapes & (escapes << 1)) == 0 ? escapes : CodeStartsInRows(escapes);
  const std::uint64_t attrs = starts << 1;  // an attribute is never a TAB or a line end
  const std::uint64_t ends = marks.Ends & ~attrs;
  const int line_end = std::countr_zero(ends);  // 64 where the line goes on
  const std::uint64_t before = ends == 0 ? ~0ull : (ends & (0 - ends)) - 1;
  const std::uint64_t codes = starts & before;
  const std::uint64_t tabs = marks.Tabs & ~attrs & before;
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
  const int code_bytes = 2 * CountBits<Scan>(codes);
  if (copy.Chars + stop - code_bytes > max_chars) return BlockEnd::Decline;
  // A first block with few codes and no line end, as every catalog line starts: the fewest
  // characters the next block adds may show the line too long before a byte of it is copied.
  if (!Checked && ends == 0 && copy.Chars == 0 && stop - code_bytes > max_chars - LookAheadChars &&
      limit - stop >= ScanBytes) {
    if (stop - code_bytes + FewestChars<Scan>(bytes + stop) > max_chars) return BlockEnd::Decline;
  }

  // The byte after a code's attribute is in the block for all codes but those of its last two bytes
  // (where it is a code start or a line end as it stands: it is no attribute).
  std::uint64_t colourless = (escapes | marks.Ends) >> 2;
  colourless |= EndsCode(bytes[ScanBytes]) << 62 | EndsCode(bytes[ScanBytes + 1]) << 63;
  std::uint64_t dropped = codes & colourless;
  std::uint8_t emitted = copy.Emitted;
  for (std::uint64_t rest = codes & ~colourless; rest != 0; rest &= rest - 1) {
    const int k = std::countr_zero(rest);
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
    const int k = std::countr_zero(edits);
    CopyRun(out, bytes + span, k - span);
    out += k - span;
    // A TAB becomes blanks up to the next tab stop; a code left out, nothing. The blanks carry the
    // attribute in force: a code in front of the TAB is written as read.
    // In plain arithmetic on whether it is a TAB (0 or all ones), as the choice is near random.
    const int tab = -static_cast<int>((tabs >> k) & 1);
    const int count = copy.Chars + k + extra - 2 * CountBits<Scan>(codes & ((1ull << k) - 1));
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
  const bool room = target.BufferSize - target.Position >= MaxBytesPerChar * max_chars + CopySlack;
  return room ? target.Buffer + target.Position : aside;
}

// Ends the copy of a line made from start up to out: the line end, the source moved to next, and
// the copy left in the target's buffer or, where it was made aside, written to it.
[[gnu::always_inline]] inline void EndCopy(TextFile& source, TextFile& target, int next, std::uint8_t* start,
                                           std::uint8_t* out, const std::uint8_t* aside) {
  out[0] = Cr;
  out[1] = Lf;
  source.Position = static_cast<std::uint16_t>(next);
  const int length = static_cast<int>(out + 2 - start);
  if (start != aside) {
    target.Position = static_cast<std::uint16_t>(target.Position + length);
  } else {
    WriteText(target, std::string_view(reinterpret_cast<const char*>(aside), static_cast<std::size_t>(length)));
  }
}

// The copy of a line with the scan of the template, once the caller has checked what it takes.
template <MaskScan Scan>
[[gnu::always_inline]] inline bool CopyShortLineWith(TextFile& source, TextFile& target, int max_chars) {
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
      end = CopyBlock<Scan, false>(source.Buffer + base, fill - base, max_chars, copy, &at);
    } else {
      // Near the end of the bytes the buffer holds: the rest of them, with 0x1A behind, so that
      // every byte read lies within the copy.
      if (base >= fill) return false;
      std::uint8_t tail[3 * ScanBytes];
      std::memset(tail, EndOfData, sizeof tail);
      std::memcpy(tail, source.Buffer + base, static_cast<std::size_t>(fill - base));
      end = CopyBlock<Scan, true>(tail, fill - base, max_chars, copy, &at);
    }
    if (end == BlockEnd::Decline) return false;
    if (end == BlockEnd::LineEnd) break;
    base += at;
  }
  EndCopy(source, target, base + at, start, copy.Out, aside);
  return true;
}

// Stores count attributes (0 to 64), in words: up to 31 more are stored behind.
inline void FillRun(std::uint8_t* out, std::uint8_t attr, int count) {
  const std::uint64_t word = Ones * attr;
  for (int i = 0; i < 4; ++i) std::memcpy(out + WordBytes * i, &word, WordBytes);
  if (count <= 32) return;
  for (int i = 4; i < 8; ++i) std::memcpy(out + WordBytes * i, &word, WordBytes);
}

// Decodes the line at the position of file into line as ReadLine does, 64 bytes at a time, where
// it lies whole in the bytes the buffer holds with 64 bytes behind it and holds fewer than 255
// characters; otherwise it consumes nothing and returns false. Only the codes and the TABs are
// visited, without a branch on which of the two each is: catalog lines are long and coloured, and
// the byte-wise decoding mispredicts at nearly every code.
template <MaskScan Scan>
[[gnu::always_inline]] inline bool DecodeInBlocks(TextFile& file, AttrLine& line) {
  if (file.Mode != TextMode::Reading) return false;
  // What CopyRun, FillRun and the blanks of a TAB store beyond the characters lies within the room
  // behind the line. A line declined here is decoded anew from its first character.
  static_assert(LineRoom >= 2 * ScanBytes);
  auto* const chars = reinterpret_cast<std::uint8_t*>(line.Chars);
  std::uint8_t* const attrs = line.Attrs;
  const std::uint64_t blanks = Ones * Blank;
  int pos = file.Position;
  int n = 0;
  std::uint8_t attr = DefaultAttr;
  for (;;) {
    if (file.Fill - pos < 2 * ScanBytes) return false;
    const std::uint8_t* const bytes = file.Buffer + pos;
    const Marks marks = MarksOf<Scan>(bytes);
    const std::uint64_t escapes = marks.Escapes;
    const std::uint64_t starts = (escapes & (escapes << 1)) == 0 ? escapes : CodeStartsInRows(escapes);
    const std::uint64_t ends = marks.Ends & ~(starts << 1);
    const std::uint64_t before = ends == 0 ? ~0ull : (ends & (0 - ends)) - 1;
    std::uint64_t codes = starts & before;
    const std::uint64_t tabs = marks.Tabs & ~(starts << 1) & before;
    int stop = ends != 0 ? std::countr_zero(ends) : ScanBytes;
    // A code in the last byte is left to the next block, which then starts with it.
    const int last = static_cast<int>(codes >> 63);
    codes &= ~(static_cast<std::uint64_t>(last) << 63);
    stop -= last;
    // At the most, every TAB adds 7 characters beyond its byte: a line that may come near 255
    // characters is left to the byte-wise decoding, which keeps exactly the first 255.
    if (n + stop - 2 * CountBits<Scan>(codes) + (TabStop - 1) * CountBits<Scan>(tabs) >= MaxLineChars) {
      return false;
    }
    int span = 0;  // the first byte of the block not yet decoded
    for (std::uint64_t events = codes | tabs; events != 0; events &= events - 1) {
      const int k = std::countr_zero(events);
      CopyRun(chars + n, bytes + span, k - span);
      FillRun(attrs + n, attr, k - span);
      n += k - span;
      // A TAB (all ones) gives blanks up to the next tab stop; a code, the attribute after it.
      const int tab = -static_cast<int>((tabs >> k) & 1);
      std::memcpy(chars + n, &blanks, WordBytes);
      const std::uint64_t attr_word = Ones * attr;
      std::memcpy(attrs + n, &attr_word, WordBytes);
      n += (TabStop - (n & (TabStop - 1))) & tab;
      attr = static_cast<std::uint8_t>((attr & tab) | (bytes[k + 1] & ~tab));
      span = k + 2 + tab;
    }
    CopyRun(chars + n, bytes + span, stop - span);
    FillRun(attrs + n, attr, stop - span);
    n += stop - span;
    if (ends != 0) {
      // The line end: a CR is taken with one LF after it, a 0x1A left where it stands.
      pos += stop;
      if (bytes[stop] == Cr) pos += 1 + (bytes[stop + 1] == Lf ? 1 : 0);
      break;
    }
    pos += stop;
  }
  line.Len = static_cast<std::uint8_t>(n);
  file.Position = static_cast<std::uint16_t>(pos);
  return true;
}

#if KOVRA_BIT_COUNT_SCAN
[[gnu::target("popcnt,bmi")]] bool DecodeInBlocksBitCount(TextFile& file, AttrLine& line) {
  return DecodeInBlocks<MaskScan::VectorBitCount>(file, line);
}
#endif

bool DecodeLineInBlocks(TextFile& file, AttrLine& line) {
  switch (ScanInUse) {
    case MaskScan::VectorWide:
    case MaskScan::VectorBitCount:
#if KOVRA_BIT_COUNT_SCAN
      return DecodeInBlocksBitCount(file, line);
#else
      [[fallthrough]];
#endif
    case MaskScan::Vector:
      return DecodeInBlocks<MaskScan::Vector>(file, line);
    case MaskScan::Portable:
      break;
  }
  return DecodeInBlocks<MaskScan::Portable>(file, line);
}

#if KOVRA_BIT_COUNT_SCAN
// For each byte of eight bits, the places of its set bits in order, as byte-shuffle indices: the
// shuffle then gathers the bytes that a mask keeps of eight.
constexpr std::array<std::array<std::uint8_t, WordBytes>, 256> GatherIndices = [] {
  std::array<std::array<std::uint8_t, WordBytes>, 256> table{};
  for (int bits = 0; bits < 256; ++bits) {
    int n = 0;
    for (int i = 0; i < WordBytes; ++i) {
      if (bits & (1 << i)) table[bits][n++] = static_cast<std::uint8_t>(i);
    }
  }
  return table;
}();

// Stores the bytes of the 64 at in whose bits keep sets, in order, from out on, and returns where
// they end; up to 8 bytes more are stored behind. Eight bytes at a time, without a branch.
[[gnu::target("avx2,popcnt,bmi,bmi2"), gnu::always_inline]] inline std::uint8_t* Gather(
    std::uint8_t* out, const std::uint8_t* in, std::uint64_t keep) {
  for (int i = 0; i < ScanBytes / WordBytes; ++i) {
    const unsigned bits = static_cast<unsigned>(keep >> (WordBytes * i)) & 0xFF;
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + WordBytes * i));
    const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(GatherIndices[bits].data()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
    out += __builtin_popcount(bits);
  }
  return out;
}

// The marks of 64 bytes, 32 at a time.
[[gnu::target("avx2,popcnt,bmi,bmi2"), gnu::always_inline]] inline Marks MarksWide(const std::uint8_t* bytes) {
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

// For each byte of a 32-byte vector, the place within its 16 bytes of the last byte at or before
// it that sets marks (one bit per byte, from its byte First on), or 0xFF where there is none in its
// 16: the place plus one of each byte marked is carried forward in doubling steps, as the largest.
template <int First>
[[gnu::target("avx2,popcnt,bmi,bmi2"), gnu::always_inline]] inline __m256i LastMarked(std::uint64_t sets) {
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

// One bit per byte of the 64 at bytes, set at each code of live (a mask of codes, none in the last
// byte) whose attribute is that of the code of live before it, or emitted for the first: the codes
// that change nothing. Without a loop over the codes, whose number varies from block to block and
// whose end is then mispredicted: the attribute in force at every byte is found for all 64 at once,
// within each 16 by a byte shuffle, and compared with the byte after it.
[[gnu::target("avx2,popcnt,bmi,bmi2"), gnu::always_inline]] inline std::uint64_t SameAsBefore(
    const std::uint8_t* bytes, std::uint64_t live, std::uint8_t emitted) {
  // Where an attribute comes into force: after each code of live.
  const std::uint64_t sets = live << 1;
  const __m256i from_low = LastMarked<0>(sets);
  const __m256i from_high = LastMarked<4>(sets);
  __m256i low = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)), from_low);
  __m256i high = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32)), from_high);
  // Where none came into force in its 16 bytes (0xFF), a byte takes the one in force at their start:
  // found for each 16 from the mask, not from the 16 before it, so that none waits for another.
  std::uint32_t in_force = emitted;
  for (int i = 1; i < 4; ++i) {
    const std::uint64_t before = _bzhi_u64(sets, 16 * i);
    const std::uint8_t attr = before != 0 ? bytes[63 - std::countl_zero(before)] : emitted;
    in_force |= static_cast<std::uint32_t>(attr) << (8 * i);
  }
  const __m256i each = _mm256_set1_epi32(static_cast<int>(in_force));
  const __m256i spread_low = _mm256_setr_epi64x(0, 0, 0x0101010101010101ll, 0x0101010101010101ll);
  const __m256i spread_high = _mm256_setr_epi64x(0x0202020202020202ll, 0x0202020202020202ll, 0x0303030303030303ll,
                                                 0x0303030303030303ll);
  low = _mm256_blendv_epi8(low, _mm256_shuffle_epi8(each, spread_low), from_low);
  high = _mm256_blendv_epi8(high, _mm256_shuffle_epi8(each, spread_high), from_high);
  // Each code's attribute against the one in force at the code.
  const __m256i next_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 1));
  const __m256i next_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 33));
  const std::uint32_t same_low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, next_low)));
  const std::uint32_t same_high =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, next_high)));
  return static_cast<std::uint64_t>(same_high) << 32 | same_low;
}

// CopyBlock with the 32-byte vectors and the byte shuffle: the bytes kept are gathered straight
// into the target eight at a time, and only the TABs are visited on the way. A code in the last
// byte is left to the next block, which then starts with it, so that what a block keeps fits one
// 64-bit mask.
template <bool Checked>
[[gnu::target("avx2,popcnt,bmi,bmi2"), gnu::always_inline]] inline BlockEnd CopyBlockWide(
    const std::uint8_t* bytes, int limit, int max_chars, ShortCopy& copy, int* at) {
  constexpr MaskScan Scan = MaskScan::VectorBitCount;  // the instructions this one has too
  const Marks marks = MarksWide(bytes);
  if ((marks.Escapes | marks.Tabs | marks.Ends) == 0) return CopyPlainBlock(bytes, max_chars, copy, at);
  const std::uint64_t escapes = marks.Escapes;
  const std::uint64_t starts = (escapes & (escapes << 1)) == 0 ? escapes : CodeStartsInRows(escapes);
  const std::uint64_t attrs = starts << 1;
  const std::uint64_t ends = marks.Ends & ~attrs;
  const int line_end = std::countr_zero(ends);
  const std::uint64_t before = ends == 0 ? ~0ull : (ends & (0 - ends)) - 1;
  std::uint64_t codes = starts & before;
  const std::uint64_t tabs = marks.Tabs & ~attrs & before;
  const std::uint64_t last = codes >> 63;
  codes &= ~(last << 63);
  const int stop = ends != 0 ? line_end : ScanBytes - static_cast<int>(last);
  if (Checked && ends != 0) {
    if (line_end >= limit) return BlockEnd::Decline;
    if (bytes[line_end] == Cr && line_end + 1 >= limit) return BlockEnd::Decline;
  }
  const int code_bytes = 2 * __builtin_popcountll(codes);
  if (copy.Chars + stop - code_bytes > max_chars) return BlockEnd::Decline;
  if (!Checked && ends == 0 && copy.Chars == 0 && stop - code_bytes > max_chars - LookAheadChars &&
      limit - stop >= ScanBytes) {
    if (stop - code_bytes + FewestChars<Scan>(bytes + stop) > max_chars) return BlockEnd::Decline;
  }

  // A code whose next byte but one is a code or a line end colours nothing (the one at 62 looks
  // at the first byte behind the block); of the others, one whose attribute is the one in force
  // changes nothing.
  const std::uint64_t colourless = ((escapes | marks.Ends) >> 2) | EndsCode(bytes[ScanBytes]) << 62;
  const std::uint64_t live = codes & ~colourless;
  std::uint64_t dropped = codes & colourless;
  if (live != 0) {
    dropped |= live & SameAsBefore(bytes, live, copy.Emitted);
    copy.Emitted = bytes[64 - std::countl_zero(live)];  // written as read, or equal to what was in force
  }
  const std::uint64_t in_line = stop == ScanBytes ? ~0ull : (std::uint64_t{1} << stop) - 1;
  const std::uint64_t keep = in_line & ~(dropped | dropped << 1);

  // The bytes kept, TABs among them, gathered first; then each TAB becomes blanks up to the next
  // tab stop, with the attribute in force. Whether or not the block holds a TAB, as the choice is
  // near random: the gather straight into the target would save only a copy of the bytes kept.
  std::uint8_t kept[ScanBytes + 2 * ScanBytes];
  const int kept_len = static_cast<int>(Gather(kept, bytes, keep) - kept);
  std::uint8_t* out = copy.Out;
  int span = 0;
  int extra = 0;
  const std::uint64_t blanks = Ones * Blank;
  // The copies of the bytes kept are not sized by their number, which is known only once the codes
  // left out are, and a choice on it would wait for that: the bytes up to a TAB are copied 64 at a
  // time, and those after the last by the bytes of the block they come from (from on).
  int from = 0;
  for (std::uint64_t rest = tabs; rest != 0; rest &= rest - 1) {
    const int k = std::countr_zero(rest);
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
  return EndBlock(bytes, stop - code_bytes + extra, max_chars, ends != 0 ? line_end : -1, stop, copy, at);
}

// CopyShortLineWith with CopyBlockWide. A copy of it rather than an instance: a procedure that takes
// the 32-byte instructions inline must carry their target itself, which the others must not.
[[gnu::target("avx2,popcnt,bmi,bmi2"), gnu::always_inline]] inline bool CopyShortLineWide(TextFile& source,
                                                                                   TextFile& target, int max_chars) {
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
      end = CopyBlockWide<false>(source.Buffer + base, fill - base, max_chars, copy, &at);
    } else {
      if (base >= fill) return false;
      std::uint8_t tail[3 * ScanBytes];
      std::memset(tail, EndOfData, sizeof tail);
      std::memcpy(tail, source.Buffer + base, static_cast<std::size_t>(fill - base));
      end = CopyBlockWide<true>(tail, fill - base, max_chars, copy, &at);
    }
    if (end == BlockEnd::Decline) return false;
    if (end == BlockEnd::LineEnd) break;
    base += at;
  }
  EndCopy(source, target, base + at, start, copy.Out, aside);
  return true;
}
#endif

#if KOVRA_BIT_COUNT_SCAN
// The copies of up to most lines, one after another, with each scan: the lines of a stretch of
// free text then cost one call and one choice of scan, not one each. They stop at the end of the
// data, where a 0x1A would read as an empty line that ends there.
[[gnu::target("avx2,popcnt,bmi,bmi2")]] int CopyLinesWide(TextFile& source, TextFile& target, int max_chars, int most) {
  int n = 0;
  while (n < most && !AtDataEnd(source) && CopyShortLineWide(source, target, max_chars)) ++n;
  return n;
}

[[gnu::target("popcnt,bmi")]] int CopyLinesBitCount(TextFile& source, TextFile& target, int max_chars, int most) {
  int n = 0;
  while (n < most && !AtDataEnd(source) && CopyShortLineWith<MaskScan::VectorBitCount>(source, target, max_chars)) ++n;
  return n;
}
#endif

}  // namespace

void UseMaskScan(MaskScan scan) {
  if (scan == MaskScan::VectorWide && !HaveWide()) scan = MaskScan::VectorBitCount;
  if (scan == MaskScan::VectorBitCount && !HaveBitCount()) scan = MaskScan::Vector;
  ScanInUse = HaveVectorScan ? scan : MaskScan::Portable;
}

namespace {

template <MaskScan Scan>
int CopyLinesWith(TextFile& source, TextFile& target, int max_chars, int most) {
  int n = 0;
  while (n < most && !AtDataEnd(source) && CopyShortLineWith<Scan>(source, target, max_chars)) ++n;
  return n;
}

int CopyLines(TextFile& source, TextFile& target, int max_chars, int most) {
  if (max_chars > MaxShortLineChars || source.Mode != TextMode::Reading || target.Mode != TextMode::Writing) {
    return 0;
  }
  switch (ScanInUse) {
    case MaskScan::VectorWide:
#if KOVRA_BIT_COUNT_SCAN
      return CopyLinesWide(source, target, max_chars, most);
#else
      [[fallthrough]];
#endif
    case MaskScan::VectorBitCount:
#if KOVRA_BIT_COUNT_SCAN
      return CopyLinesBitCount(source, target, max_chars, most);
#else
      [[fallthrough]];
#endif
    case MaskScan::Vector:
      return CopyLinesWith<MaskScan::Vector>(source, target, max_chars, most);
    case MaskScan::Portable:
      break;
  }
  return CopyLinesWith<MaskScan::Portable>(source, target, max_chars, most);
}

}  // namespace

bool CopyShortLine(TextFile& source, TextFile& target, int max_chars) {
  return CopyLines(source, target, max_chars, 1) == 1;
}

int CopyShortLines(TextFile& source, TextFile& target, int max_chars) {
  return CopyLines(source, target, max_chars, INT_MAX);
}

bool SkipShortLine(TextFile& source, int max_chars) {
  const std::uint8_t* const buffer = source.Buffer;
  const int fill = source.Fill;
  int pos = source.Position;
  int chars = 0;
  // Whole blocks of 64 bytes while the buffer holds them: only the bytes below 0x20 are looked at.
  while (fill - pos >= ScanBytes) {
    const std::uint8_t* const block = buffer + pos;
    const std::uint64_t low = LowBytes(block);
    int at = 0;  // where the next byte to judge stands in the block (64 or 65: past it)
    while (at < ScanBytes) {
      const std::uint64_t ahead = low & (~std::uint64_t{0} << at);
      if (ahead == 0) {
        chars += ScanBytes - at;
        at = ScanBytes;
        break;
      }
      const int k = std::countr_zero(ahead);
      chars += k - at;
      const std::uint8_t c = block[k];
      if (c == AttrEscape) {
        // A code is no character; its attribute byte is taken whatever it is, a CR included.
        at = k + 2;
      } else if (c == Cr) {
        if (chars > max_chars) return false;
        pos += k;
        // The LF that may follow the CR must be in the buffer too, to be taken or left as the
        // reading does.
        if (pos + 1 >= fill) return false;
        source.Position = static_cast<std::uint16_t>(pos + 1 + (buffer[pos + 1] == Lf ? 1 : 0));
        return true;
      } else if (CodecBytes[c]) {
        return false;  // a TAB, or the end of the data
      } else {
        ++chars;  // any other byte below 0x20 is a character
        at = k + 1;
      }
    }
    if (chars > max_chars) return false;
    pos += at;
  }
  // The rest of the buffer byte by byte.
  while (pos < fill) {
    const std::uint8_t c = buffer[pos];
    if (!CodecBytes[c]) {
      if (++chars > max_chars) return false;
      ++pos;
      continue;
    }
    if (c == AttrEscape) {
      pos += 2;
      continue;
    }
    if (c != Cr) return false;
    if (pos + 1 >= fill) return false;
    source.Position = static_cast<std::uint16_t>(pos + 1 + (buffer[pos + 1] == Lf ? 1 : 0));
    return true;
  }
  return false;
}

void WriteAttrLine(TextFile& file, const AttrLine& line) {
  const int length = line.Len;
  const int room = file.BufferSize - file.Position;
#if defined(__SSE2__)
  if (ScanInUse != MaskScan::Portable && room >= MaxBytesPerChar * length + 2 + EncodeSlack) {
    EncodeChangesIntoBuffer(file, line);
    return;
  }
#endif
  if (room >= MaxBytesPerChar * length + 2) {
    EncodeIntoBuffer(file, line);
    return;
  }
  // Near the end of the buffer: byte by byte, so that the buffer goes out full, as at every other
  // write, and the file is written in the same blocks whatever the lines hold.
  std::uint8_t current = DefaultAttr;
  int i = 0;
  while (i < length) {
    if (line.Attrs[i] != current) {
      current = line.Attrs[i];
      WriteByte(file, AttrEscape);
      WriteByte(file, current);
    }
    // The characters up to the next change of attribute go out as one block.
    int end = i + 1;
    while (end < length && line.Attrs[end] == current) ++end;
    WriteText(file, std::string_view(line.Chars + i, static_cast<std::size_t>(end - i)));
    i = end;
  }
  WriteLineEnd(file);
}

}  // namespace kovra
