#include "text/text_file.h"

#include <cstring>
#include <new>

#include "platform/dos_errors.h"
#include "platform/fault_plan.h"
#include "text/control_bytes.h"
#include "text/text_state.h"

// Buffer sizes. The first ShallowTextBuffers buffers out at once serve the top catalog and the first
// levels of nesting below it, where nearly all the bytes of a run go, which then move in a few calls
// each. Deeper levels get LargeTextBufferSize, so that a chain of thousands of nested catalogs costs
// no more memory than with 4096-byte buffers throughout. A caller that names the bytes a file moves
// gets a buffer fitted to them where one well short of the rule's holds them, so that a chain of
// thousands of small nested catalogs costs memory for their bytes rather than for whole buffers.

namespace kovra {

namespace {


// An operation on a file in the wrong mode (opening one already open, reading one open for writing)
// stops the run as a call on a handle not open for it would, instead of losing a handle or the
// bytes still in the buffer.
void RequireMode(const TextFile& file, TextMode mode) {
  if (file.Mode != mode) StopOnFileError(DosInvalidHandle);
}

void Start(TextFile& file, std::string_view name, DosHandle handle, TextMode mode) {
  Assign(file.Name, name);
  file.Handle = handle;
  file.Mode = mode;
  file.Position = 0;
  file.Fill = 0;
  file.BufferStart = 0;
  file.AtPhysicalEnd = false;
  file.WatchUtf8 = false;
  file.Utf8 = Utf8Check{};
  file.WatchShape = false;
  file.Shape = CatalogShape{};
}

}  // namespace

void AttachTextBuffer(TextFile& file, std::uint32_t bytes) {
  const bool unread = file.Mode == TextMode::Reading && file.Fill == 0 && file.BufferStart == 0 && !file.AtPhysicalEnd;
  if ((file.Mode != TextMode::Closed && !unread) || file.Buffer != file.DefaultBuffer) return;
  if (AllocationRefused(AllocKind::TextBuffer)) return;
  // Room for every byte and one more, so that a single read takes a whole small file, and for the
  // longest encoding of a short line beyond them, which the line copier wants free before it takes a
  // line: a copy a little longer than what was read still goes out in one write. Only the bytes a
  // file moves are ever touched, so the room beyond them costs little memory.
  constexpr std::uint32_t CopierRoom = 1024;
  const std::uint32_t fitted =
      bytes < LargeTextBufferSize ? (bytes + 1 + CopierRoom + 255) / 256 * 256 : UINT32_MAX;
  const bool shallow = fitted >= LargeTextBufferSize && TextLayer.ShallowBuffersOut < ShallowTextBuffers;
  const TextIndex size = fitted < LargeTextBufferSize ? static_cast<TextIndex>(fitted)
                             : shallow                     ? ShallowTextBufferSize
                                                           : LargeTextBufferSize;
  std::uint8_t* buffer = new (std::nothrow) std::uint8_t[size];
  if (buffer == nullptr) return;
  if (shallow) ++TextLayer.ShallowBuffersOut;
  file.Buffer = buffer;
  file.BufferSize = size;
}

void ReleaseTextBuffer(TextFile& file) {
  if (file.Mode != TextMode::Closed || file.Buffer == file.DefaultBuffer) return;
  if (file.BufferSize == ShallowTextBufferSize) --TextLayer.ShallowBuffersOut;
  delete[] file.Buffer;
  file.Buffer = file.DefaultBuffer;
  file.BufferSize = DefaultTextBufferSize;
}

void OpenTextRead(TextFile& file, std::string_view name) {
  RequireMode(file, TextMode::Closed);
  DosHandle handle = NoHandle;
  StopOnError(DosOpen(name, DosOpenMode::Read, &handle));
  StopOnError(DosVersionOf(handle, &file.Version));
  Start(file, name, handle, TextMode::Reading);
}

void CreateText(TextFile& file, std::string_view name) {
  RequireMode(file, TextMode::Closed);
  DosHandle handle = NoHandle;
  StopOnError(DosCreate(name, &handle));
  Start(file, name, handle, TextMode::Writing);
}

void CreateCopyText(TextFile& file, const TextFile& source, std::string_view catalog_name, DosCopy* copy) {
  RequireMode(file, TextMode::Closed);
  RequireMode(source, TextMode::Reading);
  DosHandle handle = NoHandle;
  StopOnError(DosCreateCopy(catalog_name, source.Handle, source.Version, copy, &handle));
  Start(file, catalog_name, handle, TextMode::Writing);
}

void WatchForUtf8(TextFile& file) {
  RequireMode(file, TextMode::Reading);
  file.WatchUtf8 = true;
  file.Utf8 = Utf8Check{};
}

void WatchForShape(TextFile& file) {
  RequireMode(file, TextMode::Reading);
  file.WatchShape = true;
  file.Shape = CatalogShape{};
}

void ReadBehindDataEnd(TextFile& file) {
  RequireMode(file, TextMode::Reading);
  if (!file.WatchShape || file.Shape.TextBehind || !MarkBeforeTail(file.Shape, file.Version.Size)) return;
  // Every byte the buffer holds has been fed already.
  do {
    file.Position = file.Fill;
  } while (!file.Shape.TextBehind && RefillTextBuffer(file));
}

std::string BytesBehindDataEnd(TextFile& file) {
  RequireMode(file, TextMode::Reading);
  std::string behind;
  if (!file.WatchShape || !file.Shape.Ended) return behind;
  SeekTextRead(file, file.Shape.MarkAt + 1);
  while (RefillTextBuffer(file)) {
    behind.append(reinterpret_cast<const char*>(file.Buffer + file.Position), file.Fill - file.Position);
    file.Position = file.Fill;
  }
  return behind;
}

void SeekTextRead(TextFile& file, std::uint64_t offset) {
  RequireMode(file, TextMode::Reading);
  std::uint64_t at = 0;
  StopOnError(DosSeek(file.Handle, offset, &at));
  file.Position = 0;
  file.Fill = 0;
  file.BufferStart = at;
  file.AtPhysicalEnd = false;
}

void RewindTextRead(TextFile& file) {
  RequireMode(file, TextMode::Reading);
  if (file.BufferStart == 0 && file.Fill > 0) {
    file.Position = 0;
    return;
  }
  SeekTextRead(file, 0);
}

void CloseText(TextFile& file) {
  if (file.Mode == TextMode::Closed) StopOnFileError(DosInvalidHandle);
  if (file.Mode == TextMode::Writing) {
    FlushTextBuffer(file);
    // The data must be on the disk before the caller relies on the file, for instance by putting a
    // temporary copy in the place of a catalog.
    StopOnError(DosFlush(file.Handle));
  }
  DosHandle handle = file.Handle;
  file.Mode = TextMode::Closed;
  file.Handle = NoHandle;
  file.Position = 0;
  file.Fill = 0;
  file.BufferStart = 0;
  file.AtPhysicalEnd = false;
  StopOnError(DosClose(handle));
}

bool RefillTextBuffer(TextFile& file) {
  RequireMode(file, TextMode::Reading);
  if (file.Position < file.Fill) return true;
  // Once a read has found the end, asking the disk again at every test would cost a call per test.
  if (file.AtPhysicalEnd) return false;
  std::uint32_t got = 0;
  StopOnError(DosRead(file.Handle, file.Buffer, file.BufferSize, &got));
  file.BufferStart += file.Fill;
  file.Position = 0;
  file.Fill = got;
  file.AtPhysicalEnd = got == 0;
  if (file.WatchUtf8) FeedUtf8Check(file.Utf8, file.BufferStart, file.Buffer, got);
  if (file.WatchShape) FeedShapeCheck(file.Shape, file.BufferStart, file.Buffer, got);
  return got > 0;
}

void FlushTextBuffer(TextFile& file) {
  RequireMode(file, TextMode::Writing);
  if (file.Position == 0) return;
  StopOnError(DosWrite(file.Handle, file.Buffer, file.Position));
  file.Position = 0;
}

void SkipLine(TextFile& file) {
  while (HasByte(file)) {
    const std::uint8_t* next = file.Buffer + file.Position;
    const std::uint8_t* end = file.Buffer + file.Fill;
    while (next < end && *next != Cr && *next != EndOfData) ++next;
    file.Position = static_cast<TextIndex>(next - file.Buffer);
    if (next == end) continue;
    if (*next == EndOfData) return;
    ++file.Position;  // the CR
    if (HasByte(file) && file.Buffer[file.Position] == Lf) ++file.Position;
    return;
  }
}

void WriteText(TextFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    if (file.Position >= file.BufferSize) FlushTextBuffer(file);
    std::size_t room = static_cast<std::size_t>(file.BufferSize - file.Position);
    std::size_t n = bytes.size() < room ? bytes.size() : room;
    std::memcpy(file.Buffer + file.Position, bytes.data(), n);
    file.Position = static_cast<TextIndex>(file.Position + n);
    bytes.remove_prefix(n);
  }
}

}  // namespace kovra
