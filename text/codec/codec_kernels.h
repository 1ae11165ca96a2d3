// The table of the line codec's kernels: the byte-wise reference (text/codec/kernel_reference.cc),
// which takes every line, and one accelerated kernel per instruction set, each doing what the
// reference does for the lines that lie whole in a buffer, many bytes at a time, and declining the
// others, which the public procedures (text/codec/line_codec.cc) then give to the reference.
#pragma once

#include <cstdint>
#include <span>

#include "text/codec/line_records.h"
#include "text/text_file.h"

namespace kovra {

// How the blocks of a skipped line ended: the line was passed over (Skipped), is not one to skip
// (Declined: a TAB, the end of the data, too many characters, or its CR the last byte held), or the
// buffer holds less than a block more (Rest), which the reference then judges byte by byte from
// *pos on, with *chars characters already counted. The reference leaves no rest.
enum class SkipEnd : std::uint8_t { Skipped, Declined, Rest };

struct CodecKernel {
  const char* Name;
  // ReadAttrLine without an encoding, for a line whose bytes up to its end or its 255th character
  // lie in the buffer (with the byte after a CR); otherwise consumes nothing and returns false.
  // The reference reads every line and returns true.
  bool (*DecodeLine)(TextFile& file, AttrLine& line);
  // CopyShortLines, up to most lines (max_chars at most MaxShortLineChars, the files open).
  int (*CopyLines)(TextFile& source, TextFile& target, int max_chars, int most);
  // SkipShortLine over the whole blocks of 64 bytes the buffer holds from *pos on; on Skipped *pos
  // is the start of the next line.
  SkipEnd (*SkipBlocks)(const std::uint8_t* buffer, int fill, int max_chars, int* pos, int* chars);
  // WriteAttrLine into a buffer with room for 3 bytes a character, the line end and EncodeSlack
  // (the reference: with any room).
  void (*EncodeLine)(TextFile& file, const AttrLine& line);
  int EncodeSlack;
};

// The kernels this processor can run, the best first; the last two are the one in plain integer
// words and the reference, which every processor has.
std::span<const CodecKernel* const> UsableKernels();

// Makes the codec use kernel, one of UsableKernels(), until the next UseKernel or ResetText (the
// kernel in use is TextLayer.CodecInUse, text/text_state.h: at the start of the process, and after
// ResetText, UsableKernels()[0]).
void UseKernel(const CodecKernel& kernel);

// The kernels, each defined in its own file; only the probe in text/codec/codec_kernels.cc names
// them, and the public procedures the reference.
namespace reference {
extern const CodecKernel Kernel;
// ReadAttrLine with an encoding, which only the reference has.
void ReadEncodedLine(TextFile& file, AttrLine& line, EncodedLine& encoded);
}  // namespace reference
namespace words { extern const CodecKernel Kernel; }
namespace sse2 { extern const CodecKernel Kernel; }
namespace sse2_bitcount { extern const CodecKernel Kernel; }
namespace avx2 { extern const CodecKernel Kernel; }
namespace avx512 { extern const CodecKernel Kernel; }

}  // namespace kovra
