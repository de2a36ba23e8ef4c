// The translucent blit's rows between two separate surfaces whose channels are small (at most 8
// bits each): one row mixed at a percent of 0 to 100, with the same arithmetic as the general
// per-pixel path, ((s & M) * p + (d & M) * (100 - p)) / 100 & M per channel mask M, in vector
// lanes (SSE2, AVX2 or AVX-512, the host's kernel set) and a scalar tail.
#pragma once

#include <host/kernels.h>
#include <host/win32.h>

#include <cstdint>

// A channel's place in a pixel: a contiguous mask of at most 8 bits, so that every channel
// value times 100 stays below 25600 and x / 100 is exactly (x * 5243) >> 19 there.
struct BlendChannel {
  uint32_t shift;
  uint32_t max;  // the mask shifted down
};

struct BlendLayout {
  BlendChannel red, green, blue;
};

// False (and out untouched) when mask is not such a channel.
bool SmallChannel(DWORD mask, BlendChannel* out);

// d[i] = s[i] mixed onto d[i] for i < n; with keyed, pixels whose value is key keep d.
void BlendRow16(uint16_t* d, const uint16_t* s, int n, uint32_t percent, bool keyed, uint16_t key,
                const BlendLayout& layout);
void BlendRow32(uint32_t* d, const uint32_t* s, int n, uint32_t percent, bool keyed, uint32_t key,
                const BlendLayout& layout);

// The kernel set the rows use: the host's (KOVA_RASTER_KERNELS, by default the best) until a
// test picks another; under KernelSet::kGeneral every pixel takes the plain per-pixel form.
KernelSet BlendKernelsInUse();
// False, and nothing changed, when the processor lacks the set.
bool BlendUseKernels(KernelSet set);
