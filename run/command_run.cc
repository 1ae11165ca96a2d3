#include "run/command_run.h"

#include <new>
#include <string>

#include "catalog/catalog_choice.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_writer.h"
#include "platform/dos_text.h"
#include "platform/console.h"
#include "platform/dos_dirs.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/dos_process.h"
#include "platform/stop_cause.h"
#include "run/catalog_passes.h"
#include "run/decimal.h"
#include "run/messages.h"
#include "run/new_entries.h"
#include "run/run_state.h"
#include "run/scan_directory.h"
#include "run/usage.h"

namespace kovra {

namespace {

void HoldSavedDir() { StopOnError(DosHoldCurrentDir(&Run.SavedDir)); }

// Makes SavedDir current again, as a run must leave it for whoever started it.
void RestoreSavedDir() { StopOnError(DosReturnToDir(Run.SavedDir)); }

// True for an argument written as a DOS path: a drive letter and a colon in front, or a "\".
bool IsDosFormArgument(std::string_view dir) {
  const bool letter = dir.size() >= 2 && ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z'));
  return (letter && dir[1] == ':') || dir.find('\\') != std::string_view::npos;
}

// Makes WorkDir current. The argument is the directory the user named: first the host path it is,
// whole. Only where that is no directory and the argument is written as a DOS path is it read as
// one, its drive first; a WorkDir of just the letter and the colon works on that drive's own current
// directory. False when the directory cannot be made current. A lack of file handles or memory says
// nothing about the argument: it stops the run as a file error.
// A lack of file handles or memory in changing into the argument stops the run as a file error.
void StopOnLackOfResources(DosError error) {
  if (error == DosTooManyOpenFiles || error == DosNoMemory) StopOnFileError(error);
}

bool EnterWorkDir() {
  std::string_view dir = Run.WorkDir;
  const DosError as_host = DosChangeToHostDir(dir);
  if (as_host == DosOk) return true;
  StopOnLackOfResources(as_host);
  if (!IsDosFormArgument(dir)) return false;
  if (dir.size() >= 2 && dir[1] == ':') {
    if (DosSelectDrive(dir[0]) != DosOk) return false;
    dir.remove_prefix(2);
    if (dir.empty()) return true;
  }
  const DosError error = DosChangeDir(dir);
  StopOnLackOfResources(error);
  return error == DosOk;
}

// Echoes the whole argument, however long.
void WriteUpdatingLine() {
  Str255 line = Text(MsgUpdating);
  Append(line, '"');
  DosWriteLineWithHostText(View(line), Run.WorkDir, "\"");
}

// Too little memory to look for a catalog says nothing about it and stops the run, lest a ZEL.DIR be
// made beside a DELKAR.DIR.
bool OpensForReading(std::string_view name, DosHandle* handle, DosError* error) {
  *error = DosOpen(name, DosOpenMode::Read, handle);
  if (*error == DosNoMemory) StopOnFileError(*error);
  return *error == DosOk;
}

// Settles which file is the top catalog and makes sure it exists before the listing; nothing is
// read or written. A catalog file that is there but does not open is the user's all the same: the
// run stops with the reason its open gave, before anything is made (a ZEL.DIR made beside an
// unreadable DELKAR.DIR would fail every later run the same way, and a new ZEL.DIR in place of an
// unreadable one would empty it). Only where nothing answers to the name, or something that can
// never be a catalog, is the next one tried, and the user is told of the latter. The names are
// looked at by opening them, not by their attributes (FindCatalogFile): the top catalog is the one
// that opens, and only where none does is it asked what answers to the name.
void ChooseTopCatalog() {
  DosHandle handle = NoHandle;
  DosError open_error = DosOk;
  for (std::size_t i = 0; i < CatalogNames.size(); ++i) {
    const std::string_view name = CatalogNames[i];
    Assign(Run.TopCatalog, name);
    if (OpensForReading(name, &handle, &open_error)) {
      StopOnError(DosClose(handle));
      return;
    }
    const DosNameFound found = DosFindName(name);
    if (found.Kind == DosNameKind::File) StopOnFileError(open_error);
    if (found.Kind == DosNameKind::Other) {
      if (i + 1 == CatalogNames.size()) {
        NoteFailure(open_error, found.HostPath, found.Reason);
        StopOnFileError(open_error);
      }
      WriteNoticeLine(found.HostPath, DosFormat(DosText("%s; %s is used instead"), {found.Reason, CatalogNames[i + 1]}));
    }
  }
  // Nothing answers to the last name: it is made, empty.
  // A preview makes nothing: it stops where the creation would, and goes on as if the new empty file
  // were there.
  bool made = false;
  StopOnError(StartEmptyCatalog(CatalogNames.back(), &made));
  Run.NewTopCatalog = !made;
}

void CountNewEntries() {
  RunCounters& counters = Catalog.Counters;
  for (std::int16_t slot = 1; slot <= Catalog.EntryCount; ++slot) {
    const EntryRecord& entry = *Catalog.EntryTable[slot];
    if (entry.State == EntryState::NewCatalog) {
      ++counters.NewCatalogs;
    } else if (entry.State == EntryState::Unlisted) {
      ++(entry.Attr & AttrDirectory ? counters.NewDirs : counters.NewFiles);
    }
  }
}

void WriteReportLine(std::string_view label, std::int16_t value) {
  if (value <= 0) return;
  Str255 line = Text(label);
  Append(line, View(Decimal(value)));
  DosWriteLine(View(line));
}

// Writes one line per counter above 0; true when any counter is non-zero.
bool WriteReport() {
  const RunCounters& c = Catalog.Counters;
  WriteReportLine(LabelLinksUp, c.LinksUp);
  WriteReportLine(LabelMissing, c.Missing);
  WriteReportLine(LabelFound, c.Found);
  WriteReportLine(LabelNewDirs, c.NewDirs);
  WriteReportLine(LabelNewCatalogs, c.NewCatalogs);
  WriteReportLine(LabelNewFiles, c.NewFiles);
  return c.LinksUp || c.Missing || c.Found || c.NewDirs || c.NewCatalogs || c.NewFiles;
}

}  // namespace

namespace {

// The run up to its report: 1 where the report shows a change, 0 where there is none.
int RunUpdateSteps() {
  // A stop on memory that ran out names the directory as typed, then each catalog as it is read.
  NoteStage(DosWordCount() > 0 ? DosWord(0) : DosText("command line"));
  // A preview changes nothing: a reader that has seen enough may simply go. An update that loses its
  // reader stops with a write fault, its catalogs whole.
  if (!WritesCatalogs()) DosEndQuietlyOnClosedOutput();
  DosWriteLine(MsgBanner);
  // A deep chain of nested catalog files holds two files open per level.
  DosRaiseFileLimit();
  Catalog.Counters = {};
  HoldSavedDir();

  if (DosWordCount() == 0) {
    DosWriteLine(MsgNoArgument);
    DosWriteErrorLine({"kovra: ", DosText("missing directory operand")});
    WriteTryHelpLine();
    DosExit(3);
  }
  if (DosWordCount() > 1) DosWriteLine(MsgExtraArguments);

  Run.WorkDir = DosWord(0);
  if (!EnterWorkDir()) {
    DosWriteLine(MsgNotADirectory);
    RestoreSavedDir();
    // The reason the host gave for the path as the user typed it; a DOS form tried after it is no
    // path the user would recognise in a reason.
    DosWriteErrorLine({"kovra: ", Run.WorkDir, ": ", DosWhyNotEntered()});
    DosExit(3);
  }
  // From here on a stop names a file as the user reaches it: the argument, then the name in it.
  NoteWorkDirArgument(Run.WorkDir);
  // Held to the end of the process: a second run on this directory waits here until this one is
  // done, and then works on what this one left; a preview waits the same way and holds none. A lock
  // that cannot be taken (a directory that may be entered but not read, no file handle left, a
  // wait that ran out) stops the run once it has said which directory it changed into.
  const DosError locked = DosLockCurrentDir(Run.WorkDir, WritesCatalogs() ? LockUse::Writing : LockUse::Preview);
  WriteUpdatingLine();
  StopOnError(locked);

  ChooseTopCatalog();
  ScanDirectory();
  RunCatalogPasses();
  CountNewEntries();
  const RunCounters& c = Catalog.Counters;
  if (c.NewDirs + c.NewCatalogs + c.NewFiles > 0) AppendNewEntries();
  RestoreSavedDir();

  if (WriteReport()) return 1;
  DosWriteLine(MsgNoChanges);
  return 0;
}

int RunGuarded() {
  DosPrepareStops();
  // The services report a lack of memory as error 8 themselves; this catches what the library's
  // containers throw anywhere else, so that such a run still ends in the stop it promises.
  try {
    return RunUpdateSteps();
  } catch (const std::bad_alloc&) {
    StopOutOfMemory();
  }
}

}  // namespace

void RunUpdate() { DosExit(RunGuarded()); }

int RunUpdateInWorker() {
  const int status = RunGuarded();
  DosEndRunInProcess();
  return status;
}

}  // namespace kovra
