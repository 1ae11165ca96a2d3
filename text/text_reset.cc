#include "text/text_reset.h"

#include "text/codec/codec_kernels.h"
#include "text/text_state.h"

// Buffers are taken when an update starts and given back when it ends, so ShallowBuffersOut follows
// the depth of nesting and comes back to zero by itself. It is not reset: it follows buffers that
// files may still hold, and a count put to zero under them would let more than the rule's number
// out.

namespace kovra {

// The words kernel until the first reset, so that any use before it finds a kernel too.
TextLayerState TextLayer{&words::Kernel, 0, false, {}};

void ResetText() { TextLayer.CodecInUse = UsableKernels()[0]; }

namespace {
// The process starts as a reset run does: with the best kernel.
[[maybe_unused]] const bool Reset = (ResetText(), true);
}  // namespace

}  // namespace kovra
