/*
 * On x86 every feature is a set of run-time CPU checks that must all succeed; on any other
 * architecture the answer is false.
 */
#include "core/processor.h"

namespace sd {

bool ProcessorHas(ProcessorFeature feature) {
#if defined(__x86_64__) || defined(__i386__)
  switch (feature) {
    case ProcessorFeature::kAvx2:
      return __builtin_cpu_supports("avx2");
    case ProcessorFeature::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    case ProcessorFeature::kAvx512Vbmi:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  }
#endif
  (void)feature;
  // Also reached on x86, for a value outside the enumeration.
  return false;
}

}  // namespace sd
