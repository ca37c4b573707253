// What this processor can run, beyond the instructions every processor of
// the build's architecture has. The one place that asks the processor.
#pragma once

namespace sd {

enum class ProcessorFeature {
  kAvx2,
  kAvx512,      // AVX-512 F, DQ, BW and VL
  kAvx512Vbmi,  // AVX-512 F, BW, VL and VBMI (byte permutations)
};

bool ProcessorHas(ProcessorFeature feature);

}  // namespace sd
