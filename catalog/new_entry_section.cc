#include "catalog/new_entry_section.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/catalog_choice.h"
#include "catalog/catalog_state.h"
#include "catalog/format.h"
#include "catalog/preview.h"
#include "catalog/shape_refusal.h"
#include "platform/cp866.h"
#include "platform/dos_dirs.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/stop_cause.h"
#include "platform/temp_copies.h"
#include "text/control_bytes.h"
#include "text/codec/line_codec.h"
#include "text/line_tracker.h"
#include "text/names.h"
#include "text/text_file.h"

namespace kovra {

namespace {

constexpr char Rule = '\xC4';                            // "─"
constexpr int HeaderRuleLength = 43;
constexpr std::string_view HeaderDescEnd = " \xC4\xC4 ";  // " ── "

// Copies the catalog's data, every byte up to the end a reader finds (the first 0x1A that is no
// attribute byte, wherever it stands, or the physical end), to target unchanged, and tells where a
// reader stands after it. What lies behind that end belongs to no line and is dropped, as a rewrite
// drops it: a section written behind it would be seen by no reader. A preview, which writes
// nothing, gives no target and learns how many lines end in the data (*lines).
LineTracker CopyData(TextFile& source, TextFile* target, std::uint64_t* lines = nullptr) {
  LineTracker tracker;
  std::uint64_t ended = 0;
  while (HasByte(source)) {
    const std::uint8_t b = source.Buffer[source.Position];
    if (EndsData(tracker, b)) break;
    ++source.Position;
    if (target != nullptr) WriteByte(*target, b);
    if (b == 0x0D && !tracker.EscapePending) ++ended;
    Track(tracker, b);
  }
  if (lines != nullptr) *lines = ended;
  return tracker;
}

// Writes a line of the section to target; or, written in place, adds its bytes to *bytes; or, for
// a preview, keeps it in *shown.
struct SectionOutput {
  TextFile* Target = nullptr;
  std::vector<std::string>* Shown = nullptr;
  std::string* Bytes = nullptr;
};

// The header must begin a line of its own: where the catalog's last line has no line end, it is
// ended here rather than continued by the header. An attribute code left open gets its attribute
// byte first, since otherwise it would swallow the CR.
void EndLastLine(const SectionOutput& out, const LineTracker& tracker) {
  if (out.Bytes != nullptr) {
    if (tracker.EscapePending) *out.Bytes += static_cast<char>(DefaultAttr);
    if (tracker.InLine) *out.Bytes += "\r\n";
    return;
  }
  if (tracker.EscapePending) WriteByte(*out.Target, DefaultAttr);
  if (tracker.InLine) WriteLineEnd(*out.Target);
}

void WriteLine(const SectionOutput& out, std::string_view desc, std::string_view mark, std::string_view name) {
  if (out.Target == nullptr) {
    std::string line(desc);
    line += Bar;
    line += mark;
    line += Bar;
    line += name;
    if (out.Bytes != nullptr) {
      *out.Bytes += line;
      *out.Bytes += "\r\n";
    } else {
      out.Shown->push_back(std::move(line));
    }
    return;
  }
  TextFile& target = *out.Target;
  WriteText(target, desc);
  WriteByte(target, static_cast<std::uint8_t>(Bar));
  WriteText(target, mark);
  WriteByte(target, static_cast<std::uint8_t>(Bar));
  WriteText(target, name);
  WriteLineEnd(target);
}

void WriteHeaderLine(const SectionOutput& target, std::string_view stamp) {
  Str255 desc = RepeatChar(Rule, HeaderRuleLength);
  Append(desc, ' ');
  Append(desc, stamp);
  Append(desc, HeaderDescEnd);
  WriteLine(target, View(desc), MarkBlank, "");
}

// The name column of an entry's line: its name in the case given, and where that name was generated
// for a Linux name, a blank and the Linux name in code page 866, so that the user can tell which
// file the line is for. DOS names hold no blank, so the blank ends the name and the Linux name is
// the line's tail, which every later run keeps as it is. Cut so that the line keeps within 255
// characters.
Str255 NameColumn(const EntryRecord& entry, const Str255& cased) {
  Str255 column = cased;
  std::string host;
  if (!DosGeneratedNameOf(View(entry.Name), &host)) return column;
  const int room = MaxLineChars - SecondBarColumn - column.Len - 1;
  if (room <= 0) return column;
  Append(column, ' ');
  const std::string tail = Cp866FromUtf8(host);
  Append(column, std::string_view(tail).substr(0, static_cast<std::size_t>(room)));
  return column;
}

// Directories, then the catalog files of the leftover pass, then files; each group in slot order,
// which is the order of the listing.
void WriteEntryLines(const SectionOutput& target) {
  Str255 desc = RepeatChar(' ', DescColumns);
  for (std::int16_t slot = 1; slot <= Catalog.EntryCount; ++slot) {
    const EntryRecord& entry = *Catalog.EntryTable[slot];
    if (entry.State != EntryState::Unlisted || !(entry.Attr & AttrDirectory)) continue;
    std::string_view mark = HasCatalog(View(entry.Name)) ? MarkHasCatalog : MarkBlank;
    WriteLine(target, View(desc), mark, View(NameColumn(entry, UpcaseString(View(entry.Name)))));
  }
  for (std::int16_t slot = 1; slot <= Catalog.EntryCount; ++slot) {
    const EntryRecord& entry = *Catalog.EntryTable[slot];
    if (entry.State != EntryState::NewCatalog) continue;
    WriteLine(target, View(desc), MarkBlank, View(NameColumn(entry, LocaseString(View(entry.Name)))));
  }
  for (std::int16_t slot = 1; slot <= Catalog.EntryCount; ++slot) {
    const EntryRecord& entry = *Catalog.EntryTable[slot];
    if (entry.State != EntryState::Unlisted || (entry.Attr & AttrDirectory)) continue;
    WriteLine(target, View(desc), MarkBlank, View(NameColumn(entry, LocaseString(View(entry.Name)))));
  }
}

// The section is to be written into the catalog itself, so the catalog must open for writing: a
// read-only or linked one stops the run here, before anything is opened for writing.
void RequireWritable(std::string_view name) {
  DosHandle handle = NoHandle;
  StopOnError(DosOpen(name, DosOpenMode::ReadWrite, &handle));
  StopOnError(DosClose(handle));
}

// What a preview does in place of the append: it reads and asks what the append would, in the same
// order, and shows the section instead of writing it.
void ShowNewEntries(std::string_view top, bool top_is_new, std::string_view stamp) {
  std::uint64_t lines = 0;
  std::string dropped;
  std::uint64_t mark_line = 0;
  if (top_is_new) {
    StopOnError(DosCheckNewCatalogReplace(top));
  } else {
    TextFile source;
    DosCopy copy = NoCopy;
    StopOnError(DosAskOpenForWriting(top));
    const bool in_place = DosAppendsInPlace(top);  // then no copy is made to plan
    AttachTextBuffer(source);
    OpenTextRead(source, top);
    NoteStageOfHandle(source.Handle);
    WatchForShape(source);
    if (!in_place) PlanCopy(source, top, &copy);
    const LineTracker tracker = CopyData(source, nullptr, &lines);
    if (tracker.InLine) ++lines;
    RefuseUnwritableShape(source, top, &dropped);
    mark_line = MarkLine(source.Shape);
    CloseText(source);
    if (!in_place) CheckCopyInPlace(copy);
    ReleaseTextBuffer(source);
  }
  std::vector<std::string> shown;
  const SectionOutput out{nullptr, &shown};
  WriteHeaderLine(out, stamp);
  WriteEntryLines(out);
  ShowDroppedText(top, mark_line, dropped);
  ShowAppendedLines(top, lines + 1, shown);
}

// Where the directory refuses the copy but the catalog may be written, the section goes into the
// catalog itself: built whole first, then written in one write behind the data, which the platform
// cuts back where it fails. A kill in the middle of that write is the one case that can leave part of
// the section.
void AppendInPlace(std::string_view top, std::string_view stamp) {
  DosHandle handle = NoHandle;
  StopOnError(DosOpen(top, DosOpenMode::ReadWrite, &handle));
  TextFile source;
  AttachTextBuffer(source);
  OpenTextRead(source, top);
  NoteStageOfHandle(source.Handle);
  WatchForShape(source);
  const LineTracker tracker = CopyData(source, nullptr);
  const std::uint64_t data_end = TextReadOffset(source);
  std::string dropped;  // a preview's alone
  RefuseUnwritableShape(source, top, &dropped);
  std::string section;
  const SectionOutput out{nullptr, nullptr, &section};
  EndLastLine(out, tracker);
  WriteHeaderLine(out, stamp);
  WriteEntryLines(out);
  CloseText(source);
  ReleaseTextBuffer(source);
  StopOnError(DosWriteInPlace(handle, data_end, section, source.Version));
  StopOnError(DosClose(handle));
}

}  // namespace

void AppendNewEntrySection(std::string_view top, bool top_is_new, std::string_view stamp) {
  if (Catalog.DryRun) return ShowNewEntries(top, top_is_new, stamp);
  if (!top_is_new && DosAppendsInPlace(top)) return AppendInPlace(top, stamp);
  TextFile source;
  TextFile target;
  DosCopy copy = NoCopy;

  RequireWritable(top);
  AttachTextBuffer(source);
  OpenTextRead(source, top);
  NoteStageOfHandle(source.Handle);
  WatchForShape(source);
  AttachTextBuffer(target);
  CreateCopyText(target, source, top, &copy);

  // The catalog is rebuilt in the copy and put in its place only once the copy is complete, so a
  // failure or a kill at any moment leaves it with the whole section or without any of it.
  LineTracker tracker = CopyData(source, &target);
  std::string dropped;  // a preview's alone
  RefuseUnwritableShape(source, top, &dropped);
  const SectionOutput out{&target, nullptr};
  EndLastLine(out, tracker);
  WriteHeaderLine(out, stamp);
  WriteEntryLines(out);

  CloseText(source);
  CloseText(target);
  PutCopyInPlace(copy);
  ReleaseTextBuffer(source);
  ReleaseTextBuffer(target);
}

}  // namespace kovra
