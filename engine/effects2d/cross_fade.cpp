#include "engine/effects2d/cross_fade.h"

#include <host/mmsystem.h>

#include <initializer_list>

#include "engine/effects2d/effects_context.h"
#include "engine/effects2d/pacing.h"
#include "engine/effects2d/surface_access.h"
#include "engine/platform/surface2d.h"

namespace {

// Frames at first, first + half, first + stride, ... below 100 percent: 10, 15, ... 95 with a
// stride of 10; 20, 30, ... 90 with a stride of 20.
void CrossFade(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source, int sx,
               int sy, int width, int height, unsigned step_ms, int first, int stride) {
  if (!destination || !source) return;
  const SurfaceMemory to = DescribeSurface(destination);
  const SurfaceMemory from = DescribeSurface(source);
  const CopyArea a =
      ClipCopyArea(sx, sy, x, y, width, height, from.width, from.height, to.width, to.height);
  if (a.width == 0) return;
  IDirectDrawSurface7* old_content = CreateSystemSurface(a.width, a.height);
  if (!old_content) return;
  IDirectDrawSurface7* mix = CreateSystemSurface(a.width, a.height);
  if (!mix) {
    old_content->Release();
    return;
  }
  const RECT source_rect = {a.sx, a.sy, a.sx + a.width, a.sy + a.height};
  BlitSurface(old_content, 0, 0, destination, a.dx, a.dy, a.width, a.height, 0);
  for (int p = first; p < 100; p += stride) {
    for (int percent : {p, p + stride / 2}) {
      const DWORD t = timeGetTime();
      BlitSurface(mix, 0, 0, old_content, 0, 0, a.width, a.height, 0);
      EffectKernelTable.BlendPercent(mix, 0, 0, source, &source_rect, percent);
      WaitForBlankBegin();
      BlitSurface(destination, a.dx, a.dy, mix, 0, 0, a.width, a.height, 0);
      WaitSince(t, step_ms);
    }
  }
  BlitSurface(destination, a.dx, a.dy, source, a.sx, a.sy, a.width, a.height, 0);
  mix->Release();
  old_content->Release();
}

}  // namespace

void CrossFadeRect(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                   int sx, int sy, int width, int height, unsigned step_ms) {
  CrossFade(destination, x, y, source, sx, sy, width, height, step_ms, 10, 10);
}

void CrossFadeRectCoarse(IDirectDrawSurface7* destination, int x, int y,
                         IDirectDrawSurface7* source, int sx, int sy, int width, int height,
                         unsigned step_ms) {
  CrossFade(destination, x, y, source, sx, sy, width, height, step_ms, 20, 20);
}
