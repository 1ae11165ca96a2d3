// The text layer's mutable data, in one record with one reset: the line codec's kernel in use and
// the count of large buffers given out.
#pragma once

namespace kovra {

struct CodecKernel;

// The kernels the processor can run, the best first.
struct KernelList {
  const CodecKernel* At[6] = {};
  int Count = 0;
};

struct TextLayerState {
  // The kernel the line codec runs with: after a reset the best the processor has, which
  // text/codec/codec_kernels.cc probes once per process (that probe is no state: it keeps what it found).
  const CodecKernel* CodecInUse = nullptr;
  // The buffers of ShallowTextBufferSize bytes given out and not yet given back. Not reset: it
  // follows the depth of nesting and comes back to zero by itself.
  int ShallowBuffersOut = 0;
  // What the processor was found to run, asked once per process: not reset, as the answer holds for
  // the whole process.
  bool Probed = false;
  KernelList Usable;
};

// The text layer's state, the only object of the layer that holds mutable data. It stands, with its
// start and its reset, in text/text_reset.cc: the start is a kernel, and the kernels read this record.
extern TextLayerState TextLayer;

}  // namespace kovra
