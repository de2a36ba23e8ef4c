// The host's vector kernel setting, for vector loops outside the host (the engine's blits, 2D
// effects, skin and LZSS decoder) to follow the same choice as the host's own:
// KOVA_RASTER_KERNELS.
#pragma once

// The vector kernel sets, ordered: a processor that runs a set runs every set before it.
// kGeneral is the plain code every set is held to; kAvx512 needs AVX-512 F, BW, DQ and VL.
enum class KernelSet { kGeneral, kSse2, kAvx2, kAvx512 };

// The set in use: KOVA_RASTER_KERNELS (general, sse2, avx2 or avx512), read once, else the best
// this processor runs. A name that is no set, or a set this processor cannot run, is reported
// once on stderr and the best set runs instead: a game must still start where a setting was
// copied from a wider machine.
KernelSet CpuKernelSet();

// The best set this processor runs.
KernelSet CpuBestKernelSet();

// Whether the set in use includes set (a kernel of set may run).
inline bool CpuUsesKernels(KernelSet set) {
  return static_cast<int>(CpuKernelSet()) >= static_cast<int>(set);
}

// The setting's words: "general", "sse2", "avx2", "avx512".
const char* KernelSetName(KernelSet set);
