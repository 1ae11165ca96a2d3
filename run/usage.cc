/*
 * Turns the command line into the shared Options, or ends the process with the help text, the
 * version text or a refusal. ReadCommandOptions has the words matched against OptionTable, then
 * walks the options met in one switch; helpers turn each textual value into a number or an enum. A
 * wrong value ends the process inside its helper, so the code after a helper call can rely on the
 * result. Conflicts between options are judged only after the loop, when their order no longer
 * matters. Refusals share one exit, RefuseOptions, with status 3.
 */
#include "run/usage.h"

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/dos_dirs.h"
#include "platform/dos_errors.h"
#include "platform/dos_process.h"
#include "platform/dos_text.h"
#include "platform/output_charset.h"
#include "run/options.h"

namespace kovra {
namespace {

// Plain ASCII, so the text reads the same as code page 866 and as UTF-8.
constexpr std::string_view UsageLines[] = {
    "Usage: kovra [OPTION]... DIRECTORY",
    "  or:  kovra --show [--color=WHEN] FILE|DIRECTORY",
    "  or:  kovra -r [OPTION]... DIRECTORY",
    "  or:  kovra --edit|--export|--import FILE|DIRECTORY",
    "Brings the catalog files of one directory up to date: DELKAR.DIR (else ZEL.DIR,",
    "created empty when neither exists) and every other *.DIR file in it. Names are",
    "put in DOS case, missing and returned entries are marked, and entries that no",
    "catalog names are appended under a dated header line. Reports are in Russian.",
    "",
    "DIRECTORY  the one word that is not an option, used whole: first as the Linux",
    "           path it is, else in DOS form (C:\\..., or with \\ between names);",
    "           further words are ignored after a warning. A directory whose name",
    "           begins with - is named after --, or as ./-name.",
    "",
    "Options may stand before or after the directory.",
    "",
    "Updating the directory:",
    "  -n, --dry-run  change nothing, and show what a run would change: each line",
    "                 of a catalog as it is (-) and would be (+) after FILE:LINE,",
    "                 then the lines it would append; the report and the exit",
    "                 status are those the run would give, a stop included",
    "  --wait=SECONDS how long to wait for another run on the directory (default 60;",
    "                 0: not at all; forever: without end); then stop with status 33",
    "  --dos-rules    write a catalog that would be refused (a line past 255",
    "                 characters, LF line ends, UTF-8 text, text behind an end-of-",
    "                 file mark) as the DOS program did: lines cut, LFs kept as",
    "                 characters, what stands behind the mark dropped",
    "",
    "Updating a whole tree:",
    "  -r, --recursive  the directory, and every directory below it that holds a",
    "                 catalog (DELKAR.DIR or ZEL.DIR, in any case), children",
    "                 before parents, each as a run on it alone; hidden",
    "                 directories and links are left out; one line for each that",
    "                 changed or stopped, then a summary",
    "  -j, --jobs=N   directories worked on at once (default: the processors)",
    "  --exclude=PATTERN  leave out directories of that name (*, ?, [...]), and",
    "                 everything below them; may be given again",
    "  -x, --one-file-system  stay on the file system of the directory",
    "  --create       make a ZEL.DIR in every directory that has no catalog, all",
    "                 of them before any update",
    "  -v, --verbose  every directory's whole report instead of one line",
    "  --no-progress  no progress line on standard error (shown on a terminal)",
    "",
    "One catalog, a FILE or the primary catalog of a DIRECTORY, not an update:",
    "  --show         print it with its colours, in the output's character set",
    "  --edit         edit it in $VISUAL, else $EDITOR, else vi, as UTF-8 text with",
    "                 its colour codes as tokens such as {yellow on blue}",
    "  --export       write that text to standard output",
    "  --import       replace the catalog by that text from standard input",
    "",
    "Output:",
    "  --charset=SET  the output's character set: locale (the default: UTF-8 with",
    "                 LF line ends where LC_ALL, LC_CTYPE or LANG names UTF-8, else",
    "                 code page 866 with CR LF), utf-8, or cp866",
    "  --color=WHEN   colours for --show: auto (the default: on a terminal, without",
    "                 NO_COLOR, TERM not dumb), always or never",
    "",
    "General:",
    "  -h, --help     show this text and exit",
    "  -V, --version  show the version and exit",
    "  --             end of the options: the next word is the directory",
    "--help and --version act wherever they stand before --, whatever else is given",
    "(--help first); a wrong option or value is refused before them.",
    "",
    "Exit status:",
    "  0      nothing of note changed",
    "  1      something was counted: catalog files may have been rewritten or",
    "         appended to (a change, not a failure)",
    "  2      more than 4000 entries in the directory, or out of memory",
    "  3      no directory, it is not one that can be entered, or a wrong option",
    "  other  stopped on a file error: the DOS error number, after a line",
    "         \"Runtime error N\"; 33: the directory stayed locked (--wait)",
    "  110    -r: a directory stopped or could not be read; the others went on",
    "Every status but 0 and 1 comes with its reason on standard error.",
    "",
    "The manual: man kovra",
};

// KOVRA_VERSION comes from the build: the project's major and minor version. The lines after it
// are those every GNU program prints: who holds the copyright, the licence, and no warranty.
constexpr std::string_view VersionLines[] = {
    "kovra " KOVRA_VERSION,
    "Copyright (C) 2026 the kovra authors",
    "License MIT: its text is in the file copyright of kovra's documentation.",
    "This is free software: you are free to change and redistribute it.",
    "There is NO WARRANTY, to the extent permitted by law.",
};

// The values are positions in OptionTable: OptCharset is 0 and stands for the "charset" row,
// OptNoProgress is 17 and stands for "no-progress". The table itself carries no identifier, so a
// new option must go in at the same place in both lists; otherwise the switch in
// ReadCommandOptions would act on a neighbouring option.
enum OptionId {
  OptCharset,
  OptDryRun,
  OptWait,
  OptDosRules,
  OptHelp,
  OptVersion,
  OptShow,
  OptEdit,
  OptExport,
  OptImport,
  OptColor,
  OptRecursive,
  OptJobs,
  OptExclude,
  OptOneFileSystem,
  OptCreate,
  OptVerbose,
  OptNoProgress,
};

// Each row gives the long name, the one-letter form ('\0' where there is none) and whether the
// option takes a value. The rows keep the order of OptionId.
constexpr DosOption OptionTable[] = {
    {"charset", '\0', true},
    {"dry-run", 'n', false},
    {"wait", '\0', true},
    {"dos-rules", '\0', false},
    {"help", 'h', false},
    {"version", 'V', false},
    {"show", '\0', false},
    {"edit", '\0', false},
    {"export", '\0', false},
    {"import", '\0', false},
    {"color", '\0', true},
    {"recursive", 'r', false},
    {"jobs", 'j', true},
    {"exclude", '\0', true},
    {"one-file-system", 'x', false},
    {"create", '\0', false},
    {"verbose", 'v', false},
    {"no-progress", '\0', false},
};

struct CharsetName {
  std::string_view Name;
  DosCharset Charset;
};

// Both CharsetNamed and RefuseCharset read this table, so a set added here is accepted and also
// listed in the refusal without further change.
constexpr CharsetName CharsetNames[] = {
    {"locale", DosCharset::Locale},
    {"utf-8", DosCharset::Utf8},
    {"cp866", DosCharset::Cp866},
};

// Does not return, which is why the value readers below may end in a call to it without a return
// statement. The reason must be written before the call, since only the pointer to --help is added
// here.
[[noreturn]] void RefuseOptions() {
  WriteTryHelpLine();
  DosExit(3);
}

// A value of --charset that names none of the sets: the refusal lists those it may name.
[[noreturn]] void RefuseCharset(std::string_view value) {
  // The two placeholders are filled in order: for --charset=latin1 the line names 'latin1' and
  // then '--charset'.
  DosWriteErrorFormat("kovra: ", DosText("invalid argument '%s' for '%s'"), {value, "--charset"});
  DosWriteErrorLine({DosText("Valid arguments are:")});
  for (const CharsetName& name : CharsetNames) DosWriteErrorLine({"  - '", name.Name, "'"});
  RefuseOptions();
}

// --wait: a whole number of seconds, or "forever"; anything else names what it may be.
int WaitNamed(std::string_view value) {
  if (value == "forever") return LockWaitForever;
  int seconds = 0;
  // At most seven digits, so the largest value is 9999999 and the sum below cannot overflow an
  // int. An empty value fails here too, before the loop has anything to look at.
  bool digits = !value.empty() && value.size() <= 7;
  for (char c : value) {
    // Once false, this stays false: in "12a3" the 'a' ends the counting and the later '3' is not
    // added. A sign or a blank is refused in the same way.
    digits = digits && c >= '0' && c <= '9';
    // For "60" the sum goes from 0 to 6 and then to 60. Leading zeros do no harm: "007" gives 7.
    if (digits) seconds = seconds * 10 + (c - '0');
  }
  // Zero passes, unlike in JobsNamed, because it is a valid wait: not waiting at all.
  if (digits) return seconds;
  DosWriteErrorFormat("kovra: ", DosText("invalid argument '%s' for '%s'"), {value, "--wait"});
  DosWriteErrorLine({DosText("Valid arguments are:")});
  DosWriteErrorLine({"  - ", DosText("a number of seconds, 0 for none")});
  DosWriteErrorLine({"  - 'forever'"});
  RefuseOptions();
}

// Serves only the refusal text. The words accepted are compared one by one in ColourNamed, so a
// new main word has to be added in both places; the synonyms are accepted but not listed.
constexpr std::string_view ColourNames[] = {"auto", "always", "never"};

// --color takes the words of --charset's kind; the synonyms other commands take mean the same.
ColourChoice ColourNamed(std::string_view value) {
  if (value == "auto" || value == "tty" || value == "if-tty") return ColourChoice::Auto;
  if (value == "always" || value == "yes" || value == "force") return ColourChoice::Always;
  if (value == "never" || value == "no" || value == "none") return ColourChoice::Never;
  DosWriteErrorFormat("kovra: ", DosText("invalid argument '%s' for '%s'"), {value, "--color"});
  DosWriteErrorLine({DosText("Valid arguments are:")});
  for (std::string_view name : ColourNames) DosWriteErrorLine({"  - '", name, "'"});
  RefuseOptions();
}

// --jobs: a whole number of directories at once, 1 or more.
int JobsNamed(std::string_view value) {
  int jobs = 0;
  // Five digits at most, so 99999 is the largest number and an int holds it.
  bool digits = !value.empty() && value.size() <= 5;
  for (char c : value) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) jobs = jobs * 10 + (c - '0');
  }
  // The second test refuses "0" and "000", which consist of digits but would leave no directory to
  // be worked on.
  if (digits && jobs > 0) return jobs;
  DosWriteErrorLine({"kovra: invalid argument '", value, "' for '--jobs'"});
  DosWriteErrorLine({"Valid arguments are:"});
  DosWriteErrorLine({"  - a number of directories at once, 1 or more"});
  RefuseOptions();
}

// One catalog command at most: two of them name no one thing to do.
void ChooseCommand(CatalogCommand command) {
  // Repeating the same command is accepted: --show --show passes, while --show --edit is refused.
  // This runs inside the option loop, so two different commands are refused even where --help is
  // given as well.
  if (Options.Catalog.Command != CatalogCommand::None && Options.Catalog.Command != command) {
    DosWriteErrorLine({"kovra: ", DosText("only one of --show, --edit, --export and --import may be given")});
    RefuseOptions();
  }
  Options.Catalog.Command = command;
}

// The comparison is exact, letter case included: "utf-8" is found, "UTF-8" is refused. Falling out
// of the loop means no row matched, and RefuseCharset does not return.
DosCharset CharsetNamed(std::string_view value) {
  for (const CharsetName& name : CharsetNames) {
    if (name.Name == value) return name.Charset;
  }
  RefuseCharset(value);
}

}  // namespace

// Only writes the line and returns, so ending the process is left to the caller.
void WriteTryHelpLine() { DosWriteErrorLine({DosText("Try 'kovra --help'.")}); }

// Works in a fixed order: match the words, apply each option, hand the result down, check
// combinations, then print help or version. It returns only when a run is to follow.
void ReadCommandOptions() {
  std::vector<DosOptionMet> met;
  std::vector<std::string> refusals;
  if (!DosReadOptions(OptionTable, static_cast<int>(std::size(OptionTable)), &met, &refusals)) {
    // Every refusal collected is printed, not just the first, so several mistakes show up in one
    // go. None of the options met has been applied to Options at this point.
    for (const std::string& refusal : refusals) DosWriteErrorLine({"kovra: ", refusal});
    RefuseOptions();
  }
  // Help and version are only noted in the loop and acted on after it. So a wrong value is still
  // refused beside them: --help --jobs=0 ends with status 3 and no help text.
  bool help = false;
  bool version = false;
  // Where an option with a single value is repeated, the later one met replaces the earlier: after
  // --jobs=2 --jobs=8, Jobs is 8.
  for (const DosOptionMet& option : met) {
    switch (option.Option) {
      case OptCharset:
        Options.Charset = CharsetNamed(option.Value);
        // At once: a refusal of an option after it is written in that set already.
        DosSetCharset(Options.Charset);
        break;
      case OptDryRun:
        Options.DryRun = true;
        break;
      case OptWait:
        Options.Wait = WaitNamed(option.Value);
        break;
      case OptDosRules:
        Options.DosRules = true;
        break;
      case OptHelp:
        help = true;
        break;
      case OptVersion:
        version = true;
        break;
      case OptShow:
        ChooseCommand(CatalogCommand::Show);
        break;
      case OptEdit:
        ChooseCommand(CatalogCommand::Edit);
        break;
      case OptExport:
        ChooseCommand(CatalogCommand::Export);
        break;
      case OptImport:
        ChooseCommand(CatalogCommand::Import);
        break;
      case OptColor:
        Options.Catalog.Colour = ColourNamed(option.Value);
        break;
      case OptRecursive:
        Options.Tree.Recursive = true;
        break;
      case OptJobs:
        Options.Tree.Jobs = JobsNamed(option.Value);
        break;
      case OptExclude:
        // Added to the list instead of replacing it, so each --exclude given counts.
        Options.Tree.Excludes.emplace_back(option.Value);
        break;
      case OptOneFileSystem:
        Options.Tree.OneFileSystem = true;
        break;
      case OptCreate:
        Options.Tree.Create = true;
        break;
      case OptVerbose:
        Options.Tree.Verbose = true;
        break;
      case OptNoProgress:
        Options.Tree.NoProgress = true;
        break;
      // Each OptionId has its case above. A row added to the table without a case would end up
      // here and be accepted without any effect.
      default:
        break;
    }
  }
  // Placed after the loop so that the options are complete when they are handed down.
  HandOptionsDown();
  // The help and the version only print: a reader that stops reading ends them as it ends ls.
  if (help || version) DosEndQuietlyOnClosedOutput();
  // --import and --edit replace the catalog at once and have no preview: a preview asked for beside
  // them would write all the same.
  const bool writes_catalog =
      Options.Catalog.Command == CatalogCommand::Import || Options.Catalog.Command == CatalogCommand::Edit;
  // With --help or --version the conflict is let pass, since nothing will be written: --dry-run
  // --import --help prints the help.
  if (Options.DryRun && writes_catalog && !help && !version) {
    DosWriteErrorLine({"kovra: ", DosText("--dry-run previews an update; --import and --edit replace the catalog and have no preview")});
    RefuseOptions();
  }
  // Reached only if the check above did not end the process, so -r --dry-run --import reports the
  // preview conflict alone.
  if (Options.Tree.Recursive && Options.Catalog.Command != CatalogCommand::None && !help && !version) {
    DosWriteErrorLine({"kovra: --recursive updates a tree; --show, --edit, --export and --import take one catalog"});
    RefuseOptions();
  }
  // Tested before the version, so with both given only the help is printed; DosExit does not come
  // back.
  if (help) {
    for (std::string_view line : UsageLines) DosWriteLine(line);
    DosExit(0);
  }
  if (version) {
    for (std::string_view line : VersionLines) DosWriteLine(line);
    DosExit(0);
  }
}

}  // namespace kovra
