#include "text/codec/codec_kernels.h"

#if KOVRA_X86_64_KERNELS
#include <cpuid.h>
#endif

#include <string_view>

#include "platform/environment.h"
#include "text/text_state.h"

// Each kernel stands in a file of its own (text/codec/kernel_*.cc), the reference among them. Which
// one runs is text/'s state: the best the processor has, found once per process; the tests and the
// fuzzers choose others to run them all.

namespace kovra {

namespace {

#if KOVRA_X86_64_KERNELS
// Whether the system saves and restores the state of the 64-byte vectors and their masks (XCR0's
// bits 1 and 2 for the 16- and 32-byte registers, 5 to 7 for the masks and the upper halves and
// registers of AVX-512): a processor that has the instructions faults on them where it does not.
bool SystemKeepsAvx512State() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned Needed = 1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7;
  return (low & Needed) == Needed;
}
#endif

// The kernels the processor has, the best first. The x86-64 kernels ask for instructions that the
// program's baseline lacks; the processor is asked whether it has them.
KernelList Probe() {
  KernelList list;
#if KOVRA_X86_64_KERNELS
  __builtin_cpu_init();
  const bool bit_count = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  const bool avx2 = bit_count && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") && SystemKeepsAvx512State()) {
    list.At[list.Count++] = &avx512::Kernel;
  }
  if (avx2) list.At[list.Count++] = &avx2::Kernel;
  if (bit_count) list.At[list.Count++] = &sse2_bitcount::Kernel;
  list.At[list.Count++] = &sse2::Kernel;
#endif
  list.At[list.Count++] = &words::Kernel;
  list.At[list.Count++] = &reference::Kernel;
  // For the benchmarks and the equivalence harness, which run the program with each kernel in
  // turn: KOVRA_CODEC_KERNEL names the best kernel to use, and those above it are left out as if
  // the processor lacked them. A name not in the list changes nothing.
  const std::string_view forced = DosEnvironment("KOVRA_CODEC_KERNEL");
  for (int i = 0; i < list.Count && !forced.empty(); ++i) {
    if (forced != list.At[i]->Name) continue;
    KernelList rest;
    for (int j = i; j < list.Count; ++j) rest.At[rest.Count++] = list.At[j];
    return rest;
  }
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
