#include "engine/platform/blend_blit.h"

#include <cstring>

#include "engine/platform/surface2d.h"

namespace {

DDSURFACEDESC2 DescOf(IDirectDrawSurface7* surface) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  surface->GetSurfaceDesc(&desc);
  return desc;
}

// The copy's area after clipping: source origin, destination origin and size.
struct Area {
  int sx, sy, dx, dy, width, height;
};

// Clips the source rectangle to the source surface and the destination area to the destination
// surface, moving both together, so that no pixel outside either is read or written.
Area Clip(const RECT& rect, int x, int y, const DDSURFACEDESC2& source,
          const DDSURFACEDESC2& destination) {
  Area a{rect.left, rect.top, x, y, rect.right - rect.left, rect.bottom - rect.top};
  auto cut_start = [&](int* s, int* d) {
    int shift = 0;
    if (*s < 0) shift = -*s;
    if (*d + shift < 0) shift = -*d;
    return shift;
  };
  int shift = cut_start(&a.sx, &a.dx);
  a.sx += shift;
  a.dx += shift;
  a.width -= shift;
  shift = cut_start(&a.sy, &a.dy);
  a.sy += shift;
  a.dy += shift;
  a.height -= shift;
  auto limit = [](int start, int length, DWORD size) {
    int64_t room = static_cast<int64_t>(size) - start;
    return room < length ? static_cast<int>(room < 0 ? 0 : room) : length;
  };
  a.width = limit(a.sx, a.width, source.dwWidth);
  a.width = limit(a.dx, a.width, destination.dwWidth);
  a.height = limit(a.sy, a.height, source.dwHeight);
  a.height = limit(a.dy, a.height, destination.dwHeight);
  if (a.width < 0) a.width = 0;
  if (a.height < 0) a.height = 0;
  return a;
}

template <int kBytes>
void BlendRows(uint8_t* dst_base, LONG dst_pitch, const uint8_t* src_base, LONG src_pitch,
               const Area& a, uint32_t percent, bool keyed, uint32_t key) {
  const uint32_t r = ScreenPixelFormat.redMask;
  const uint32_t g = ScreenPixelFormat.greenMask;
  const uint32_t b = ScreenPixelFormat.blueMask;
  const uint32_t rest = 100 - percent;
  const uint32_t key_mask = kBytes == 2 ? 0xFFFFu : kBytes == 3 ? 0xFFFFFFu : 0xFFFFFFFFu;
  key &= key_mask;
  for (int row = 0; row < a.height; ++row) {
    const uint8_t* s = src_base + static_cast<ptrdiff_t>(a.sy + row) * src_pitch +
                       static_cast<ptrdiff_t>(a.sx) * kBytes;
    uint8_t* d = dst_base + static_cast<ptrdiff_t>(a.dy + row) * dst_pitch +
                 static_cast<ptrdiff_t>(a.dx) * kBytes;
    for (int i = 0; i < a.width; ++i, s += kBytes, d += kBytes) {
      uint32_t sp = 0, dp = 0;
      std::memcpy(&sp, s, kBytes);
      if (keyed && sp == key) continue;
      std::memcpy(&dp, d, kBytes);
      uint32_t out = ((((sp & r) * percent + (dp & r) * rest) / 100) & r) |
                     ((((sp & g) * percent + (dp & g) * rest) / 100) & g) |
                     ((((sp & b) * percent + (dp & b) * rest) / 100) & b);
      std::memcpy(d, &out, kBytes);
    }
  }
}

}  // namespace

HRESULT BlendBlitSurface(IDirectDrawSurface7* destination, int x, int y,
                         IDirectDrawSurface7* source, const RECT* source_rect, unsigned percent,
                         unsigned flags) {
  if (!destination || !source || !source_rect) return DDERR_INVALIDPARAMS;
  bool same = destination == source;
  DDSURFACEDESC2 src_desc = DescOf(source);
  DDSURFACEDESC2 dst_desc = same ? src_desc : DescOf(destination);
  DDCOLORKEY key = {0, 0};
  source->GetColorKey(DDCKEY_SRCBLT, &key);
  uint8_t* src = static_cast<uint8_t*>(LockSurface(source));
  if (!src) return DDERR_SURFACELOST;
  uint8_t* dst = src;
  if (!same) {
    dst = static_cast<uint8_t*>(LockSurface(destination));
    if (!dst) {
      source->Unlock(nullptr);
      return DDERR_SURFACELOST;
    }
  }
  Area area = Clip(*source_rect, x, y, src_desc, dst_desc);
  bool keyed = (flags & BLEND_BLIT_COLORKEY) != 0;
  switch (ScreenPixelFormat.bitsPerPixel) {
    case 16:
      BlendRows<2>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                   key.dwColorSpaceLowValue);
      break;
    case 24:
      BlendRows<3>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                   key.dwColorSpaceLowValue);
      break;
    default:
      BlendRows<4>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                   key.dwColorSpaceLowValue);
      break;
  }
  HRESULT r = source->Unlock(nullptr);
  if (!same) r = destination->Unlock(nullptr);
  return r;
}
