#include "run/catalog_commands.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_choice.h"
#include "catalog/catalog_text.h"
#include "catalog/catalog_writer.h"
#include "platform/dos_text.h"
#include "platform/output_charset.h"
#include "platform/console.h"
#include "platform/dos_dirs.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/dos_process.h"
#include "platform/edit_file.h"
#include "platform/editor.h"
#include "platform/environment.h"
#include "platform/host_names.h"
#include "platform/standard_input.h"
#include "platform/terminal.h"
#include "platform/yes_no_question.h"
#include "platform/stop_cause.h"
#include "run/options.h"
#include "run/usage.h"
#include "text/edit_form.h"
#include "text/codec/line_codec.h"
#include "text/shell_words.h"
#include "text/shown_line.h"
#include "text/text_file.h"

namespace kovra {

namespace {

// The catalog the command works on: its DOS name in the current directory, which the argument led
// to, and the argument as typed.
struct ChosenCatalog {
  std::string Name;
  std::string Argument;
  bool Started = false;  // the directory has none yet: the import or edit makes Name at its write
};

[[noreturn]] void RefuseArgument(std::string_view argument, std::string_view why) {
  DosWriteErrorLine({"kovra: ", argument, ": ", why});
  DosExit(3);
}

// True for the commands that write a catalog, and so may start one.
bool CommandWrites() {
  return Options.Catalog.Command == CatalogCommand::Import || Options.Catalog.Command == CatalogCommand::Edit;
}

// A directory names its primary catalog: DELKAR.DIR, else ZEL.DIR, where a directory of the first
// name is passed over. Where it has none, an import or an edit starts the one a run would make
// (the last name), and nothing is made before it writes.
void ChoosePrimaryCatalog(ChosenCatalog& chosen) {
  chosen.Name = FindCatalogFile("", DirectoryNamed::PassedOver);
  if (!chosen.Name.empty()) return;
  ForgetFailure();
  if (CommandWrites()) {
    chosen.Name = CatalogNames.back();
    chosen.Started = true;
    return;
  }
  WriteCauseLine(DosReportPath(""), DosText("no catalog file here (DELKAR.DIR or ZEL.DIR)"));
  StopOnFileError(DosFileNotFound);
}

// Enters the directory of the catalog the argument names and settles its name there: the argument is
// a directory, or a file in one, as a Linux path. A path that leads to neither is a bad argument.
ChosenCatalog EnterCatalogOf(std::string_view argument) {
  ChosenCatalog chosen;
  chosen.Argument = argument;
  if (DosChangeToHostDir(argument) == DosOk) {
    NoteWorkDirArgument(argument);
    ChoosePrimaryCatalog(chosen);
    return chosen;
  }
  const std::string why = DosWhyNotEntered();
  const std::size_t slash = argument.rfind('/');
  const std::string_view leaf = slash == std::string_view::npos ? argument : argument.substr(slash + 1);
  std::string_view dir = slash == std::string_view::npos ? "." : argument.substr(0, slash);
  if (dir.empty()) dir = "/";
  if (leaf.empty() || DosChangeToHostDir(dir) != DosOk) RefuseArgument(argument, why);
  NoteWorkDirArgument(dir);
  if (DosNameOfHostFile(leaf, &chosen.Name) != DosOk) {
    ForgetFailure();
    RefuseArgument(argument, why);
  }
  return chosen;
}

// The host path of the catalog, for lines that tell about it.
std::string CatalogPath(const ChosenCatalog& chosen) { return DosReportPath(chosen.Name); }

// What the catalog holds before the command, and the version its replace compares with; nothing
// for one the command starts.
void ReadChosenCatalog(const ChosenCatalog& chosen, std::string* bytes, DosFileVersion* version) {
  if (!chosen.Started) ReadCatalogBytes(chosen.Name, bytes, version);
}

// Under the lock, makes the catalog the command starts as a run makes a directory's first one
// (empty, and never over a file that another program made meanwhile), tells so, and settles the
// version that the replace by the new text compares with.
DosError StartChosenCatalog(const ChosenCatalog& chosen, DosFileVersion* version) {
  if (!chosen.Started) return DosOk;
  bool made = false;
  if (DosError error = StartEmptyCatalog(chosen.Name, &made)) return error;
  WriteNoticeLine(CatalogPath(chosen), DosText("new catalog file: the directory had none (DELKAR.DIR or ZEL.DIR)"));
  std::string empty;
  ReadCatalogBytes(chosen.Name, &empty, version);
  return DosOk;
}

bool ColourWanted() {
  switch (Options.Catalog.Colour) {
    case ColourChoice::Always:
      return true;
    case ColourChoice::Never:
      return false;
    case ColourChoice::Auto:
      break;
  }
  const std::string_view term = DosEnvironment("TERM");
  return DosOutputIsTerminal() && DosEnvironment("NO_COLOR").empty() && !term.empty() && term != "dumb";
}

[[noreturn]] void ShowCatalog(const ChosenCatalog& chosen) {
  const bool colour = ColourWanted();
  const bool utf8 = DosWritesUtf8();
  TextFile file;
  OpenTextRead(file, chosen.Name);
  AttachTextBuffer(file);
  AttrLine line;
  std::string out;
  while (!AtDataEnd(file)) {
    ReadAttrLine(file, line);
    out += ShownLine(line, colour, utf8);
    out += DosLineEnd();
    if (out.size() >= 65536) {
      DosWriteOutput(out);
      out.clear();
    }
  }
  CloseText(file);
  DosWriteOutput(out);
  DosExit(0);
}

// A buffer at a time, as --show reads, so that a catalog of any size exports in the same memory.
[[noreturn]] void ExportCatalog(const ChosenCatalog& chosen) {
  TextFile file;
  OpenTextRead(file, chosen.Name);
  AttachTextBuffer(file);
  EditFormWriter writer;
  std::string out;
  while (HasByte(file)) {
    const char* piece = reinterpret_cast<const char*>(file.Buffer + file.Position);
    FeedEditForm(writer, std::string_view(piece, file.Fill - file.Position), &out);
    file.Position = file.Fill;
    if (out.size() >= 65536) {
      DosWriteOutput(out);
      out.clear();
    }
  }
  CloseText(file);
  EndEditForm(writer, &out);
  DosWriteOutput(out);
  DosExit(0);
}

// What the bytes that an import or an edit is about to write, in place of was, bring. This is the
// one judgement of them: every check of a new catalog's content is made here, before anything is
// written.
struct BytesJudged {
  bool NoText = false;   // nothing but blanks and line ends: the write would empty the catalog
  bool Refused = false;  // a line among the remarks forbids the write
  std::vector<CatalogRemark> Remarks;
};

BytesJudged JudgeBytesToWrite(std::string_view was, std::string_view bytes) {
  BytesJudged judged;
  judged.NoText = HoldsNoText(bytes);
  judged.Remarks = JudgeNewCatalog(was, bytes);
  for (const CatalogRemark& remark : judged.Remarks) judged.Refused = judged.Refused || remark.Refused;
  return judged;
}

// The lines of a refusal, or the notices of a write, as CATALOG:LINE:COLUMN.
void TellRemarks(const ChosenCatalog& chosen, const BytesJudged& judged, bool refused) {
  const std::string path = CatalogPath(chosen);
  for (const CatalogRemark& remark : judged.Remarks) {
    if (remark.Refused == refused)
      WriteNoticeLine(path + ":" + std::to_string(remark.Line) + ":" + std::to_string(remark.Column), remark.What);
  }
}

// The remedy names the file as the user reached it, quoted, so that it runs as printed.
std::string NoTextRefusal(const std::string& path) {
  return DosFormat(DosText("nothing but blanks and line ends; nothing written (to empty the catalog, truncate the file "
                           "yourself: truncate -s 0 %s)"),
                   {ShellQuoted(ShownPath(path))});
}

constexpr const char* MisreadRefusal = DosTextMark("a line the next run would misread or refuse");

std::string FaultPlace(std::string_view file, const EditFormFault& fault) {
  return std::string(file) + ":" + std::to_string(fault.Line) + ":" + std::to_string(fault.Column);
}

[[noreturn]] void ImportCatalog(const ChosenCatalog& chosen) {
  // A person at a terminal sees nothing else to tell them that the command waits for them.
  if (DosInputIsTerminal())
    WriteNoticeLine("", DosText("reading the catalog's text from the terminal, in the form --export writes; end it "
                                "with Ctrl-D at the start of a line (Ctrl-C: nothing written)"));
  std::string text;
  StopOnError(DosReadInput(&text));
  std::string bytes;
  EditFormFault fault;
  if (!CatalogOfEditForm(text, &bytes, &fault)) {
    WriteNoticeLine(FaultPlace("-", fault), fault.What);
    WriteCauseLine(CatalogPath(chosen), DosText("import: standard input is no catalog text; nothing written"));
    StopOnFileError(DosInvalidData);
  }
  StopOnError(DosLockCurrentDir(chosen.Argument));
  std::string was;
  DosFileVersion version;
  ReadChosenCatalog(chosen, &was, &version);
  const BytesJudged judged = JudgeBytesToWrite(was, bytes);
  if (judged.NoText) {
    WriteCauseLine(CatalogPath(chosen), DosFormat(DosText("import: standard input holds %s"), {NoTextRefusal(CatalogPath(chosen))}));
    StopOnFileError(DosInvalidData);
  }
  if (bytes == was) DosExit(0);
  if (judged.Refused) {
    TellRemarks(chosen, judged, true);
    WriteCauseLine(CatalogPath(chosen), DosFormat(DosText("import: %s; nothing written"), {DosText(MisreadRefusal)}));
    StopOnFileError(DosInvalidData);
  }
  TellRemarks(chosen, judged, false);
  StopOnError(StartChosenCatalog(chosen, &version));
  StopOnError(ReplaceCatalog(chosen.Name, version, bytes));
  DosExit(0);
}

// Ends an edit that writes nothing with the edited text kept where the user finds it.
[[noreturn]] void StopKeepingEdit(const ChosenCatalog& chosen, const std::string& edit_path, std::string_view why,
                                  DosError error) {
  DosKeepEditFile(true);
  WriteCauseLine(CatalogPath(chosen),
                 DosFormat(DosText("edit: %s; nothing written; the edited text is kept in %s"), {why, edit_path}));
  StopOnFileError(error);
}

[[noreturn]] void EditCatalog(const ChosenCatalog& chosen) {
  std::string was;
  DosFileVersion version;
  ReadChosenCatalog(chosen, &was, &version);
  const std::string form = EditFormOf(was);
  std::string edit_path;
  StopOnError(DosCreateEditFile(chosen.Name, form, &edit_path));
  std::string bytes;
  BytesJudged judged;
  for (;;) {
    // No lock while a person edits: a run from cron must not wait for them. The check for another
    // program's save at the replace keeps whatever was saved meanwhile.
    std::string editor;
    const int status = DosRunEditor(&editor);
    std::string text;
    const DosError read_error = DosReadEditFile(&text);
    const bool read_back = read_error == DosOk;
    if (status != 0) {
      const std::string why = status < 0 ? DosFormat(DosText("the editor (%s) could not be started"), {editor})
                                         : DosFormat(DosText("the editor (%s) ended with status %s"),
                                                     {editor, std::to_string(status)});
      if (!read_back || text == form) {
        ForgetFailure();
        WriteCauseLine(CatalogPath(chosen), DosFormat(DosText("edit: %s; nothing written"), {why}));
        StopOnFileError(DosGeneralFailure);
      }
      StopKeepingEdit(chosen, edit_path, why, DosGeneralFailure);
    }
    if (!read_back) StopOnFileError(read_error);
    if (text == form) DosExit(0);
    EditFormFault fault;
    std::string_view why = DosText("the text is no catalog text");
    if (CatalogOfEditForm(text, &bytes, &fault)) {
      if (bytes == was) DosExit(0);
      judged = JudgeBytesToWrite(was, bytes);
      if (judged.NoText) {
        // An emptied text is no work to keep: the stop removes it.
        WriteCauseLine(CatalogPath(chosen), DosFormat(DosText("edit: the text holds %s"), {NoTextRefusal(CatalogPath(chosen))}));
        StopOnFileError(DosInvalidData);
      }
      if (!judged.Refused) break;
      TellRemarks(chosen, judged, true);
      why = DosText(MisreadRefusal);
    } else {
      WriteNoticeLine(FaultPlace(edit_path, fault), fault.What);
    }
    if (DosInputIsTerminal() && DosAskYesNo(std::string("kovra: ") + DosText("edit again? (y/n) "))) continue;
    StopKeepingEdit(chosen, edit_path, why, DosInvalidData);
  }
  TellRemarks(chosen, judged, false);
  // From here on a stop keeps the text: it is all the user has of the edit.
  DosKeepEditFile(true);
  if (DosError error = DosLockCurrentDir(chosen.Argument)) StopKeepingEdit(chosen, edit_path, DosText("no lock"), error);
  DosError error = StartChosenCatalog(chosen, &version);
  if (error == DosOk) error = ReplaceCatalog(chosen.Name, version, bytes);
  if (error != DosOk) {
    WriteNoticeLine(CatalogPath(chosen), DosFormat(DosText("edit: nothing written; the edited text is kept in %s"), {edit_path}));
    StopOnFileError(error);
  }
  DosKeepEditFile(false);
  DosRemoveEditFile();
  DosExit(0);
}

[[noreturn]] void RunCatalogCommandSteps() {
  if (DosWordCount() == 0) {
    DosWriteErrorLine({"kovra: ", DosText("missing file operand")});
    WriteTryHelpLine();
    DosExit(3);
  }
  if (DosWordCount() > 1) {
    DosWriteErrorFormat("kovra: ", DosText("extra operand '%s'"), {DosWord(1)});
    WriteTryHelpLine();
    DosExit(3);
  }
  NoteStage(DosWord(0));
  const ChosenCatalog chosen = EnterCatalogOf(DosWord(0));
  NoteStage(CatalogPath(chosen));
  // A listing or an export changes nothing: a reader that has seen enough may simply go.
  if (Options.Catalog.Command == CatalogCommand::Show || Options.Catalog.Command == CatalogCommand::Export)
    DosEndQuietlyOnClosedOutput();
  switch (Options.Catalog.Command) {
    case CatalogCommand::Show:
      ShowCatalog(chosen);
    case CatalogCommand::Export:
      ExportCatalog(chosen);
    case CatalogCommand::Import:
      ImportCatalog(chosen);
    case CatalogCommand::Edit:
    case CatalogCommand::None:
      break;
  }
  EditCatalog(chosen);
}

}  // namespace

void RunCatalogCommand() {
  DosPrepareStops();
  DosHoldClosedStreams();
  try {
    RunCatalogCommandSteps();
  } catch (const std::bad_alloc&) {
    StopOutOfMemory();
  }
}

}  // namespace kovra
