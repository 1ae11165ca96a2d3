#include "platform/dos_process.h"
#include "run/command_run.h"
#include "run/usage.h"

int main(int argc, char** argv) {
  kovra::DosSetCommandLine(argc, argv);
  kovra::ReadCommandOptions();
  kovra::RunUpdate();
}
