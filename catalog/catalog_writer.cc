#include "catalog/catalog_writer.h"

#include <algorithm>
#include <cstring>

#include "catalog/catalog_state.h"
#include "catalog/format.h"
#include "catalog/shape_refusal.h"
#include "platform/dos_errors.h"
#include "platform/stop_cause.h"
#include "platform/tree_walk.h"

// Each procedure does what the write does, or in a preview what it asks in the write's place, in
// the same order: a preview stops where the write would, on the same failure noted.

namespace kovra {

namespace {

bool Previewing() { return Catalog.Writes == WriteMode::Preview; }

// A preview learns what the write would drop behind the end of the data, and the line where the
// data ends; where the bytes fed show nothing but padding to the file's end, nothing is lost.
void NoteDroppedText(CatalogWriter& writer, TextFile& source) {
  const CatalogShape& shape = source.Shape;
  writer.MarkLine = MarkLine(shape);
  if (!shape.Ended) return;
  if (!shape.TextBehind && static_cast<std::int64_t>(shape.FedTo) >= source.Version.Size) return;
  writer.Dropped = BytesBehindDataEnd(source);
}

// Copies the data of source (or only reads it, where target is null) up to the end a reader finds,
// and tells where a reader stands after it; *lines learns how many lines end in it.
LineTracker CopyData(TextFile& source, TextFile* target, std::uint64_t* lines) {
  LineTracker tracker;
  std::uint64_t ended = 0;
  while (HasByte(source)) {
    const std::uint8_t b = source.Buffer[source.Position];
    if (EndsData(tracker, b)) break;
    ++source.Position;
    if (target != nullptr) WriteByte(*target, b);
    if (EndsLine(tracker, b)) ++ended;
    Track(tracker, b);
  }
  *lines = ended;
  return tracker;
}

// The section is to be written into the catalog itself, so the catalog must open for writing: a
// read-only or linked one stops the run here, before anything is opened for writing.
void RequireWritable(std::string_view name) {
  DosHandle handle = NoHandle;
  StopOnError(DosOpen(name, DosOpenMode::ReadWrite, &handle));
  StopOnError(DosClose(handle));
}

void OpenSectionSource(TextFile& source, std::string_view top) {
  AttachTextBuffer(source);
  OpenTextRead(source, top);
  NoteStageOfHandle(source.Handle);
  WatchForShape(source);
}

}  // namespace

void ChooseWriteMode(WriteMode mode) { Catalog.Writes = mode; }

bool WritesCatalogs() { return !Previewing(); }

void PrepareRewrite(CatalogWriter& writer, std::string_view name, std::uint32_t bytes) {
  writer.Name = Text<12>(name);
  AttachTextBuffer(writer.Target, bytes);
}

void BeginRewrite(CatalogWriter& writer, TextFile& source, std::uint64_t line_start, AttrLine& line,
                  const Str255& rebuilt) {
  writer.Begun = true;
  if (Previewing()) {
    StopOnError(DosAskCreateCopy(View(writer.Name), source.Handle, source.Version, &writer.Copy));
    return;
  }
  CreateCopyText(writer.Target, source, View(writer.Name), &writer.Copy);
  // What precedes the line is read again through the open handle (or taken from the buffer again,
  // where it still holds the file's first bytes) and written as the rewrite writes every line it
  // keeps, re-encoded. The changed line is then read again too, which leaves the file where it stood.
  RewindTextRead(source);
  while (TextReadOffset(source) < line_start && !AtDataEnd(source)) {
    if (CopyShortLine(source, writer.Target, FreeTextMaxChars)) continue;
    ReadAttrLine(source, line);
    WriteAttrLine(writer.Target, line);
  }
  ReadAttrLine(source, line);
  std::memcpy(line.Chars, rebuilt.Bytes, line.Len);
}

std::uint64_t KeepShortLines(CatalogWriter& writer, TextFile& source) {
  if (!Previewing()) return static_cast<std::uint64_t>(CopyShortLines(source, writer.Target, FreeTextMaxChars));
  std::uint64_t kept = 0;
  while (!AtDataEnd(source) && SkipShortLine(source, FreeTextMaxChars)) ++kept;
  return kept;
}

void KeepLine(CatalogWriter& writer, const AttrLine& line) {
  if (!Previewing()) WriteAttrLine(writer.Target, line);
}

void ChangeLine(CatalogWriter& writer, std::uint64_t number, AttrLine& line, std::string_view after) {
  if (Previewing()) {
    writer.Changed.push_back({number, std::string(Chars(line)), std::string(after)});
    return;
  }
  std::memcpy(line.Chars, after.data(), line.Len);
  WriteAttrLine(writer.Target, line);
}

void FinishRewrite(CatalogWriter& writer, TextFile& source) {
  const std::string_view name = View(writer.Name);
  RefuseUnwritableShape(source, name);
  if (Previewing()) NoteDroppedText(writer, source);
  // The catalog keeps its bytes and its modification time unless a line changed.
  CloseText(source);
  if (Previewing()) {
    StopOnError(DosAskReplaceByCopy(writer.Copy));
    ShowChangedLines(name, writer.Changed);
    ShowDroppedText(name, writer.MarkLine, writer.Dropped);
    return;
  }
  CloseText(writer.Target);
  StopOnError(DosReplaceByCopy(writer.Copy));
}

void ReleaseWriter(CatalogWriter& writer) { ReleaseTextBuffer(writer.Target); }

void BeginSection(CatalogWriter& writer, TextFile& source, std::string_view top, bool top_is_new) {
  writer.Name = Text<12>(top);
  writer.TopIsNew = top_is_new;
  writer.Begun = true;
  if (Previewing()) {
    if (top_is_new) {
      StopOnError(DosAskReplaceNewCatalog(top));
      return;
    }
    StopOnError(DosAskOpenForWriting(top));
    writer.InPlace = DosAppendsInPlace(top);  // then no copy is made to ask about
    OpenSectionSource(source, top);
    if (!writer.InPlace) StopOnError(DosAskCreateCopy(top, source.Handle, source.Version, &writer.Copy));
    return;
  }
  writer.InPlace = !top_is_new && DosAppendsInPlace(top);
  if (writer.InPlace) {
    StopOnError(DosOpen(top, DosOpenMode::ReadWrite, &writer.InPlaceHandle));
    OpenSectionSource(source, top);
    return;
  }
  RequireWritable(top);
  OpenSectionSource(source, top);
  AttachTextBuffer(writer.Target);
  CreateCopyText(writer.Target, source, top, &writer.Copy);
}

void KeepCatalogData(CatalogWriter& writer, TextFile& source) {
  const std::string_view top = View(writer.Name);
  if (Previewing()) {
    if (writer.TopIsNew) return;
    const LineTracker tracker = CopyData(source, nullptr, &writer.DataLines);
    if (tracker.InLine) ++writer.DataLines;
    RefuseUnwritableShape(source, top);
    NoteDroppedText(writer, source);
    CloseText(source);
    if (!writer.InPlace) StopOnError(DosAskReplaceByCopy(writer.Copy));
    ReleaseTextBuffer(source);
    return;
  }
  std::uint64_t lines = 0;
  // The catalog is rebuilt in the copy and put in its place only once the copy is complete, so a
  // failure or a kill at any moment leaves it with the whole section or without any of it.
  writer.ReaderAtEnd = CopyData(source, writer.InPlace ? nullptr : &writer.Target, &lines);
  writer.DataEnd = TextReadOffset(source);
  RefuseUnwritableShape(source, top);
}

void AppendSectionLine(CatalogWriter& writer, std::string_view line) {
  if (Previewing()) {
    writer.Appended.emplace_back(line);
    return;
  }
  // The section must begin a line of its own: where the catalog's last line has no line end, it is
  // ended here rather than continued by the section. An attribute code left open gets its attribute
  // byte first, since otherwise it would swallow the CR.
  const bool first = !writer.SectionBegun;
  writer.SectionBegun = true;
  const LineTracker& end = writer.ReaderAtEnd;
  if (writer.InPlace) {
    // Built whole first, then written in one write behind the data.
    std::string& bytes = writer.InPlaceBytes;
    if (first && end.EscapePending) bytes += static_cast<char>(DefaultAttr);
    if (first && end.InLine) bytes += "\r\n";
    bytes += line;
    bytes += "\r\n";
    return;
  }
  TextFile& target = writer.Target;
  if (first && end.EscapePending) WriteByte(target, DefaultAttr);
  if (first && end.InLine) WriteLineEnd(target);
  WriteText(target, line);
  WriteLineEnd(target);
}

void FinishSection(CatalogWriter& writer, TextFile& source) {
  const std::string_view top = View(writer.Name);
  if (Previewing()) {
    ShowDroppedText(top, writer.MarkLine, writer.Dropped);
    ShowAppendedLines(top, writer.DataLines + 1, writer.Appended);
    return;
  }
  CloseText(source);
  if (writer.InPlace) {
    // The platform cuts the catalog back where the write fails: only a kill in the middle of it can
    // leave part of the section.
    ReleaseTextBuffer(source);
    StopOnError(DosWriteInPlace(writer.InPlaceHandle, writer.DataEnd, writer.InPlaceBytes, source.Version));
    StopOnError(DosClose(writer.InPlaceHandle));
    return;
  }
  CloseText(writer.Target);
  StopOnError(DosReplaceByCopy(writer.Copy));
  ReleaseTextBuffer(source);
  ReleaseTextBuffer(writer.Target);
}

DosError ReplaceCatalog(std::string_view name, const DosFileVersion& read, std::string_view bytes) {
  DosCopy copy = NoCopy;
  DosHandle handle = NoHandle;
  // The copy takes the catalog's attributes through a handle of the catalog; what they were when it
  // was read the replace checks, as any change to them moves the catalog's change time.
  DosHandle source = NoHandle;
  if (DosError error = DosOpen(name, DosOpenMode::Read, &source)) return error;
  const DosError created = Previewing() ? DosAskCreateCopy(name, source, read, &copy)
                                        : DosCreateCopy(name, source, read, &copy, &handle);
  const DosError source_closed = DosClose(source);
  if (created != DosOk) return created;
  if (source_closed != DosOk) {
    DosRemoveCopies();
    return source_closed;
  }
  if (Previewing()) return DosAskReplaceByCopy(copy);
  DosError error = DosOk;
  for (std::size_t at = 0; at < bytes.size() && error == DosOk;) {
    const std::size_t part = std::min<std::size_t>(bytes.size() - at, 65536);
    error = DosWrite(handle, bytes.data() + at, static_cast<std::uint32_t>(part));
    at += part;
  }
  if (error == DosOk) error = DosFlush(handle);
  const DosError closed = DosClose(handle);
  if (error == DosOk) error = closed;
  if (error == DosOk) error = DosReplaceByCopy(copy);
  // A copy that did not take the catalog's place is dropped; the failure noted first is the one told.
  if (error != DosOk) DosRemoveCopies();
  return error;
}

DosError StartEmptyCatalog(std::string_view name, bool* made) {
  *made = false;
  if (Previewing()) return DosCreateNew(name, nullptr);
  DosHandle handle = NoHandle;
  if (DosError error = DosCreateNew(name, &handle)) return error;
  *made = true;
  return DosClose(handle);
}

void StartEmptyCatalogAt(const std::string& host_path) {
  if (!Previewing()) DosCreateEmptyFile(host_path);
}

}  // namespace kovra
