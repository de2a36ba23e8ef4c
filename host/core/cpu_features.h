// What the processor runs beyond the x86-64 baseline, and which vector kernel set the host's
// pixel loops use (the setting itself is public, <host/kernels.h>): the one place that reads the
// processor's features. Safe to ask while static objects are made: the features are read before
// the first answer.
#pragma once

#include <host/kernels.h>

#include <string>

bool CpuHasAvx2();
bool CpuHasAvx512bw();
// AVX-512 F, BW, DQ and VL together (the raster kernels' AVX-512 set).
bool CpuHasAvx512();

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
