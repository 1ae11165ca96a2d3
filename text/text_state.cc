#include "text/text_state.h"

#include "text/codec_kernels.h"

namespace kovra {

// The words kernel until the first reset, so that any use before it finds a kernel too.
TextLayerState TextLayer{&words::Kernel, 0, false, {}};

void ResetText() { TextLayer.CodecInUse = UsableKernels()[0]; }

namespace {
// The process starts as a reset run does: with the best kernel.
[[maybe_unused]] const bool Reset = (ResetText(), true);
}  // namespace

}  // namespace kovra
