#include "text/codec_kernels.h"

#include "text/text_state.h"

// Each kernel stands in a file of its own (text/kernel_*.cc). Which one runs is text/'s state: the
// best the processor has, found once per process; the tests and the fuzzers choose others to run
// them all.

namespace kovra {

namespace {

// The kernels the processor has, the best first. The x86-64 kernels ask for instructions that the
// program's baseline lacks; the processor is asked whether it has them.
KernelList Probe() {
  KernelList list;
#if KOVRA_X86_64_KERNELS
  __builtin_cpu_init();
  const bool bit_count = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  if (bit_count && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) {
    list.At[list.Count++] = &avx2::Kernel;
  }
  if (bit_count) list.At[list.Count++] = &sse2_bitcount::Kernel;
  list.At[list.Count++] = &sse2::Kernel;
#endif
  list.At[list.Count++] = &words::Kernel;
  return list;
}

const KernelList& Usable() {
  if (!TextLayer.Probed) {
    TextLayer.Usable = Probe();
    TextLayer.Probed = true;
  }
  return TextLayer.Usable;
}

}  // namespace

std::span<const CodecKernel* const> UsableKernels() {
  const KernelList& list = Usable();
  return {list.At, static_cast<std::size_t>(list.Count)};
}

void UseKernel(const CodecKernel& kernel) { TextLayer.CodecInUse = &kernel; }

}  // namespace kovra
