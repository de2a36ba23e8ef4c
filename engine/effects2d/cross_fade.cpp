#include "engine/effects2d/cross_fade.h"

#include <host/mmsystem.h>

#include <cstdint>
#include <initializer_list>

#include "engine/effects2d/effects_context.h"
#include "engine/effects2d/pacing.h"
#include "engine/effects2d/percent_blend.h"
#include "engine/effects2d/percent_rows.h"
#include "engine/effects2d/pixel_math.h"
#include "engine/effects2d/saturating_rows.h"
#include "engine/effects2d/surface_access.h"
#include "engine/platform/surface2d.h"

namespace {

constexpr LockRule kSourceFirst = {true, false, false};

// The channels' place in 16-bit lanes, as the table's plain 16-bit kernel takes them; false when a
// channel has more than 9 bits, where that kernel mixes pixel by pixel.
bool Lanes16Of(ChannelMasks m, PercentLanes16* lanes) {
  const uint32_t all[3] = {m.red, m.green, m.blue};
  for (int c = 0; c < 3; ++c) {
    const int shift = all[c] ? __builtin_ctz(all[c]) : 0;
    if ((all[c] >> shift) > 0x1FF || all[c] > 0xFFFF) return false;
    lanes->masks[c] = static_cast<uint16_t>(all[c]);
    lanes->shifts[c] = shift;
  }
  return true;
}

// The mix at 16 bits in one pass, while the table holds the plain 16-bit kernel and the AVX2 rows
// run: each row of old_content and of the source mixed straight into mix, the bytes of that
// kernel over a copy of old_content. False, with nothing written, without those rows (the plain
// kernel's own rows are faster there than a pass pixel by pixel), where the rectangle does not
// lie inside all three surfaces, a surface is given twice or a lock fails; the caller then copies
// and mixes.
bool MixInOnePass(IDirectDrawSurface7* mix, IDirectDrawSurface7* old_content,
                  IDirectDrawSurface7* source, const RECT& r, int percent) {
  if (ScreenPixelFormat.bitsPerPixel != 16 ||
      EffectKernelTable.BlendPercent != BlendPercentKernel(16))
    return false;
  if (mix == old_content || mix == source || old_content == source) return false;
  const int64_t width = int64_t{r.right} - r.left, height = int64_t{r.bottom} - r.top;
  LockedPair pair = DescribePair(mix, source, kSourceFirst);
  SurfaceMemory old_memory = DescribeSurface(old_content);
  const auto inside = [&](const SurfaceMemory& m, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x + width <= m.width && y + height <= m.height;
  };
  if (width <= 0 || height <= 0 || !inside(pair.sourceMemory, r.left, r.top) ||
      !inside(pair.destinationMemory, 0, 0) || !inside(old_memory, 0, 0) ||
      pair.sourceMemory.bitsPerPixel != 16 || pair.destinationMemory.bitsPerPixel != 16 ||
      old_memory.bitsPerPixel != 16)
    return false;
  const ChannelMasks m = {EffectsContext.redMask, EffectsContext.greenMask,
                          EffectsContext.blueMask};
  PercentLanes16 lanes = {};
  if (!EffectsUseAvx2() || !Lanes16Of(m, &lanes)) return false;
  const uint32_t f = PercentWeight(percent), g = 128 - f;
  if (FAILED(LockPair(&pair))) return false;
  old_memory.bits = static_cast<uint8_t*>(LockSurface(old_content));
  if (!old_memory.bits) {
    UnlockPair(pair);
    return false;
  }
  for (int y = 0; y < height; ++y) {
    uint16_t* out = reinterpret_cast<uint16_t*>(PixelAddress(pair.destinationMemory, 0, y, 2));
    const uint16_t* d = reinterpret_cast<const uint16_t*>(PixelAddress(old_memory, 0, y, 2));
    const uint16_t* s =
        reinterpret_cast<const uint16_t*>(PixelAddress(pair.sourceMemory, r.left, r.top + y, 2));
    const int n = static_cast<int>(width);
    for (int i = PercentRow16Avx2From(out, d, s, n, lanes, f, g); i < n; ++i)
      out[i] = static_cast<uint16_t>(PercentMix(s[i], d[i], m, f, g));
  }
  old_content->Unlock(nullptr);
  UnlockPair(pair);
  return true;
}

}  // namespace

void CrossFadeMix(IDirectDrawSurface7* mix, IDirectDrawSurface7* old_content,
                  IDirectDrawSurface7* source, const RECT& source_rect, int percent) {
  if (!mix || !old_content || !source) return;
  if (MixInOnePass(mix, old_content, source, source_rect, percent)) return;
  BlitSurface(mix, 0, 0, old_content, 0, 0, source_rect.right - source_rect.left,
              source_rect.bottom - source_rect.top, 0);
  EffectKernelTable.BlendPercent(mix, 0, 0, source, &source_rect, percent);
}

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
      CrossFadeMix(mix, old_content, source, source_rect, percent);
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
