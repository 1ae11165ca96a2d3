// What the fuzz targets say of the line codec's kernels when they start: which ones they run, and
// that the AVX-512 one is left out where the machine lacks it.
#pragma once

#include <cstdio>
#include <string_view>

#include "text/codec/codec_kernels.h"

inline void SayKernels(const char* target) {
  bool avx512 = false;
  std::fprintf(stderr, "%s: kernels run:", target);
  for (const kovra::CodecKernel* kernel : kovra::UsableKernels()) {
    std::fprintf(stderr, " %s", kernel->Name);
    avx512 = avx512 || std::string_view(kernel->Name) == "avx512";
  }
  std::fprintf(stderr, "\n");
  if (!avx512) {
    std::fprintf(stderr,
                 "%s: avx512 kernel skipped: the processor or the system lacks AVX-512 F, BW, VL or VBMI2 "
                 "(or KOVRA_CODEC_KERNEL leaves it out)\n",
                 target);
  }
}
