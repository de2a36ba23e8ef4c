// Built with -ffp-contract=off: every product and sum is rounded to single precision on its own,
// exactly as written, so that no fused multiply-add moves a point across a pixel edge.
#include "engine/effects2d/rotate.h"

#include <algorithm>
#include <cstdint>

#include "engine/effects2d/surface_access.h"
#include "engine/platform/surface2d.h"

namespace {

constexpr LockRule kDestinationFirstOneLock = {false, true, true};

int FoldDegrees(int degrees) {
  const int d = degrees % 360;
  return d < 0 ? d + 360 : d;
}

// The destination pixel a sample point reaches, or false outside the clip.
inline bool Turn(float px, float py, float cx, float cy, float cos_a, float sin_a, const RECT& clip,
                 int* dx, int* dy) {
  const float u = px - cx;
  const float v = py - cy;
  const float fx = cx + u * cos_a - v * sin_a;
  const float fy = cy + u * sin_a + v * cos_a;
  // Truncation toward zero keeps (-1, 0) at 0, so the range is tested on the floats first and
  // the conversion is always defined.
  if (!(fx > -1.0f && fx < static_cast<float>(clip.right) && fy > -1.0f &&
        fy < static_cast<float>(clip.bottom)))
    return false;
  *dx = static_cast<int>(fx);
  *dy = static_cast<int>(fy);
  return *dx >= clip.left && *dx < clip.right && *dy >= clip.top && *dy < clip.bottom;
}

}  // namespace

HRESULT RotateRect(IDirectDrawSurface7* destination, const RECT* clip, IDirectDrawSurface7* source,
                   const RECT* source_rect, int, int, int degrees) {
  if (!destination || !source || !clip || !source_rect) return DDERR_INVALIDPARAMS;
  if (ScreenPixelFormat.bitsPerPixel != 16) return DDERR_UNSUPPORTED;
  const int angle = FoldDegrees(degrees);
  const float cos_a = CosTable[angle];
  const float sin_a = SinTable[angle];
  LockedPair pair = DescribePair(destination, source, kDestinationFirstOneLock);
  const SurfaceMemory& to = pair.destinationMemory;
  const SurfaceMemory& from = pair.sourceMemory;
  const RECT cut = {std::max<LONG>(clip->left, 0), std::max<LONG>(clip->top, 0),
                    static_cast<LONG>(std::min<int64_t>(clip->right, to.width)),
                    static_cast<LONG>(std::min<int64_t>(clip->bottom, to.height))};
  const RECT& r = *source_rect;
  const float cx = static_cast<float>((int64_t{r.right} - r.left) / 2 + r.left);
  const float cy = static_cast<float>((int64_t{r.bottom} - r.top) / 2 + r.top);
  const LONG left = std::max<LONG>(r.left, 0);
  const LONG top = std::max<LONG>(r.top, 0);
  const LONG right = static_cast<LONG>(std::min<int64_t>(r.right, from.width));
  const LONG bottom = static_cast<LONG>(std::min<int64_t>(r.bottom, from.height));
  if (cut.left >= cut.right || cut.top >= cut.bottom || left >= right || top >= bottom)
    return DD_OK;
  if (HRESULT lock = LockPair(&pair); FAILED(lock)) return lock;
  for (LONG y = top; y < bottom; ++y) {
    for (LONG x = left; x < right; ++x) {
      const uint16_t pixel =
          *reinterpret_cast<const uint16_t*>(PixelAddress(pair.sourceMemory, x, y, 2));
      const float px = static_cast<float>(x), py = static_cast<float>(y);
      int dx, dy;
      if (Turn(px, py, cx, cy, cos_a, sin_a, cut, &dx, &dy))
        *reinterpret_cast<uint16_t*>(PixelAddress(pair.destinationMemory, dx, dy, 2)) = pixel;
      if (Turn(px + 0.5f, py + 0.5f, cx, cy, cos_a, sin_a, cut, &dx, &dy))
        *reinterpret_cast<uint16_t*>(PixelAddress(pair.destinationMemory, dx, dy, 2)) = pixel;
    }
  }
  return UnlockPair(pair);
}
