/*
 * Mixes a clipped rectangle of one DirectDraw surface onto another in locked memory.
 * BlendBlitSurface reads both descriptions and the source colour key, locks the source and then
 * the destination, and clips the area with ClipCopyArea. It then picks a row routine by the screen
 * pixel format: BlendRowsFast hands each row to BlendRow16 or BlendRow32 when the surfaces differ
 * and every channel is small, and BlendRows mixes pixel by pixel otherwise. Both surfaces are
 * unlocked at the end.
 */
#include "engine/platform/blend_blit.h"

#include <cstring>

#include "engine/platform/blend_rows.h"
#include "engine/platform/copy_clip.h"
#include "engine/platform/surface2d.h"

namespace {

// dwSize must be set for GetSurfaceDesc to accept the struct; the call's result is not checked.
DDSURFACEDESC2 DescOf(IDirectDrawSurface7* surface) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  surface->GetSurfaceDesc(&desc);
  return desc;
}

template <int kBytes>
void BlendRows(uint8_t* dst_base, LONG dst_pitch, const uint8_t* src_base, LONG src_pitch,
               const CopyArea& a, uint32_t percent, bool keyed, uint32_t key) {
  const uint32_t r = ScreenPixelFormat.redMask;
  const uint32_t g = ScreenPixelFormat.greenMask;
  const uint32_t b = ScreenPixelFormat.blueMask;
  const uint32_t rest = 100 - percent;
  // Pixels are read into the low kBytes bytes of a zeroed word, so the key is cut to the same
  // width before the compare, e.g. 0x12345678 compares as 0x5678 at 16 bits.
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
      // A keyed source pixel leaves its destination pixel as it was.
      if (keyed && sp == key) continue;
      std::memcpy(&dp, d, kBytes);
      // Each channel is mixed in place under its mask and divided by 100, and the mask drops the
      // bits the division leaves below the channel. For 565 red at 50 percent, source 0xF800 and
      // destination 0 give 0xF800 * 50 / 100 = 0x7C00, masked to 0x7800.
      uint32_t out = ((((sp & r) * percent + (dp & r) * rest) / 100) & r) |
                     ((((sp & g) * percent + (dp & g) * rest) / 100) & g) |
                     ((((sp & b) * percent + (dp & b) * rest) / 100) & b);
      std::memcpy(d, &out, kBytes);
    }
  }
}

// The rows of two separate surfaces with small channels.
template <typename Pixel>
void BlendRowsFast(uint8_t* dst_base, LONG dst_pitch, const uint8_t* src_base, LONG src_pitch,
                   const CopyArea& a, uint32_t percent, bool keyed, uint32_t key,
                   const BlendLayout& layout) {
  for (int row = 0; row < a.height; ++row) {
    const Pixel* s = reinterpret_cast<const Pixel*>(
        src_base + static_cast<ptrdiff_t>(a.sy + row) * src_pitch) + a.sx;
    Pixel* d =
        reinterpret_cast<Pixel*>(dst_base + static_cast<ptrdiff_t>(a.dy + row) * dst_pitch) + a.dx;
    // The pixel type picks the 16- or 32-bit row kernel at compile time; for the 16-bit kernel the
    // key is cut to 16 bits.
    if constexpr (sizeof(Pixel) == 2)
      BlendRow16(d, s, a.width, percent, keyed, static_cast<uint16_t>(key), layout);
    else
      BlendRow32(d, s, a.width, percent, keyed, key, layout);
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
  // Only the key's low value is compared.
  source->GetColorKey(DDCKEY_SRCBLT, &key);
  uint8_t* src = static_cast<uint8_t*>(LockSurface(source));
  if (!src) return DDERR_SURFACELOST;
  uint8_t* dst = src;
  if (!same) {
    dst = static_cast<uint8_t*>(LockSurface(destination));
    if (!dst) {
      // A failed destination lock releases the source lock before returning.
      source->Unlock(nullptr);
      return DDERR_SURFACELOST;
    }
  }
  // Width and height are taken in 64 bits so that right - left cannot overflow; ClipCopyArea gives
  // the part inside both surfaces.
  CopyArea area = ClipCopyArea(source_rect->left, source_rect->top, x, y,
                               int64_t{source_rect->right} - source_rect->left,
                               int64_t{source_rect->bottom} - source_rect->top, src_desc.dwWidth,
                               src_desc.dwHeight, dst_desc.dwWidth, dst_desc.dwHeight);
  bool keyed = (flags & BLEND_BLIT_COLORKEY) != 0;
  BlendLayout layout;
  // The row routines follow the screen's pixel format, not the surfaces' own descriptions.
  int bits = ScreenPixelFormat.bitsPerPixel;
  // A blit within one surface and percents above 100 stay on BlendRows, which reads each source
  // pixel just before writing its destination pixel; the row kernels load whole vectors first.
  bool fast = !same && percent <= 100 && (bits == 16 || bits == 32) &&
              SmallChannel(ScreenPixelFormat.redMask, &layout.red) &&
              SmallChannel(ScreenPixelFormat.greenMask, &layout.green) &&
              SmallChannel(ScreenPixelFormat.blueMask, &layout.blue);
  if (fast && bits == 16) {
    BlendRowsFast<uint16_t>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                            key.dwColorSpaceLowValue, layout);
  } else if (fast) {
    BlendRowsFast<uint32_t>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                            key.dwColorSpaceLowValue, layout);
  } else switch (bits) {
    case 16:
      BlendRows<2>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                   key.dwColorSpaceLowValue);
      break;
    case 24:
      BlendRows<3>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                   key.dwColorSpaceLowValue);
      break;
    // Any bit count other than 16 and 24 is taken as 4-byte pixels.
    default:
      BlendRows<4>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                   key.dwColorSpaceLowValue);
      break;
  }
  HRESULT r = source->Unlock(nullptr);
  // With two surfaces, the result returned is the destination's Unlock.
  if (!same) r = destination->Unlock(nullptr);
  return r;
}
