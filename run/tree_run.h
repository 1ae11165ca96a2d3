// The walk of a tree (--recursive): the operand and every directory below it that holds a catalog,
// children before parents, each updated as a run on it alone would update it, in worker processes
// (TreeOptions in run/options.h), then one line for each that changed or stopped and a summary.
#pragma once

namespace kovra {

// The status of a walk in which a directory stopped or could not be read.
inline constexpr int TreeStoppedStatus = 110;

// Runs the walk for the command line of main() (read already by ReadCommandOptions) and ends the
// process: 0 where nothing changed, 1 where something did and nothing stopped, TreeStoppedStatus
// where a directory stopped; ended by a signal as a single run is, once every worker has ended.
[[noreturn]] void RunTree(int argc, char** argv);

}  // namespace kovra
