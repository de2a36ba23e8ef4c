// What the processor runs beyond the x86-64 baseline, for picking vector kernels. Safe to ask
// while static objects are made: the features are read before the first answer.
#pragma once

bool CpuHasAvx2();
bool CpuHasAvx512bw();
