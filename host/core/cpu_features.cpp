#include "core/cpu_features.h"

bool CpuHasAvx2() {
#if defined(__x86_64__)
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
#else
  return false;
#endif
}

bool CpuHasAvx512bw() {
#if defined(__x86_64__)
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw"));
  return has;
#else
  return false;
#endif
}
