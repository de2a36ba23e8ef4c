// What the processor runs beyond the x86-64 baseline, and which vector kernel set the host's
// pixel loops use: the one place that reads the processor's features. Safe to ask while static
// objects are made: the features are read before the first answer.
#pragma once

#include <string>

bool CpuHasAvx2();
bool CpuHasAvx512bw();
// AVX-512 F, BW, DQ and VL together (the raster kernels' AVX-512 set).
bool CpuHasAvx512();

// The vector kernel sets, ordered: a processor that runs a set runs every set before it.
// kGeneral is the plain code every set is held to; kAvx512 needs AVX-512 F, BW, DQ and VL.
enum class KernelSet { kGeneral, kSse2, kAvx2, kAvx512 };

// The best set this processor runs.
KernelSet CpuBestKernelSet();

// The set in use: KOVA_RASTER_KERNELS (general, sse2, avx2 or avx512), read once, else the best.
// A name that is no set, or a set this processor cannot run, is reported once on stderr and the
// best set runs instead: a game must still start where a setting was copied from a wider machine.
KernelSet CpuKernelSet();

// Whether the set in use includes set (a kernel of set may run).
inline bool CpuUsesKernels(KernelSet set) {
  return static_cast<int>(CpuKernelSet()) >= static_cast<int>(set);
}

// The setting's words: "general", "sse2", "avx2", "avx512".
const char* KernelSetName(KernelSet set);
// The set a word names; false (and *out untouched) for anything else.
bool ParseKernelSet(const std::string& text, KernelSet* out);

// How the setting's text resolves on a processor whose best set is best: the set that runs, and
// the complaint to print (empty when the text is empty or names a set that runs).
KernelSet ResolveKernelSet(const std::string& text, KernelSet best, std::string* complaint);

// The processor as the bench prints it: its brand string, family and model, e.g.
// "AMD EPYC 7B12 (family 23, model 49)".
std::string CpuDescription();
// The processor's family and model as cpuid reports them (base plus extended fields); 0 and 0
// off x86-64.
int CpuFamily();
int CpuModelNumber();
