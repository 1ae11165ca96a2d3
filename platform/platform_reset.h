// The one reset of the platform's state (platform/platform_state.h).
#pragma once

namespace kovra {

// Puts every piece of the platform's state back to its start value: maps forgotten, the lock let
// go, no words, no copy recorded (a copy's file stays where it is), no status kept, nothing noted,
// no fault planned. What is asked once for the whole process is kept. ResetRun (run/run_state.h)
// calls it; the program itself never needs it.
void ResetPlatform();

}  // namespace kovra
