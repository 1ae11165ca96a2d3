// The one writer of catalogs: the rewrite of a catalog by the update pass, the new-entry section
// appended to the top catalog, the whole new content that an import or an edit brings, and the empty
// catalog a run starts. Every write goes through a temporary copy that takes the catalog's place in
// one step (or, for a section the directory refuses a copy, one write into the catalog), in the order
// of the procedures below: begin, keep a line or change one, append the section, finish or drop.
//
// Whether the writer writes, or only shows on standard output what it would write (a preview), is
// chosen once when the command starts (ChooseWriteMode). A preview reads everything a write reads,
// makes and changes nothing, asks the platform what each write would meet (its check-only services),
// and stops where the write would stop, with the same line on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_state.h"
#include "catalog/preview.h"
#include "platform/dos_files.h"
#include "platform/temp_copies.h"
#include "text/codec/line_codec.h"
#include "text/line_tracker.h"
#include "text/short_string.h"
#include "text/text_file.h"

namespace kovra {

// Sets the mode of every write from now on (Catalog.Writes; ResetCatalog puts Write back). The
// command calls it once, at its start.
void ChooseWriteMode(WriteMode mode);

// False in a preview: for the command's own choices that follow from it (the lock it takes, whether
// a reader that goes may end it quietly), never for a write of its own.
bool WritesCatalogs();

// One write of one catalog of the current directory, from its begin to its finish.
struct CatalogWriter {
  EntryName Name;        // the catalog, as it was opened
  bool Begun = false;    // a begin has been made; the finish, or a stop, ends the write
  TextFile Target;       // the copy, open for writing (never opened by a preview)
  DosCopy Copy = NoCopy;  // the copy made, or the one a preview was told could be made
  bool TopIsNew = false;  // the section's: a preview's catalog that the run would have made empty
  bool InPlace = false;   // the section's: written into the catalog itself (DosAppendsInPlace)
  DosHandle InPlaceHandle = NoHandle;
  std::uint64_t DataEnd = 0;  // the section's: where the data ends and the section begins
  bool SectionBegun = false;  // the section's: a line of it has been appended
  LineTracker ReaderAtEnd;    // the section's: where a reader stands there
  std::string InPlaceBytes;   // the section's, written into the catalog: what the one write puts there
  std::uint64_t DataLines = 0;  // a preview's: the lines that end in the data
  std::vector<ChangedLine> Changed;  // a preview's: the lines that would change
  std::string Dropped;               // a preview's: what stands behind the end of the data
  std::uint64_t MarkLine = 0;        // a preview's: the line where the data ends
  std::vector<std::string> Appended;  // a preview's: the section's lines

  CatalogWriter() = default;
  CatalogWriter(const CatalogWriter&) = delete;
  CatalogWriter& operator=(const CatalogWriter&) = delete;
};

// The rewrite, line by line, of the catalog that source (open for reading, its shape watched) reads.

// Before the first line is read: gives the copy a buffer fitted to the bytes the catalog holds, as
// AttachTextBuffer does, in every mode.
void PrepareRewrite(CatalogWriter& writer, std::string_view name, std::uint32_t bytes);

// Begins the rewrite at the first line that changes, which starts at line_start and has just been
// read into line, its new characters being rebuilt (of line.Len bytes). The copy is made (a preview
// asks whether it could be), and every line in front of line_start is kept as it was: a write reads
// them again from the start of source, which it leaves behind line again, line then holding the new
// characters already. Stops the run where the copy cannot be made.
void BeginRewrite(CatalogWriter& writer, TextFile& source, std::uint64_t line_start, AttrLine& line,
                  const Str255& rebuilt);

// After the begin: keeps the free text that source holds next (lines of at most FreeTextMaxChars
// characters that CopyShortLines, or a preview's SkipShortLine, takes) as it is, up to the first line
// they leave; returns how many lines it kept.
std::uint64_t KeepShortLines(CatalogWriter& writer, TextFile& source);

// After the begin: keeps line, just read, as it is.
void KeepLine(CatalogWriter& writer, const AttrLine& line);

// After the begin: line number (from 1), just read, changes to after (of line.Len characters); a
// write puts them into line and writes it.
void ChangeLine(CatalogWriter& writer, std::uint64_t number, AttrLine& line, std::string_view after);

// After the begin, with source read to the end of its data: refuses a catalog shaped so that the
// write would keep a misreading (RefuseUnwritableShape), closes source, and puts the copy in the
// catalog's place (a preview asks what that would meet, and shows the changed lines and what the
// write drops behind the end of the data). Stops the run where that fails, the catalog as it was.
void FinishRewrite(CatalogWriter& writer, TextFile& source);

// Gives back the buffers the writer took; after the finish, or where nothing was begun.
void ReleaseWriter(CatalogWriter& writer);

// The new-entry section of the top catalog top, which source (closed, its buffer given) reads for
// the writer; top_is_new where it is a preview's catalog that the run would have made
// (StartEmptyCatalog), which reads as empty.

// Opens top for the section, and source on it for reading (its shape watched): for writing into a
// copy, or, where the directory refuses a copy but the catalog may be written, into the catalog
// itself. Stops the run where it may not be written.
void BeginSection(CatalogWriter& writer, TextFile& source, std::string_view top, bool top_is_new);

// Keeps the catalog's data, every byte up to the end a reader finds (the first 0x1A that is no
// attribute byte, or the physical end); what stands behind it belongs to no line and is dropped.
// Refuses a catalog shaped so that the section would keep a misreading (RefuseUnwritableShape).
// A preview is done with source here: it closes it and asks what the replace would meet.
void KeepCatalogData(CatalogWriter& writer, TextFile& source);

// Appends line (code page 866, without its line end), ended by CR LF, behind the data and the lines
// appended before it. The first begins a line of its own where the last line of the data has no
// line end, its attribute code closed first.
void AppendSectionLine(CatalogWriter& writer, std::string_view line);

// Puts the catalog with its section in place: the copy takes the catalog's place, or the section is
// written into the catalog in one write, cut back where it fails. A preview shows the lines appended
// after FILE:LINE instead. Stops the run where that fails, the catalog as it was.
void FinishSection(CatalogWriter& writer, TextFile& source);

// Whole catalogs.

// Replaces the catalog name by bytes through a temporary copy, as a rewrite does: owner, mode and
// the rest kept, the replace one step, and refused (32) where the catalog is no longer the version
// read, so that another program's save is kept. Nothing is changed on any failure: the copy is
// dropped, and the failure noted for the stop that tells it. A preview asks the copy and the
// replace, and writes nothing.
DosError ReplaceCatalog(std::string_view name, const DosFileVersion& read, std::string_view bytes);

// Makes the catalog name empty, only where nothing answers to the name yet (DosCreateNew); *made
// tells whether it is on disk now. A preview makes nothing, refuses what the creation would refuse,
// and leaves *made false.
DosError StartEmptyCatalog(std::string_view name, bool* made);

// The same for a walk of a tree that makes every directory's catalog before any update (-r
// --create): the catalog at the host path host_path, made empty where nothing answers to it yet.
// One that cannot be made is left for that directory's own run to tell; a preview makes nothing.
void StartEmptyCatalogAt(const std::string& host_path);

}  // namespace kovra
