#include "platform/dos_errors.h"
#include "platform/dos_process.h"
#include "platform/dos_text.h"
#include "platform/standard_input.h"
#include "platform/stop_cause.h"
#include "run/catalog_commands.h"
#include "run/command_run.h"
#include "run/options.h"
#include "run/run_state.h"
#include "run/tree_run.h"
#include "run/usage.h"

int main(int argc, char** argv) {
  // Before the first open: a closed standard stream must not lend its number to a file.
  kovra::DosHoldClosedStreams();
  // Before the first allocation: memory may run out at any one of them.
  kovra::DosPrepareStops();
  kovra::DosSetUpMessages();
  kovra::NoteStage(kovra::DosText("command line"));
  kovra::DosSetCommandLine(argc, argv);
  kovra::ReadCommandOptions();
  if (kovra::Options.Catalog.Command != kovra::CatalogCommand::None) kovra::RunCatalogCommand();
  if (kovra::Options.Tree.Recursive) kovra::RunTree(argc, argv);
  kovra::RunUpdate();
}
