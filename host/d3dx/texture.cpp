// D3DX textures: creation at power-of-two sizes, loads from memory, surfaces and files with a
// box filter. Channels convert by truncation to the texture's bits (an 8-bit 0xFF becomes 5-bit
// 31, 0x07 becomes 0); box averages round to the nearest 8-bit value first.
#include <host/d3dx.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/faults.h"
#include "d3d/device.h"
#include "d3d/offer.h"
#include "d3dx/image_file.h"
#include "d3dx/resample.h"
#include "ddraw/surface_access.h"
#include "raster/raster.h"

namespace {

int RoundUpPow2(uint32_t v) {
  if (v == 0 || v == D3DX_DEFAULT) v = 256;
  uint32_t p = 1;
  while (p < v && p < static_cast<uint32_t>(kMaxTextureSize)) p <<= 1;
  return static_cast<int>(p);
}

bool HasAlpha(PixelFormat f) { return LayoutOf(f).a_mask != 0; }

// The offered format nearest to the one asked for: itself, else one with the same alpha-ness
// and depth, else the first with the same alpha-ness, else the first offered.
bool ChooseFormat(D3DX_SURFACEFORMAT asked, PixelFormat* out) {
  std::vector<PixelFormat> offered = OfferedTextureFormats();
  if (offered.empty()) return false;
  PixelFormat want;
  if (!PixelFormatOfSurfaceFormat(asked, &want)) {
    *out = offered[0];
    return true;
  }
  for (PixelFormat f : offered)
    if (f == want) return *out = f, true;
  for (PixelFormat f : offered)
    if (HasAlpha(f) == HasAlpha(want) && LayoutOf(f).bits == LayoutOf(want).bits)
      return *out = f, true;
  for (PixelFormat f : offered)
    if (HasAlpha(f) == HasAlpha(want)) return *out = f, true;
  *out = offered[0];
  return true;
}

// A picture in memory, read by the box filter.
using MemorySource = ResampleSource;

bool RectInside(const RECT& r, int w, int h) {
  return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h && r.left < r.right &&
         r.top < r.bottom;
}

HRESULT TexturePixels(IDirectDrawSurface7* texture, PixelBuffer** out) {
  PixelBuffer* px = SurfacePixels(texture);
  if (!px || IsDepthFormat(px->format)) return DDERR_INVALIDPARAMS;
  if (SurfaceIsLost(texture)) return DDERR_SURFACELOST;
  *out = px;
  return S_OK;
}

HRESULT LoadSource(IDirectDrawSurface7* texture, const MemorySource& src, const RECT* dest_rect) {
  PixelBuffer* px;
  HRESULT hr = TexturePixels(texture, &px);
  if (FAILED(hr)) return hr;
  RECT rect = dest_rect ? *dest_rect : RECT{0, 0, px->width, px->height};
  if (!RectInside(rect, px->width, px->height)) return DDERR_INVALIDPARAMS;
  ResampleBox(src, px, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  return S_OK;
}

}  // namespace

HRESULT WINAPI D3DXCreateTexture(LPDIRECT3DDEVICE7 device, LPDWORD, LPDWORD width,
                                 LPDWORD height, D3DX_SURFACEFORMAT* format, LPPALETTEENTRY,
                                 LPDIRECTDRAWSURFACE7* out, LPDWORD mip_levels) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  IDirectDraw7* dd = SoftwareDeviceDirectDraw(device);
  if (!dd) return DDERR_INVALIDPARAMS;
  int64_t result;
  if (HostShouldFail("D3DXCreateTexture", &result)) return static_cast<HRESULT>(result);
  uint32_t asked_w = width ? *width : D3DX_DEFAULT, asked_h = height ? *height : D3DX_DEFAULT;
  int w = RoundUpPow2(asked_w), h = RoundUpPow2(asked_h);
  PixelFormat pf;
  if (!ChooseFormat(format ? *format : D3DX_SF_UNKNOWN, &pf)) return DDERR_INVALIDPIXELFORMAT;
  IDirectDrawSurface7* surface = nullptr;
  HRESULT hr = CreateSurfaceOfFormat(dd, pf, w, h, DDSCAPS_TEXTURE, &surface);
  if (FAILED(hr)) return hr;
  auto clamp_asked = [](uint32_t v) {
    if (v == 0 || v == D3DX_DEFAULT) return 256;
    return static_cast<int>(std::min<uint32_t>(v, kMaxTextureSize));
  };
  // Kept on the surface, so that it goes with the texture: a load of a source of the asked size
  // into the whole (larger) texture knows how much memory it may read.
  SetSurfaceAskedSize(surface, clamp_asked(asked_w), clamp_asked(asked_h));
  if (width) *width = static_cast<DWORD>(w);
  if (height) *height = static_cast<DWORD>(h);
  if (format) SurfaceFormatOf(pf, format);
  if (mip_levels) *mip_levels = 1;
  *out = surface;
  return S_OK;
}

HRESULT WINAPI D3DXCreateCubeMapTexture(LPDIRECT3DDEVICE7, LPDWORD, DWORD, D3DCOLOR, LPDWORD,
                                        LPDWORD, D3DX_SURFACEFORMAT*, LPPALETTEENTRY,
                                        LPDIRECTDRAWSURFACE7* out, LPDWORD) {
  // The device has no cube maps (its caps say so).
  if (out) *out = nullptr;
  return DDERR_UNSUPPORTED;
}

HRESULT WINAPI D3DXLoadTextureFromMemory(LPDIRECT3DDEVICE7, LPDIRECTDRAWSURFACE7 texture,
                                         DWORD mip_level, LPVOID pixels, LPPALETTEENTRY,
                                         D3DX_SURFACEFORMAT source_format, DWORD source_pitch,
                                         D3DRECT* dest_rect, D3DX_FILTERTYPE) {
  if (!pixels || mip_level != 0) return DDERR_INVALIDPARAMS;
  PixelBuffer* px;
  HRESULT hr = TexturePixels(texture, &px);
  if (FAILED(hr)) return hr;
  MemorySource src;
  if (!PixelFormatOfSurfaceFormat(source_format, &src.format)) return DDERR_INVALIDPIXELFORMAT;
  RECT rect{0, 0, px->width, px->height};
  if (dest_rect) rect = {dest_rect->x1, dest_rect->y1, dest_rect->x2, dest_rect->y2};
  // The source has the size of the destination rectangle; for the whole texture, the size the
  // texture was asked for (a picture of 640 x 480 in a 1024 x 512 texture is resampled).
  src.width = rect.right - rect.left;
  src.height = rect.bottom - rect.top;
  int asked_w = 0, asked_h = 0;
  if (!dest_rect && SurfaceAskedSize(texture, &asked_w, &asked_h)) {
    src.width = asked_w;
    src.height = asked_h;
  }
  if (src.width <= 0 || src.height <= 0) return DDERR_INVALIDPARAMS;
  src.base = static_cast<const uint8_t*>(pixels);
  src.pitch = source_pitch == D3DX_DEFAULT
                  ? static_cast<size_t>(src.width) * BytesPerPixel(src.format)
                  : source_pitch;
  return LoadSource(texture, src, &rect);
}

HRESULT WINAPI D3DXLoadTextureFromSurface(LPDIRECT3DDEVICE7, LPDIRECTDRAWSURFACE7 texture,
                                          DWORD mip_level, LPDIRECTDRAWSURFACE7 source,
                                          RECT* source_rect, RECT* dest_rect, D3DX_FILTERTYPE) {
  if (mip_level != 0) return DDERR_INVALIDPARAMS;
  PixelBuffer* sp = SurfacePixels(source);
  if (!sp || IsDepthFormat(sp->format)) return DDERR_INVALIDPARAMS;
  if (SurfaceIsLost(source)) return DDERR_SURFACELOST;
  RECT sr = source_rect ? *source_rect : RECT{0, 0, sp->width, sp->height};
  if (!RectInside(sr, sp->width, sp->height)) return DDERR_INVALIDPARAMS;
  MemorySource src;
  src.format = sp->format;
  src.width = sr.right - sr.left;
  src.height = sr.bottom - sr.top;
  src.pitch = static_cast<size_t>(sp->pitch);
  src.base = sp->Row(sr.top) + static_cast<size_t>(sr.left) * BytesPerPixel(sp->format);
  return LoadSource(texture, src, dest_rect);
}

HRESULT WINAPI D3DXCreateTextureFromFile(LPDIRECT3DDEVICE7 device, LPDWORD flags, LPDWORD width,
                                         LPDWORD height, D3DX_SURFACEFORMAT* format,
                                         LPPALETTEENTRY palette, LPDIRECTDRAWSURFACE7* out,
                                         LPDWORD mip_levels, LPSTR path, D3DX_FILTERTYPE) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!path || !device) return DDERR_INVALIDPARAMS;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_FAIL;
  DWORD high = 0, size = GetFileSize(file, &high);
  std::vector<uint8_t> bytes;
  bool read_ok = false;
  // A picture file of more than 256 MB is not one this device can use.
  if (high == 0 && size != 0xFFFFFFFFu && size <= (256u << 20)) {
    bytes.resize(size);
    DWORD got = 0;
    read_ok = ReadFile(file, bytes.data(), size, &got, nullptr) && got == size;
  }
  CloseHandle(file);
  ImageArgb image;
  if (!read_ok || !DecodeImageFile(bytes.data(), bytes.size(), &image)) return E_FAIL;
  DWORD w = width && *width != D3DX_DEFAULT ? *width : static_cast<DWORD>(image.width);
  DWORD h = height && *height != D3DX_DEFAULT ? *height : static_cast<DWORD>(image.height);
  D3DX_SURFACEFORMAT f = format && *format != D3DX_SF_UNKNOWN ? *format : D3DX_SF_A8R8G8B8;
  IDirectDrawSurface7* surface = nullptr;
  HRESULT hr = D3DXCreateTexture(device, flags, &w, &h, &f, palette, &surface, mip_levels);
  if (FAILED(hr)) return hr;
  MemorySource src;
  src.format = PixelFormat::kA8R8G8B8;
  src.width = image.width;
  src.height = image.height;
  src.pitch = static_cast<size_t>(image.width) * 4;
  src.base = reinterpret_cast<const uint8_t*>(image.pixels.data());
  hr = LoadSource(surface, src, nullptr);
  if (FAILED(hr)) {
    surface->Release();
    return hr;
  }
  if (width) *width = w;
  if (height) *height = h;
  if (format) *format = f;
  *out = surface;
  return S_OK;
}
