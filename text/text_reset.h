// The text layer's one reset.
#pragma once

namespace kovra {

// Puts the text layer's state (TextLayer, text/text_state.h) back to its start: the best kernel in
// use (the count of buffers stays). ResetRun (run/run_state.h) calls it.
void ResetText();

}  // namespace kovra
