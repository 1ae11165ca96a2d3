// The command's options, in one record: filled once from the command line (ReadCommandOptions,
// run/usage.h) and put back by the run's reset (ResetRun; a worker of a walk reads them again after
// it). The layers below never read it; each gets what it needs once, as the options are read
// (HandOptionsDown):
//   DryRun    the catalog writer's mode (ChooseWriteMode, catalog/catalog_writer.h), for an update
//             alone; the run's other choices for a preview ask the writer (WritesCatalogs)
//   DosRules  the catalog layer's rules (Catalog.DosRules)
//   Charset   the character set of standard output (DosSetCharset), at once, as each is read
//   Wait      the wait for the directory's lock (DosSetLockWait)
//   Command   read by main and run/catalog_commands.cc; Tree by main and run/tree_run.cc
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_charset.h"
#include "platform/dos_dirs.h"

namespace kovra {

enum class CatalogCommand : std::uint8_t { None, Show, Edit, Export, Import };
enum class ColourChoice : std::uint8_t { Auto, Always, Never };

// The command that works on one catalog rather than a directory's update, and its colours.
struct CatalogCommandChoice {
  CatalogCommand Command = CatalogCommand::None;  // None for the directory's update
  ColourChoice Colour = ColourChoice::Auto;
  bool operator==(const CatalogCommandChoice&) const = default;
};

// Every option of a walk down a tree (--recursive), in one place; the options of each directory's
// own run are read again from the command line in its worker.
struct TreeOptions {
  bool Recursive = false;
  // Directories worked on at once; 0: as many as the processors the process may run on.
  int Jobs = 0;
  // Names (shell patterns) of directories left out, with everything below them.
  std::vector<std::string> Excludes;
  bool OneFileSystem = false;
  // A catalog made in every directory that has none, before any update.
  bool Create = false;
  // Every directory's whole report rather than a line for each one that changed or stopped.
  bool Verbose = false;
  bool NoProgress = false;
  bool operator==(const TreeOptions&) const = default;
};

struct CommandOptions {
  bool DryRun = false;  // -n, --dry-run
  bool DosRules = false;
  DosCharset Charset = DosCharset::Locale;
  int Wait = DefaultLockWait;  // seconds, or LockWaitForever
  CatalogCommandChoice Catalog;
  TreeOptions Tree;
  bool operator==(const CommandOptions&) const = default;
};

extern CommandOptions Options;

// Gives the layers below what they take of Options, as the comment above says.
void HandOptionsDown();

}  // namespace kovra
