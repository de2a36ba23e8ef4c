#include "engine/effects2d/fades.h"

#include <host/mmsystem.h>

#include "engine/effects2d/effects_context.h"
#include "engine/effects2d/pacing.h"
#include "engine/effects2d/surface_access.h"
#include "engine/platform/surface2d.h"

namespace {

constexpr DWORD kOutStepMs = 40;
constexpr DWORD kInStepMs = 80;
constexpr int kInSteps = 15;

// The effect area as far as it lies inside both the primary and the work surface; empty
// without either.
CopyArea FadeArea() {
  IDirectDrawSurface7* work = EffectsContext.EffectWorkSurface;
  if (!work || !PrimarySurface) return {0, 0, 0, 0, 0, 0};
  const SurfaceMemory screen = DescribeSurface(PrimarySurface);
  const SurfaceMemory copy = DescribeSurface(work);
  return ClipCopyArea(0, 0, 0, 0, EffectsContext.width, EffectsContext.height, screen.width,
                      screen.height, copy.width, copy.height);
}

// Copies the area from one surface to the other (BlitSurface does nothing for a null one).
void Copy(IDirectDrawSurface7* to, IDirectDrawSurface7* from, const CopyArea& a) {
  BlitSurface(to, 0, 0, from, 0, 0, a.width, a.height, 0);
}

// The screen's picture taken into the work surface, shaded step by step (shade(work, area)),
// each step shown on the screen, then both filled with fill.
template <typename Shade>
HRESULT FadeScreenOut(int steps, DWORD fill, Shade shade) {
  const CopyArea a = FadeArea();
  if (a.width == 0) return DDERR_NOTINITIALIZED;
  IDirectDrawSurface7* work = EffectsContext.EffectWorkSurface;
  Copy(work, PrimarySurface, a);
  for (int i = 0; i < steps; ++i) {
    const DWORD t = timeGetTime();
    shade(work, a);
    WaitForBlankBegin();
    Copy(PrimarySurface, work, a);
    WaitSince(t, kOutStepMs);
  }
  FillSurfaceRect(work, 0, 0, a.width, a.height, fill);
  return FillSurfaceRect(PrimarySurface, 0, 0, a.width, a.height, fill);
}

// The work surface's picture kept in a backup; each of the 15 steps shades the work copy by
// shade(work, area, i), shows it and restores it from the backup. Without a backup the restores
// do nothing and the steps build on each other.
template <typename Shade>
void FadeIn(bool has_kernel, Shade shade) {
  const CopyArea a = FadeArea();
  if (a.width == 0) return;
  IDirectDrawSurface7* work = EffectsContext.EffectWorkSurface;
  IDirectDrawSurface7* backup = CreateSystemSurface(a.width, a.height);
  Copy(backup, work, a);
  for (int i = 1; has_kernel && i <= kInSteps; ++i) {
    const DWORD t = timeGetTime();
    shade(work, a, i);
    WaitForBlankBegin();
    Copy(PrimarySurface, work, a);
    Copy(work, backup, a);
    WaitSince(t, kInStepMs);
  }
  Copy(PrimarySurface, backup, a);
  Copy(work, backup, a);
  if (backup) backup->Release();
}

// The kernels of the display's depth, or false at a depth the effects do not support.
bool DisplayKernels(EffectKernels* out) {
  return EffectKernelsForDepth(ScreenPixelFormat.bitsPerPixel, out);
}

}  // namespace

HRESULT FadeScreenToBlack() {
  EffectKernels k;
  const bool supported = DisplayKernels(&k);
  return FadeScreenOut(supported ? 32 : 0, 0, [&](IDirectDrawSurface7* work, const CopyArea& a) {
    k.DarkenRect(work, 0, 0, a.width, a.height, 32, 1);
  });
}

HRESULT FadeScreenToWhite() {
  EffectKernels k;
  const bool supported = DisplayKernels(&k);
  const int steps = !supported ? 0 : ScreenPixelFormat.bitsPerPixel == 16 ? 32 : 16;
  return FadeScreenOut(steps, EffectsContext.colorMask,
                       [&](IDirectDrawSurface7* work, const CopyArea& a) {
                         k.BrightenRect(work, 0, 0, a.width, a.height, 32, 1);
                       });
}

void FadeInFromWhite() {
  FadeIn(true, [](IDirectDrawSurface7* work, const CopyArea& a, int i) {
    EffectKernelTable.BrightenRect(work, 0, 0, a.width, a.height, 16, 16 - i);
  });
}

void FadeInFromBlack() {
  EffectKernels k;
  const bool supported = DisplayKernels(&k);
  FadeIn(supported, [&](IDirectDrawSurface7* work, const CopyArea& a, int i) {
    k.DarkenRect(work, 0, 0, a.width, a.height, 16, 16 - i);
  });
}

void FadeInFromBlackAlt() {
  FadeInFromBlack();
}
