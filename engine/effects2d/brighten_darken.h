// Moving every pixel of a rectangle towards white or black by a fraction of each channel's
// range, in software at 16, 24 and 32 bits per pixel. The kernels of the effect table.
#pragma once

#include "engine/effects2d/effects_context.h"

// The table's BrightenRect and DarkenRect of a depth (null for another). Each channel moves by
// (its range) x level / divisor, truncated to whole channel units: at 16 bits the product is
// divided, at 24 and 32 bits the range is divided first. Brighten stops at the channel's
// maximum and leaves white pixels as they are; darken stops at 0 and leaves black ones. The
// rectangle is clipped to the surface; divisor 0 or a null surface does nothing.
ShadeKernel BrightenRectKernel(int bits_per_pixel);
ShadeKernel DarkenRectKernel(int bits_per_pixel);
