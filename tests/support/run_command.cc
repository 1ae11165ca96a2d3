/*
 * Builds the argument vector by hand and sets it in the DOS layer before RunUpdate starts the run.
 */
#include "support/run_command.h"

#include "platform/dos_process.h"
#include "run/command_run.h"

namespace kovra::test {

void RunCommandOn(const std::string& work_dir) {
  std::string program = "kovra";
  std::string argument = work_dir;
  char* argv[] = {program.data(), argument.data(), nullptr};
  DosSetCommandLine(2, argv);
  RunUpdate();
}

}  // namespace kovra::test
