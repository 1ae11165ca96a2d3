/*
 * Answers an information word with status 0, or runs the update.
 */
#include "platform/dos_process.h"
#include "run/command_run.h"
#include "run/usage.h"

int main(int argc, char** argv) {
  kovra::DosSetCommandLine(argc, argv);
  if (kovra::AnswerInfoWord()) kovra::DosExit(0);
  kovra::RunUpdate();
}
