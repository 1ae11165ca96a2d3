#include "platform/dos_process.h"
#include "run/catalog_commands.h"
#include "run/command_run.h"
#include "run/usage.h"

int main(int argc, char** argv) {
  kovra::DosSetCommandLine(argc, argv);
  kovra::ReadCommandOptions();
  if (kovra::CatalogChoice.Command != kovra::CatalogCommand::None) kovra::RunCatalogCommand();
  kovra::RunUpdate();
}
