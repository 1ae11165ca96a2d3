// Running the whole command inside the test process (a child of RunInChild, as a rule), so that a
// test can plan faults or change the state before the run starts.
#pragma once

#include <string>

namespace kovra::test {

// Runs the command in this process, as "kovra work_dir" would; the run ends the process.
[[noreturn]] void RunCommandOn(const std::string& work_dir);

}  // namespace kovra::test
