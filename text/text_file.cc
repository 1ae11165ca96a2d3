#include "text/text_file.h"

#include <cstring>
#include <new>

#include "platform/fault_plan.h"
#include "text/control_bytes.h"

namespace kovra {

namespace {

// Only this many bytes at the end of a file are searched for the 0x1A that marks where appended
// data goes; one further back is taken for part of the data.
constexpr std::uint32_t AppendSearchSize = 128;

void Check(DosError error) {
  if (error != DosOk) StopOnFileError(error);
}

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
  file.AtPhysicalEnd = false;
}

// Reads exactly count bytes from the current position of the handle into bytes; fewer only where
// the file ends sooner. Returns the number read.
std::uint16_t ReadFully(DosHandle handle, std::uint8_t* bytes, std::uint16_t count) {
  std::uint16_t total = 0;
  while (total < count) {
    std::uint16_t got = 0;
    Check(DosRead(handle, bytes + total, static_cast<std::uint16_t>(count - total), &got));
    if (got == 0) break;
    total = static_cast<std::uint16_t>(total + got);
  }
  return total;
}

// The append position of the open file behind handle; *size receives the file's size. Leaves the
// file position behind the bytes searched.
std::uint32_t AppendPositionOf(DosHandle handle, std::uint32_t* size) {
  Check(DosSeek(handle, 0, DosSeekFrom::End, size));
  // Seeking back from the end keeps the offsets small whatever the size of the file.
  std::uint32_t tail_size = *size < AppendSearchSize ? *size : AppendSearchSize;
  std::uint32_t start = 0;
  Check(DosSeek(handle, -static_cast<std::int32_t>(tail_size), DosSeekFrom::End, &start));
  std::uint8_t tail[AppendSearchSize];
  // A failed read stops the run here: guessing the physical end instead could put the new data
  // behind an end-of-data byte, where no reader would ever see it.
  std::uint16_t got = ReadFully(handle, tail, static_cast<std::uint16_t>(tail_size));
  const void* mark = std::memchr(tail, EndOfData, got);
  if (mark == nullptr) return *size;
  return start + static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(mark) - tail);
}

}  // namespace

void AttachTextBuffer(TextFile& file) {
  if (file.Mode != TextMode::Closed || file.Buffer != file.DefaultBuffer) return;
  if (AllocationRefused(AllocKind::TextBuffer)) return;
  std::uint8_t* buffer = new (std::nothrow) std::uint8_t[LargeTextBufferSize];
  if (buffer == nullptr) return;
  file.Buffer = buffer;
  file.BufferSize = LargeTextBufferSize;
}

void ReleaseTextBuffer(TextFile& file) {
  if (file.Mode != TextMode::Closed || file.Buffer == file.DefaultBuffer) return;
  delete[] file.Buffer;
  file.Buffer = file.DefaultBuffer;
  file.BufferSize = DefaultTextBufferSize;
}

void OpenTextRead(TextFile& file, std::string_view name) {
  RequireMode(file, TextMode::Closed);
  DosHandle handle = NoHandle;
  Check(DosOpen(name, DosOpenMode::Read, &handle));
  Start(file, name, handle, TextMode::Reading);
}

void CreateText(TextFile& file, std::string_view name) {
  RequireMode(file, TextMode::Closed);
  DosHandle handle = NoHandle;
  Check(DosCreate(name, &handle));
  Start(file, name, handle, TextMode::Writing);
}

DosError CreateNewText(TextFile& file, std::string_view name) {
  RequireMode(file, TextMode::Closed);
  DosHandle handle = NoHandle;
  DosError error = DosCreateNew(name, &handle);
  if (error == DosFileExists) return error;
  Check(error);
  Start(file, name, handle, TextMode::Writing);
  return DosOk;
}

std::uint32_t FindAppendPosition(TextFile& file) {
  RequireMode(file, TextMode::Reading);
  std::uint32_t size = 0;
  std::uint32_t position = AppendPositionOf(file.Handle, &size);
  std::uint32_t first = 0;
  Check(DosSeek(file.Handle, 0, DosSeekFrom::Start, &first));
  file.Position = 0;
  file.Fill = 0;
  file.AtPhysicalEnd = false;
  return position;
}

void OpenTextAppend(TextFile& file, std::string_view name) {
  RequireMode(file, TextMode::Closed);
  DosHandle handle = NoHandle;
  Check(DosOpen(name, DosOpenMode::ReadWrite, &handle));
  std::uint32_t size = 0;
  std::uint32_t position = AppendPositionOf(handle, &size);
  std::uint32_t at = 0;
  Check(DosSeek(handle, -static_cast<std::int32_t>(size - position), DosSeekFrom::End, &at));
  if (position < size) Check(DosTruncate(handle));
  Start(file, name, handle, TextMode::Writing);
}

void CloseText(TextFile& file) {
  if (file.Mode == TextMode::Closed) StopOnFileError(DosInvalidHandle);
  if (file.Mode == TextMode::Writing) {
    FlushTextBuffer(file);
    // The data must be on the disk before the caller relies on the file, for instance by putting a
    // temporary copy in the place of a catalog.
    Check(DosFlush(file.Handle));
  }
  DosHandle handle = file.Handle;
  file.Mode = TextMode::Closed;
  file.Handle = NoHandle;
  file.Position = 0;
  file.Fill = 0;
  file.AtPhysicalEnd = false;
  Check(DosClose(handle));
}

bool RefillTextBuffer(TextFile& file) {
  RequireMode(file, TextMode::Reading);
  if (file.Position < file.Fill) return true;
  // Once a read has found the end, asking the disk again at every test would cost a call per test.
  if (file.AtPhysicalEnd) return false;
  std::uint16_t got = 0;
  Check(DosRead(file.Handle, file.Buffer, file.BufferSize, &got));
  file.Position = 0;
  file.Fill = got;
  file.AtPhysicalEnd = got == 0;
  return got > 0;
}

void FlushTextBuffer(TextFile& file) {
  RequireMode(file, TextMode::Writing);
  if (file.Position == 0) return;
  Check(DosWrite(file.Handle, file.Buffer, file.Position));
  file.Position = 0;
}

void SkipLine(TextFile& file) {
  while (HasByte(file)) {
    const std::uint8_t* next = file.Buffer + file.Position;
    const std::uint8_t* end = file.Buffer + file.Fill;
    while (next < end && *next != Cr && *next != EndOfData) ++next;
    file.Position = static_cast<std::uint16_t>(next - file.Buffer);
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
    file.Position = static_cast<std::uint16_t>(file.Position + n);
    bytes.remove_prefix(n);
  }
}

}  // namespace kovra
