/*
 * Reads the processor's features once and picks the vector kernel set for the host's pixel loops.
 * Each answer is cached in a function-local static, so detection runs on the first call only.
 * CpuKernelSet resolves KOVA_RASTER_KERNELS against the best set the processor supports; if the
 * text names no set, or a set above the best, it prints the complaint to stderr and uses the best
 * set. Off x86-64 every feature test is false, the set is general, and family and model are 0.
 */
#include "core/cpu_features.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

bool CpuHasAvx2() {
#if defined(__x86_64__)
  // The comma operator runs __builtin_cpu_init before the test, so the answer is right even when
  // asked while static objects are made.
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

bool CpuHasAvx512() {
#if defined(__x86_64__)
  // All four are needed; a processor with only F and BW gets false, so CpuBestKernelSet falls back
  // to AVX2 or SSE2.
  static const bool has =
      (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") &&
                                 __builtin_cpu_supports("avx512bw") &&
                                 __builtin_cpu_supports("avx512dq") &&
                                 __builtin_cpu_supports("avx512vl"));
  return has;
#else
  return false;
#endif
}

KernelSet CpuBestKernelSet() {
#if defined(__x86_64__)
  if (CpuHasAvx512()) return KernelSet::kAvx512;
  return CpuHasAvx2() ? KernelSet::kAvx2 : KernelSet::kSse2;  // SSE2 is in every x86-64
#else
  return KernelSet::kGeneral;
#endif
}

const char* KernelSetName(KernelSet set) {
  switch (set) {
    case KernelSet::kGeneral: return "general";
    case KernelSet::kSse2: return "sse2";
    case KernelSet::kAvx2: return "avx2";
    case KernelSet::kAvx512: return "avx512";
  }
  // Reached only by a value outside the four enumerators.
  return "general";
}

bool ParseKernelSet(const std::string& text, KernelSet* out) {
  for (KernelSet set : {KernelSet::kGeneral, KernelSet::kSse2, KernelSet::kAvx2, KernelSet::kAvx512}) {
    if (text == KernelSetName(set)) {
      *out = set;
      return true;
    }
  }
  return false;
}

KernelSet ResolveKernelSet(const std::string& text, KernelSet best, std::string* complaint) {
  complaint->clear();
  // An unset or empty setting means the best set, with no complaint.
  if (text.empty()) return best;
  KernelSet set;
  if (!ParseKernelSet(text, &set)) {
    *complaint = "KOVA_RASTER_KERNELS=" + text +
                 ": not a kernel set (general, sse2, avx2 or avx512); the " +
                 KernelSetName(best) + " kernels run";
    return best;
  }
  // Sets rank by their enumerators' integer values; for example, "avx512" on a processor whose
  // best is avx2 is refused, and avx2 runs.
  if (static_cast<int>(set) > static_cast<int>(best)) {
    *complaint = "KOVA_RASTER_KERNELS=" + text + ": this processor cannot run the " + text +
                 " kernels; the " + KernelSetName(best) + " kernels run";
    return best;
  }
  return set;
}

KernelSet CpuKernelSet() {
  static const KernelSet set = [] {
    const char* text = std::getenv("KOVA_RASTER_KERNELS");
    std::string complaint;
    // A null from getenv (unset) becomes "", so the processor's best set runs.
    const KernelSet resolved = ResolveKernelSet(text ? text : "", CpuBestKernelSet(), &complaint);
    if (!complaint.empty()) std::fprintf(stderr, "%s\n", complaint.c_str());
    return resolved;
  }();
  return set;
}

namespace {

// cpuid leaf 1's signature: family and model with their extended fields folded in, as the
// vendors' manuals define them (the extended family counts only under base family 15, the
// extended model only under base families 6 and 15).
struct Signature {
  int family = 0, model = 0;
};
Signature ReadSignature() {
  Signature s;
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Without leaf 1, family and model stay 0.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return s;
  const int base_family = static_cast<int>((a >> 8) & 0xF);
  const int base_model = static_cast<int>((a >> 4) & 0xF);
  // For example, base family 15 with extended family 8 gives family 23, and extended model 3 with
  // base model 1 gives model 49.
  s.family = base_family == 15 ? base_family + static_cast<int>((a >> 20) & 0xFF) : base_family;
  s.model = base_family == 6 || base_family == 15
                ? (static_cast<int>((a >> 16) & 0xF) << 4) + base_model
                : base_model;
#endif
  return s;
}

const Signature& CpuSignature() {
  static const Signature s = ReadSignature();
  return s;
}

}  // namespace

int CpuFamily() { return CpuSignature().family; }
int CpuModelNumber() { return CpuSignature().model; }

std::string CpuDescription() {
  std::string brand;
#if defined(__x86_64__)
  unsigned top = 0, b = 0, c = 0, d = 0;
  __get_cpuid(0x80000000u, &top, &b, &c, &d);
  // The brand string spans leaves 0x80000002 to 0x80000004, three leaves of 16 bytes each; the
  // zeroed 49th byte ends the string.
  if (top >= 0x80000004u) {
    char text[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      unsigned r[4];
      __get_cpuid(0x80000002u + leaf, &r[0], &r[1], &r[2], &r[3]);
      std::memcpy(text + 16 * leaf, r, 16);
    }
    brand = text;
    // Some processors pad the brand string with blanks on either side.
    brand.erase(0, brand.find_first_not_of(' '));
    // If the brand is all blanks, both erases empty it, so "unknown processor" is used below.
    brand.erase(brand.find_last_not_of(' ') + 1);
  }
#endif
  if (brand.empty()) brand = "unknown processor";
  return brand + " (family " + std::to_string(CpuFamily()) + ", model " +
         std::to_string(CpuModelNumber()) + ")";
}
