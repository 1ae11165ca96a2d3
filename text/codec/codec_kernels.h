// The accelerated kernels of the line codec, one per instruction set, each doing what
// text/codec/line_codec.cc's byte-wise reference does, for the lines that lie whole in a buffer, many
// bytes at a time.
#pragma once

#include <cstdint>
#include <span>

#include "text/codec/line_codec.h"
#include "text/text_file.h"

namespace kovra {

// How the blocks of a skipped line ended: the line was passed over (Skipped), is not one to skip
// (Declined: a TAB, the end of the data, too many characters, or its CR the last byte held), or the
// buffer holds less than a block more (Rest), which the reference then judges byte by byte from
// *pos on, with *chars characters already counted.
enum class SkipEnd : std::uint8_t { Skipped, Declined, Rest };

struct CodecKernel {
  const char* Name;
  // ReadAttrLine without an encoding, for a line whose bytes up to its end or its 255th character
  // lie in the buffer (with the byte after a CR); otherwise consumes nothing and returns false.
  bool (*DecodeLine)(TextFile& file, AttrLine& line);
  // CopyShortLines, up to most lines (max_chars at most MaxShortLineChars, the files open).
  int (*CopyLines)(TextFile& source, TextFile& target, int max_chars, int most);
  // SkipShortLine over the whole blocks of 64 bytes the buffer holds from *pos on; on Skipped *pos
  // is the start of the next line.
  SkipEnd (*SkipBlocks)(const std::uint8_t* buffer, int fill, int max_chars, int* pos, int* chars);
  // WriteAttrLine into a buffer with room for 3 bytes a character, the line end and EncodeSlack.
  void (*EncodeLine)(TextFile& file, const AttrLine& line);
  int EncodeSlack;
};

// The kernels this processor can run, the best first; the last is the one in plain integer words
// that every processor has.
std::span<const CodecKernel* const> UsableKernels();

// Makes the codec use kernel, one of UsableKernels(), until the next UseKernel or ResetText (the
// kernel in use is TextLayer.CodecInUse, text/text_state.h: at the start of the process, and after
// ResetText, UsableKernels()[0]).
void UseKernel(const CodecKernel& kernel);

// The kernels, each defined in its own file; only the probe in text/codec/codec_kernels.cc names them.
namespace words { extern const CodecKernel Kernel; }
namespace sse2 { extern const CodecKernel Kernel; }
namespace sse2_bitcount { extern const CodecKernel Kernel; }
namespace avx2 { extern const CodecKernel Kernel; }
namespace avx512 { extern const CodecKernel Kernel; }

}  // namespace kovra
