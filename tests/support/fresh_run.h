// The base of the fixtures of the run layer and above: a fresh run (ResetRun puts the state of every
// layer back to its start) in a fresh scratch directory made current.
#pragma once

#include "run/run_state.h"
#include "support/fresh_state.h"

namespace kovra::test {

using FreshRunTest = FreshStateTest<ResetRun>;

}  // namespace kovra::test
