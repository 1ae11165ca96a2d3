// Buffered text files over the DOS file services, read and written byte-wise with the line-end and
// end-of-data tests of the catalog format, every failing operation stopping the run with "Runtime
// error N" (StopOnFileError), so that callers never see a failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/temp_copies.h"
#include "text/catalog_shape.h"
#include "text/short_string.h"
#include "text/utf8_check.h"

namespace kovra {

// A place in a file's buffer, or its size.
using TextIndex = std::uint32_t;

constexpr TextIndex DefaultTextBufferSize = 128;
constexpr TextIndex LargeTextBufferSize = 4096;
// The first ShallowTextBuffers buffers that are out at once get this much; the rest get
// LargeTextBufferSize.
constexpr TextIndex ShallowTextBufferSize = 65536;
constexpr int ShallowTextBuffers = 8;

// An operation on a file that is not open for it (reading a file open for writing, opening one that
// is open) stops with error 6.
enum class TextMode : std::uint8_t { Closed, Reading, Writing };

struct TextFile {
  ProbePath Name;
  TextMode Mode = TextMode::Closed;
  DosHandle Handle = NoHandle;
  std::uint8_t* Buffer = DefaultBuffer;  // DefaultBuffer, or the heap buffer of AttachTextBuffer
  TextIndex BufferSize = DefaultTextBufferSize;
  TextIndex Position = 0;  // next byte of the buffer to read or to fill
  TextIndex Fill = 0;      // reading: the bytes the buffer holds
  std::uint64_t BufferStart = 0;  // reading: where in the file the buffer's first byte stands
  bool AtPhysicalEnd = false;  // reading: the last refill found no byte
  DosFileVersion Version;      // reading: the file as its handle showed it when it was opened
  bool WatchUtf8 = false;      // reading: every byte read is fed to Utf8
  Utf8Check Utf8;
  bool WatchShape = false;     // reading: every byte read is fed to Shape
  CatalogShape Shape;
  std::uint8_t DefaultBuffer[DefaultTextBufferSize] = {};

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
};

// Gives a closed file a buffer from the heap: ShallowTextBufferSize bytes while fewer than
// ShallowTextBuffers of that size are out, else LargeTextBufferSize; without memory it keeps its 128
// bytes. A file that is open, or has its heap buffer already, is left as it is. A caller that knows
// the file moves only about bytes bytes gives that: where a buffer well short of the rule's holds
// them, the file gets that one. A file open for reading may get its buffer this way too, before its
// first byte is read.
void AttachTextBuffer(TextFile& file, std::uint32_t bytes = UINT32_MAX);

// Gives back a buffer that AttachTextBuffer took; the file falls back to its default buffer. A file
// that is open keeps the buffer it works with.
void ReleaseTextBuffer(TextFile& file);

// Opens an existing file for reading from its first byte, and notes its version.
void OpenTextRead(TextFile& file, std::string_view name);

// Creates the file empty (or empties the existing file of that name) and opens it for writing. The
// program writes catalogs only through their copies (CreateCopyText); this is how the tests, fuzz
// targets and benchmarks write a file of their own through this layer, to drive the writing half of
// the codec without a catalog to copy.
void CreateText(TextFile& file, std::string_view name);

// Creates the temporary copy of the catalog catalog_name, which source holds open for reading, and
// opens it for writing (DosCreateCopy); *copy receives it. The catalog must still be the version
// that source was opened on when the copy takes its place (DosReplaceByCopy). The catalog writer
// (catalog/catalog_writer.h) is the one caller.
void CreateCopyText(TextFile& file, const TextFile& source, std::string_view catalog_name, DosCopy* copy);

// Reading, before the first byte is read: from now on every byte the file reads is checked for
// UTF-8 text (file.Utf8, IsUtf8Catalog).
void WatchForUtf8(TextFile& file);

// Reading, before the first byte is read: from now on every byte the file reads is fed to the
// check of its shape (file.Shape, catalog_shape.h).
void WatchForShape(TextFile& file);

// Reading, with the data read to its end and the shape watched: reads on behind the end where the
// shape check must see more to tell a joined catalog (a mark before the file's last MarkTailBytes,
// nothing but padding seen behind it yet).
void ReadBehindDataEnd(TextFile& file);

// Reading, with the data read to its end and the shape watched: every byte behind the end of the
// data, read again through the handle; for a preview, which shows what a write would drop.
std::string BytesBehindDataEnd(TextFile& file);

// Reading: where in the file the next byte to read stands.
inline std::uint64_t TextReadOffset(const TextFile& file) { return file.BufferStart + file.Position; }

// Reading: moves to offset in the file (through the open handle), with nothing buffered.
void SeekTextRead(TextFile& file, std::uint64_t offset);

// Reading: moves back to the first byte of the file; where the buffer still holds it, the bytes are
// taken from there again instead of being read anew.
void RewindTextRead(TextFile& file);

// Writing: writes out the buffer and forces the file to disk. Then closes the file.
void CloseText(TextFile& file);

// Reading: refills the used-up buffer with one read; false when no byte is left. The slow half of
// the byte tests below.
bool RefillTextBuffer(TextFile& file);

// Writing: writes out the full buffer and empties it. The slow half of WriteByte.
void FlushTextBuffer(TextFile& file);

// True when a byte is left to read; refills the buffer when it is used up.
inline bool HasByte(TextFile& file) { return file.Position < file.Fill || RefillTextBuffer(file); }

// True when the next byte is 0x1A or no byte is left; consumes nothing.
inline bool AtDataEnd(TextFile& file) { return !HasByte(file) || file.Buffer[file.Position] == 0x1A; }

// The next byte, whatever its value; 0x1A without moving when no byte is left. The program's readers
// take bytes from the buffer themselves, a stretch at a time; the tests read one byte with this.
inline std::uint8_t ReadByte(TextFile& file) {
  if (!HasByte(file)) return 0x1A;
  return file.Buffer[file.Position++];
}

// Moves past everything up to and including the next CR and one LF right after it; stops in front
// of a 0x1A and at the physical end.
void SkipLine(TextFile& file);

// Puts one byte into the buffer of a file open for writing, writing the buffer out when it is full.
inline void WriteByte(TextFile& file, std::uint8_t b) {
  if (file.Position >= file.BufferSize) FlushTextBuffer(file);
  file.Buffer[file.Position++] = b;
}

// Writes the bytes unchanged, with no line end.
void WriteText(TextFile& file, std::string_view bytes);

// Writes CR LF.
inline void WriteLineEnd(TextFile& file) {
  WriteByte(file, 0x0D);
  WriteByte(file, 0x0A);
}

}  // namespace kovra
