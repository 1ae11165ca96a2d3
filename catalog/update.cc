#include "catalog/update.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "catalog/catalog_choice.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_writer.h"
#include "catalog/entry_lookup.h"
#include "catalog/entry_table.h"
#include "catalog/format.h"
#include "catalog/probes.h"
#include "catalog/shape_refusal.h"
#include "platform/dos_text.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/stop_cause.h"
#include "text/codec/line_codec.h"
#include "text/line_overflow.h"
#include "text/names.h"
#include "text/utf8_check.h"
#include "text/utf8_remedy.h"

namespace kovra {

namespace {

// Everything one level of nesting needs, taken from the heap as one block: a chain of thousands of
// nested catalog files then costs the stack only a few bytes per level.
struct UpdateLevel {
  TextFile Source;
  CatalogWriter Writer;  // begun at the first line that changes
  AttrLine Line;
  CatalogFields Fields;
  Str255 Rebuilt;
  EntryName Catalog;          // the file's name as it was opened
  std::uint64_t LineStart = 0;  // where the line being rebuilt starts in the file
  std::uint64_t LineNumber = 0;  // of the line read last, from 1
  std::uint64_t TooLongLine = 0;  // the first line a rewrite could not keep whole, or 0
  LineOverflow TooLong;           // what is wrong with it
  std::vector<std::uint64_t> UnderBars;  // lines whose text the bars overwrite, told once replaced
};

// Stops the run with error 13, naming the catalog and, after it, what is wrong: nothing of it has
// been written, and the stop removes the copy where one was begun.
[[noreturn]] void RefuseCatalog(const UpdateLevel& level, std::string_view what) {
  WriteCauseLine(DosReportPath(View(level.Catalog)), what);
  StopOnFileError(DosInvalidData);
}

// A catalog saved as UTF-8 is refused with the command that converts it, and with each character
// code page 866 lacks told where it first stands: the conversion puts a stand-in in its place, which
// the user may change. --import, unlike iconv, takes a byte-order mark and makes the line ends CR LF.
[[noreturn]] void RefuseUtf8Catalog(UpdateLevel& level) {
  const Utf8Remedy remedy = StudyUtf8Catalog(level.Source);
  const std::string path = DosReportPath(View(level.Catalog));
  constexpr std::size_t Told = 10;
  for (std::size_t i = 0; i < remedy.Lacking.size() && i < Told; ++i) {
    const LackingChar& c = remedy.Lacking[i];
    const std::string named = CodePointName(c.Code) + (IsInvisibleChar(c.Code) ? "" : " (" + c.Utf8 + ")");
    WriteNoticeLine(path + ":" + std::to_string(c.Line) + ":" + std::to_string(c.Column),
                    c.StandIn.empty()
                        ? DosFormat(DosText("the character %s has no code page 866 form; the command below drops it"),
                                    {named})
                        : DosFormat(DosText("the character %s has no code page 866 form; the command below puts "
                                            "\"%s\" in its place"),
                                    {named, c.StandIn}));
  }
  if (remedy.Lacking.size() > Told)
    WriteNoticeLine(path, DosFormat(DosText("%s more characters that code page 866 lacks"),
                                    {std::to_string(remedy.Lacking.size() - Told)}));
  std::string what = DosFormat(DosText("line %s: UTF-8 text, which a run would write over as code page 866"),
                               {std::to_string(remedy.FirstLine)}) +
                     "; ";
  const std::string shown = ShownPath(path);
  const std::string command = Utf8ConversionCommand(remedy, shown);
  // The cause line has room for a path and a short reason: a sed of hundreds of characters is left
  // to the user's editor.
  if (command.size() <= 1024) {
    what += DosFormat(DosText("convert it with: %s"), {command});
    if (!remedy.Lacking.empty()) what += std::string(" ") + DosText("(put other text in place of the characters above as you like)");
  } else {
    what += DosFormat(DosText("replace the characters above in the file, then convert it with: %s"),
                      {Utf8ConversionCommand(Utf8Remedy{1, remedy.Braces, {}}, shown)});
  }
  what += std::string("; ") + DosText("or, to read it as code page 866 as the DOS program did, run with --dos-rules");
  RefuseCatalog(level, what);
}

// A catalog with a line longer than a rewrite keeps is never rewritten: the rest of the line would
// be lost. Called where the catalog must change, once such a line has been seen.
[[noreturn]] void RefuseTooLongLine(UpdateLevel& level) {
  // Saved as UTF-8, a line counts a byte for each character's two or three: that refusal says what is
  // wrong, and its remedy keeps the line. Only the whole data tells, so it is read on to its end.
  if (!Catalog.DosRules) {
    TextFile& source = level.Source;
    do {
      source.Position = source.Fill;  // every byte the buffer holds has been fed already
    } while (source.Utf8.Verdict != Utf8Verdict::NotUtf8 && !source.Utf8.Ended && RefillTextBuffer(source));
    if (IsUtf8Catalog(source.Utf8)) RefuseUtf8Catalog(level);
  }
  const std::string what =
      level.TooLong.BareLf
          ? DosFormat(DosText("LF line ends without CR: a rewrite would cut the file's lines at 255 characters; "
                              "convert the file first with: %s; or give --dos-rules to cut them as the DOS program "
                              "does"),
                      {LfConversionCommand(View(level.Catalog))})
          : std::string(DosText("more than 255 characters (TABs expanded): a rewrite would cut it; "
                                "shorten the line or split it in two, or give --dos-rules to cut it as the DOS "
                                "program does"));
  RefuseCatalog(level, DosFormat(DosText("line %s: %s"), {std::to_string(level.TooLongLine), what}));
  RefuseCatalog(level, what);
}

// Notes a line just read that runs past 255 characters; where the copy is under way, the catalog
// must change and is refused at once. With --dos-rules such a line is cut as the format says.
void NoteLineLength(UpdateLevel& level, std::uint64_t line_start) {
  if (level.Line.Len < MaxLineChars || level.TooLongLine != 0 || Catalog.DosRules) return;
  const LineOverflow overflow = LineOverflowAt(level.Source, line_start);
  if (!overflow.TooLong) return;
  level.TooLongLine = level.LineNumber;
  level.TooLong = overflow;
  if (level.Writer.Begun) RefuseTooLongLine(level);
}

// A rewrite puts the bars into columns 64 and 69 and a marker between them whatever stood there
// (the format says so); where that was text of the user's own, on a line that had no bar there at
// all, the user is told which line lost it.
void NoteTextUnderBars(UpdateLevel& level) {
  const char* was = level.Line.Chars;
  const char* now = level.Rebuilt.Bytes;
  if (was[FirstBarColumn - 1] == Bar || was[SecondBarColumn - 1] == Bar) return;
  bool under = was[FirstBarColumn - 1] != ' ' || was[SecondBarColumn - 1] != ' ';
  const std::string_view mark_was(was + MarkColumn - 1, MarkColumns), mark_now(now + MarkColumn - 1, MarkColumns);
  if (mark_was != mark_now && !IsKnownMarker(mark_was)) under = true;
  // A line that names a nested catalog is judged ahead of the nested update too (the copy begins
  // there), and told once.
  if (!level.UnderBars.empty() && level.UnderBars.back() == level.LineNumber) return;
  if (under) level.UnderBars.push_back(level.LineNumber);
}

// Tells each line whose text the rewrite just put in place overwrote; a catalog refused or stopped
// before its replace tells none.
void TellTextUnderBars(const UpdateLevel& level) {
  if (level.UnderBars.empty()) return;
  const std::string path = DosReportPath(View(level.Catalog));
  for (std::uint64_t line : level.UnderBars)
    WriteNoticeLine(path, DosFormat(DosText("line %s: text under the bars at columns 64-69"), {std::to_string(line)}));
}

// One pass over the name, not a search per byte sought: every catalog line asks.
bool IsPathReference(std::string_view name) {
  if (name.front() == '.') return true;
  for (char c : name) {
    if (c == ':' || c == '\\') return true;
  }
  return false;
}

void SetMark(CatalogFields& fields, std::string_view mark) { Assign(fields.MarkField, mark); }

// The helpers below that build whole strings are kept out of line: a nested update runs from inside
// ResolveEntryReference, so every byte of the frames on that path is paid once per level of nesting,
// and their 256-byte temporaries would cost a deep chain megabytes of stack.

// What a line's name means, which a name written in DOS case must still mean.
struct NameMeaning {
  bool KeepSpelling = false;  // a name found by its Linux name is written as the line writes it
  std::int16_t Slot = 0;      // the entry the name found, or 0 for a path reference
};

// Puts the name in DOS case only where the new spelling still means what the line meant, so that
// case twins, Cyrillic names and Linux names keep pointing where they pointed; otherwise the whole
// name stays as written.
// A DOS name of at most 12 bytes whose new spelling has the same key in the entry table finds the
// same entry again, as the table has not changed since: it is not looked up a second time. An ASCII
// name keeps its key in either case, so it is put in its case where it stands.
bool SameEntryInAnyCase(const CatalogFields& fields, NameMeaning meaning) {
  return !meaning.KeepSpelling && meaning.Slot != 0 && fields.NameToken.Len <= sizeof(EntryName::Bytes) &&
         IsAsciiText(View(fields.NameToken));
}

void SetNameCase(CatalogFields& fields, const Str255& cased, NameMeaning meaning) {
  if (meaning.KeepSpelling || View(cased) == View(fields.NameToken)) return;
  if ((meaning.Slot != 0 && cased.Len <= sizeof(EntryName::Bytes) && LookedUpAlike(View(cased), View(fields.NameToken))) ||
      SpellingKeepsMeaning(View(fields.NameToken), View(cased), meaning.Slot)) {
    fields.NameToken = cased;
  }
}

// Puts a directory's name in upper case and marks it when it holds a catalog file of its own. An
// entry is probed under the name the listing gave it, so that the entry table's case table and the
// file services never disagree on which directory a line names; a path as the line writes it.
[[gnu::noinline]] void NameDirectory(CatalogFields& fields, const EntryRecord* entry, NameMeaning meaning) {
  if (SameEntryInAnyCase(fields, meaning)) {
    UpcaseInPlace(fields.NameToken);
  } else {
    SetNameCase(fields, UpcaseString(View(fields.NameToken)), meaning);
  }
  if (HasCatalog(entry != nullptr ? View(entry->Name) : View(fields.NameToken))) SetMark(fields, MarkHasCatalog);
}

void MarkNotFound(CatalogFields& fields, bool was_missing) {
  SetMark(fields, MarkMissing);
  if (!was_missing) Raise(Catalog.Counters.Missing);
}

[[gnu::noinline]] void NameFile(CatalogFields& fields, NameMeaning meaning) {
  if (SameEntryInAnyCase(fields, meaning)) return LocaseInPlace(fields.NameToken);
  SetNameCase(fields, LocaseString(View(fields.NameToken)), meaning);
}

[[gnu::noinline]] void ResolvePathReference(CatalogFields& fields, bool was_missing) {
  std::string_view path = View(fields.NameToken);
  if (!ShouldProbe(path)) return;
  std::uint16_t attr = 0;
  if (!PathExists(path, &attr)) return MarkNotFound(fields, was_missing);
  if (attr & AttrDirectory) {
    NameDirectory(fields, nullptr, NameMeaning{});
  } else {
    NameFile(fields, NameMeaning{});
  }
  if (was_missing) Raise(Catalog.Counters.Found);
}

void CopyAheadOfNestedUpdate(UpdateLevel& level, bool had_backslash);

void ResolveEntryReference(UpdateLevel& level, bool had_backslash, bool was_missing) {
  CatalogFields& fields = level.Fields;
  std::int16_t index = 0;
  const EntryMatch match = LookUpEntry(View(fields.NameToken), &index);
  if (match == EntryMatch::None) return MarkNotFound(fields, was_missing);
  const NameMeaning meaning{match == EntryMatch::LinuxName, index};
  EntryRecord& entry = *Catalog.EntryTable[index];
  switch (entry.State) {
    case EntryState::Unlisted:
      if (entry.Attr & AttrDirectory) {
        NameDirectory(fields, &entry, meaning);
      } else {
        NameFile(fields, meaning);
        if (NamesCatalogFile(View(fields.NameToken))) {
          // A nested catalog file is brought up to date here, before the next line of this one is
          // read, so that the entries its lines name are seen by every later line up the chain.
          // It is opened under the name of the entry found, never the line's spelling of it.
          entry.State = EntryState::Open;
          CopyAheadOfNestedUpdate(level, had_backslash);
          UpdateCatalog(View(entry.Name));
          NoteStageOfHandle(level.Source.Handle);
        }
      }
      entry.State = EntryState::Listed;
      break;
    case EntryState::Open:
      SetMark(fields, MarkLoop);
      Raise(Catalog.Counters.LinksUp);
      break;
    case EntryState::NewCatalog:
      entry.State = EntryState::Listed;
      break;
    case EntryState::Listed:
      break;
  }
  if (was_missing) Raise(Catalog.Counters.Found);
}

// Joins the fields of the line being rebuilt into level.Rebuilt, the trailing backslash put back;
// returns true when its characters change. Nothing that a nested update does changes the fields, so
// the line a nested update is about to run for is already known in full.
bool JoinRebuilt(UpdateLevel& level, bool had_backslash) {
  if (had_backslash) Append(level.Fields.NameToken, '\\');
  return RejoinCatalogLine(level.Line, level.Fields, level.Rebuilt);
}

// Rebuilds a line of more than 68 characters into level.Rebuilt, of the same length; returns true
// when its characters change.
bool RebuildLine(UpdateLevel& level) {
  CatalogFields& fields = level.Fields;
  SplitCatalogLine(Chars(level.Line), fields);

  std::string_view mark = View(fields.MarkField);
  if (mark == MarkOldQuery || mark == MarkLoop || mark == MarkHasCatalog) SetMark(fields, MarkBlank);
  bool was_missing = mark == MarkOldMissing || mark == MarkMissing;
  if (was_missing) SetMark(fields, MarkBlank);

  // A trailing backslash only says "directory" to the reader; it is no part of the name.
  bool had_backslash = fields.NameToken.Len > 0 && fields.NameToken.Bytes[fields.NameToken.Len - 1] == '\\';
  if (had_backslash) --fields.NameToken.Len;

  if (fields.NameToken.Len > 0) {
    if (IsPathReference(View(fields.NameToken))) {
      ResolvePathReference(fields, was_missing);
    } else {
      ResolveEntryReference(level, had_backslash, was_missing);
    }
  }
  return JoinRebuilt(level, had_backslash);
}

// Rebuilds the line just read where it is a catalog line, into level.Rebuilt; returns true when its
// characters change.
bool UpdateLine(UpdateLevel& level) {
  if (level.Line.Len <= FreeTextMaxChars) return false;
  const bool changed = RebuildLine(level);
  if (changed) NoteTextUnderBars(level);
  return changed;
}

// Hands the line just updated to the writer, as it was or with its rebuilt characters.
void WriteUpdatedLine(UpdateLevel& level, bool changed) {
  if (!changed) return KeepLine(level.Writer, level.Line);
  ChangeLine(level.Writer, level.LineNumber, level.Line, std::string_view(level.Rebuilt.Bytes, level.Line.Len));
}

// The first line whose characters change has just been rebuilt, or is about to be once a nested
// update has run: the write begins there.
void StartCopy(UpdateLevel& level) {
  if (level.TooLongLine != 0) RefuseTooLongLine(level);
  BeginRewrite(level.Writer, level.Source, level.LineStart, level.Line, level.Rebuilt);
}

// A line that names a nested catalog file, and whose own characters change, makes the copy before
// the nested update runs rather than after it: a file created in a directory whose entries were
// just forced to disk costs far more than one created before. What the copy holds is the same
// either way, and so is every failure to make it: the line changes, so the copy is needed, and the
// run stops where it cannot be made.
[[gnu::noinline]] void CopyAheadOfNestedUpdate(UpdateLevel& level, bool had_backslash) {
  if (level.Writer.Begun) return;
  const bool changed = JoinRebuilt(level, had_backslash);
  if (had_backslash) --level.Fields.NameToken.Len;
  if (!changed) return;
  // The copy takes the rebuilt characters in place of the line read: what they overwrite is judged
  // now, while the line still holds the user's text.
  NoteTextUnderBars(level);
  StartCopy(level);
}

}  // namespace

void UpdateCatalog(std::string_view name) {
  UpdateLevel* level = new (std::nothrow) UpdateLevel;
  if (level == nullptr) StopOutOfMemory();
  level->Catalog = Text<12>(name);

  // Buffers no larger than the file needs: a deep chain of small catalogs holds one pair per level.
  OpenTextRead(level->Source, View(level->Catalog));
  NoteStageOfHandle(level->Source.Handle);
  WatchForUtf8(level->Source);
  WatchForShape(level->Source);
  const std::int64_t size = level->Source.Version.Size;
  const std::uint32_t bytes = size >= 0 && size < UINT32_MAX ? static_cast<std::uint32_t>(size) : UINT32_MAX;
  AttachTextBuffer(level->Source, bytes);
  PrepareRewrite(level->Writer, View(level->Catalog), bytes);

  // Nothing is written until a line changes: a catalog that stays as it is is read once, and no
  // copy of it is made.
  while (!AtDataEnd(level->Source)) {
    level->LineStart = TextReadOffset(level->Source);
    if (!level->Writer.Begun) {
      ++level->LineNumber;
      if (SkipShortLine(level->Source, FreeTextMaxChars)) continue;  // free text, left as it is
      // Nothing is written yet, so no encoding is made: a first change reads the lines again.
      ReadAttrLine(level->Source, level->Line);
      NoteLineLength(*level, level->LineStart);
      if (level->Line.Len <= FreeTextMaxChars) continue;
      const bool changed = UpdateLine(*level);
      // The write may have begun already, ahead of a nested update that this line ran.
      if (!changed && !level->Writer.Begun) continue;
      if (!level->Writer.Begun) StartCopy(*level);
      WriteUpdatedLine(*level, changed);
      continue;
    }
    // Free text, as read: a line that the writer keeps this way is no catalog line. It stops in
    // front of the first line it leaves, which is then read here.
    level->LineNumber += KeepShortLines(level->Writer, level->Source);
    if (AtDataEnd(level->Source)) break;
    // The lines left are nearly all catalog lines, whose characters are encoded anew after the
    // rebuild: they are read without an encoding. Free text among them is written as read all the
    // same, as WriteAttrLine writes the bytes that the reading would have encoded.
    const std::uint64_t line_start = TextReadOffset(level->Source);
    ++level->LineNumber;
    ReadAttrLine(level->Source, level->Line);
    NoteLineLength(*level, line_start);
    WriteUpdatedLine(*level, UpdateLine(*level));  // leaves free text as it is
  }

  // Text saved as UTF-8 is not read as code page 866: a rewrite, or the new-entry section, would
  // leave the file in two encodings. All of it has been read by now, and nothing of it written.
  if (IsUtf8Catalog(level->Source.Utf8) && !Catalog.DosRules) RefuseUtf8Catalog(*level);

  // A catalog that must change is judged as a whole only now, with all of its data read. The
  // catalog keeps its bytes and its modification time unless a line changed.
  if (level->Writer.Begun) {
    FinishRewrite(level->Writer, level->Source);
    TellTextUnderBars(*level);
  } else {
    CloseText(level->Source);
  }
  ReleaseTextBuffer(level->Source);
  ReleaseWriter(level->Writer);
  delete level;
}

}  // namespace kovra
