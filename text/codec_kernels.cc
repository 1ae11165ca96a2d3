#include "text/codec_kernels.h"

namespace kovra {

namespace {

struct KernelList {
  const CodecKernel* At[4] = {};
  int Count = 0;
};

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
  static const KernelList list = Probe();
  return list;
}

}  // namespace

std::span<const CodecKernel* const> UsableKernels() {
  const KernelList& list = Usable();
  return {list.At, static_cast<std::size_t>(list.Count)};
}

// The words kernel until the probe has run, so that any use before it finds a kernel too.
const CodecKernel* CodecInUse = &words::Kernel;

namespace {
[[maybe_unused]] const bool Probed = (ResetCodec(), true);
}  // namespace

void UseKernel(const CodecKernel& kernel) { CodecInUse = &kernel; }

void ResetCodec() { CodecInUse = UsableKernels()[0]; }

}  // namespace kovra
