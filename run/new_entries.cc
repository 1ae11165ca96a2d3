#include "run/new_entries.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/format.h"
#include "catalog/probes.h"
#include "catalog/temp_copy.h"
#include "platform/cp866.h"
#include "platform/dos_dirs.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "run/decimal.h"
#include "run/messages.h"
#include "run/run_state.h"
#include "text/control_bytes.h"
#include "text/line_codec.h"
#include "text/names.h"
#include "text/text_file.h"

namespace kovra {

namespace {

constexpr char Rule = '\xC4';                            // "─"
constexpr int HeaderRuleLength = 43;
constexpr std::string_view HeaderDescEnd = " \xC4\xC4 ";  // " ── "

// value in decimal, right-aligned in width characters with blanks in front; of a longer number only
// the last width digits, so that the stamp keeps its 15 characters whatever the clock says.
void AppendRightAligned(ShortString<15>& out, int value, int width) {
  ShortString<11> decimal = Decimal(value);
  std::string_view digits = View(decimal);
  if (static_cast<int>(digits.size()) > width) digits.remove_prefix(digits.size() - width);
  for (int pad = width - static_cast<int>(digits.size()); pad > 0; --pad) Append(out, ' ');
  Append(out, digits);
}

// Where a reader of the catalog stands after the bytes fed so far, by the format's rules: a line ends
// at a CR, and one LF right after it belongs to that line end; the byte after an attribute escape is
// an attribute whatever its value, never a line end; beyond a line's 255th character every byte is
// plain up to the next CR.
struct LineTracker {
  bool InLine = false;         // a byte of the current line has been read
  bool EscapePending = false;  // the last byte opened an attribute code
  bool AfterCr = false;        // a line just ended at a CR; an LF now still belongs to it
  int Chars = 0;               // characters of the current line so far
};

void Track(LineTracker& t, std::uint8_t b) {
  if (t.AfterCr) {
    t.AfterCr = false;
    if (b == Lf) return;
  }
  if (t.EscapePending) {
    t.EscapePending = false;
    return;
  }
  if (b == Cr) {
    t = LineTracker{};
    t.AfterCr = true;
    return;
  }
  t.InLine = true;
  if (t.Chars >= MaxLineChars) return;
  if (b == AttrEscape) {
    t.EscapePending = true;
  } else if (b == Tab) {
    int next_stop = (t.Chars / 8 + 1) * 8;
    t.Chars = next_stop < MaxLineChars ? next_stop : MaxLineChars;
  } else {
    ++t.Chars;
  }
}

// Copies the first count bytes of source to target unchanged, and tells where a reader stands after
// them.
LineTracker CopyFront(TextFile& source, TextFile& target, std::uint32_t count) {
  LineTracker tracker;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t b = ReadByte(source);
    WriteByte(target, b);
    Track(tracker, b);
  }
  return tracker;
}

// The header must begin a line of its own: where the catalog's last line has no line end, it is
// ended here rather than continued by the header. An attribute code left open gets its attribute
// byte first, since otherwise it would swallow the CR.
void EndLastLine(TextFile& target, const LineTracker& tracker) {
  if (tracker.EscapePending) WriteByte(target, DefaultAttr);
  if (tracker.InLine) WriteLineEnd(target);
}

void WriteLine(TextFile& target, std::string_view desc, std::string_view mark, std::string_view name) {
  WriteText(target, desc);
  WriteByte(target, static_cast<std::uint8_t>(Bar));
  WriteText(target, mark);
  WriteByte(target, static_cast<std::uint8_t>(Bar));
  WriteText(target, name);
  WriteLineEnd(target);
}

void WriteHeaderLine(TextFile& target) {
  Str255 desc = RepeatChar(Rule, HeaderRuleLength);
  Append(desc, ' ');
  Append(desc, View(DateStamp()));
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
void WriteEntryLines(TextFile& target) {
  Str255 desc = RepeatChar(' ', DescColumns);
  for (std::int16_t slot = 1; slot <= Run.EntryCount; ++slot) {
    const EntryRecord& entry = *Run.EntryTable[slot];
    if (entry.State != EntryState::Unlisted || !(entry.Attr & DirectoryAttr)) continue;
    std::string_view mark = HasCatalog(View(entry.Name)) ? MarkHasCatalog : MarkBlank;
    WriteLine(target, View(desc), mark, View(NameColumn(entry, UpcaseString(View(entry.Name)))));
  }
  for (std::int16_t slot = 1; slot <= Run.EntryCount; ++slot) {
    const EntryRecord& entry = *Run.EntryTable[slot];
    if (entry.State != EntryState::NewCatalog) continue;
    WriteLine(target, View(desc), MarkBlank, View(NameColumn(entry, LocaseString(View(entry.Name)))));
  }
  for (std::int16_t slot = 1; slot <= Run.EntryCount; ++slot) {
    const EntryRecord& entry = *Run.EntryTable[slot];
    if (entry.State != EntryState::Unlisted || (entry.Attr & DirectoryAttr)) continue;
    WriteLine(target, View(desc), MarkBlank, View(NameColumn(entry, LocaseString(View(entry.Name)))));
  }
}

// The section is to be written into the catalog itself, so the catalog must open for writing: a
// read-only one stops the run here, before a copy exists that would be left behind in the directory.
void RequireWritable(std::string_view name) {
  DosHandle handle = NoHandle;
  if (DosError error = DosOpen(name, DosOpenMode::ReadWrite, &handle)) StopOnFileError(error);
  if (DosError error = DosClose(handle)) StopOnFileError(error);
}

}  // namespace

ShortString<15> DateStampOf(const DosDate& date) {
  ShortString<15> stamp;
  AppendRightAligned(stamp, date.Day, 2);
  Append(stamp, ' ');
  Append(stamp, date.Month >= 1 && date.Month <= 12 ? MonthNames[date.Month] : "   ");
  Append(stamp, ' ');
  AppendRightAligned(stamp, date.Year, 4);
  Append(stamp, ", ");
  Append(stamp, date.Weekday >= 0 && date.Weekday <= 6 ? WeekdayNames[date.Weekday] : "  ");
  return stamp;
}

ShortString<15> DateStamp() { return DateStampOf(DosGetDate()); }

void AppendNewEntries() {
  std::string_view top = View(Run.TopCatalog);
  TextFile source;
  TextFile target;
  Str255 temp_name;

  RequireWritable(top);
  AttachTextBuffer(source);
  OpenTextRead(source, top);
  std::uint32_t append_at = FindAppendPosition(source);
  AttachTextBuffer(target);
  CreateTempCopy(target, top, &temp_name);

  // The catalog is rebuilt in the copy and put in its place only once the copy is complete, so a
  // failure or a kill at any moment leaves it with the whole section or without any of it.
  LineTracker tracker = CopyFront(source, target, append_at);
  EndLastLine(target, tracker);
  WriteHeaderLine(target);
  WriteEntryLines(target);

  CloseText(source);
  CloseText(target);
  PutCopyInPlace(View(temp_name), top);
  ReleaseTextBuffer(source);
  ReleaseTextBuffer(target);
}

}  // namespace kovra
