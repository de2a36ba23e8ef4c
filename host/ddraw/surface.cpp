/*
 * Implements IDirectDrawSurface7 over a PixelBuffer: locking, DCs, blits, fills, colour keys and
 * descriptions. Each surface links itself into a mutex-guarded list when made and unlinks when
 * destroyed, so ForEachSurfaceImpl can visit every live surface. Before its pixels are read or
 * written, a surface passes them to an optional global hook through BeforeAccess. A lost surface
 * refuses Lock, GetDC and blits until Restore clears its pixels. The free functions at the end
 * give other code the pixels, caps and asked size of a surface, and convert between DDPIXELFORMAT
 * and PixelFormat.
 */
#include "ddraw/surface.h"

#include <cstring>
#include <mutex>

#include "ddraw/blit.h"
#include "gdi/dc_access.h"

namespace {

// Atomic, so the hook can be set on one thread while surfaces on others load it; null means no
// hook.
std::atomic<void (*)(const PixelBuffer*)> g_pixels_hook{nullptr};

// The live surfaces, linked through themselves: a surface made or freed takes no block of its
// own (a glyph image is made and freed for every character of a message).
struct Registry {
  // Guards first and every surface's registry_next_ and registry_previous_ links.
  std::mutex mutex;
  Surface* first = nullptr;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every static surface holder
  return *registry;
}

}  // namespace

void SetSurfacePixelsHook(void (*hook)(const PixelBuffer* pixels)) { g_pixels_hook = hook; }

void Surface::BeforeAccess() {
  // The pointer is loaded once, so a hook cleared between the test and the call is never called
  // through null.
  if (auto hook = g_pixels_hook.load()) hook(&pixels);
}

void Surface::MarkLost() {
  BeforeAccess();  // what was drawn before the loss is there, as it would be at once
  lost_ = true;
}

void ForEachSurfaceImpl(void (*f)(Surface*, void*), void* context) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // f runs with the registry lock held, so it must not make or destroy a surface: that would lock
  // the same non-recursive mutex again.
  for (Surface* s = r.first; s; s = s->registry_next_) f(s, context);
}

// A null rect means the whole surface, and fails only when the surface has no area. Otherwise the
// rect must lie inside, right and bottom exclusive, with positive width and height: on 640 x 480,
// {0,0,640,480} passes and {10,0,10,5} fails.
bool ResolveRect(const RECT* rect, int width, int height, RECT* out) {
  if (!rect) {
    *out = {0, 0, width, height};
    return width > 0 && height > 0;
  }
  if (rect->left < 0 || rect->top < 0 || rect->right > width || rect->bottom > height ||
      rect->left >= rect->right || rect->top >= rect->bottom)
    return false;
  *out = *rect;
  return true;
}

Surface::Surface(std::shared_ptr<DisplayState> display_state, PixelFormat format, int width,
                 int height, DWORD surface_caps, DWORD surface_caps2)
    : caps(surface_caps), caps2(surface_caps2), display(std::move(display_state)) {
  // The storage exists before the surface is linked, so a walker never meets a surface without
  // pixels.
  AllocatePixels(&pixels, format, width, height);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Pushed at the head: the newest surface is visited first.
  registry_next_ = r.first;
  if (r.first) r.first->registry_previous_ = this;
  r.first = this;
}

Surface::~Surface() {
  BeforeAccess();
  // A DC the caller never released is deleted here.
  if (dc_) DeletePixelsDc(dc_);
  // Keeps the display from pointing at a freed primary surface.
  if (display && display->primary == this) display->primary = nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  (registry_previous_ ? registry_previous_->registry_next_ : r.first) = registry_next_;
  if (registry_next_) registry_next_->registry_previous_ = registry_previous_;
}

HRESULT Surface::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Any other IID, IUnknown included, gets E_NOINTERFACE and a null out.
  if (iid == IID_IDirectDrawSurface7) {
    AddRef();
    *out = static_cast<IDirectDrawSurface7*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG Surface::AddRef() {
  return ++refs_;
}

ULONG Surface::Release() {
  ULONG left = --refs_;
  // The object is gone once this returns zero; left is a local, so returning it is still valid.
  if (left == 0) delete this;
  return left;
}

HRESULT Surface::Busy() const {
  // Loss is checked first, so a lost surface that is also locked reports DDERR_SURFACELOST.
  if (lost_) return DDERR_SURFACELOST;
  if (locked_ || dc_) return DDERR_SURFACEBUSY;
  return DD_OK;
}

void Surface::Describe(DDSURFACEDESC2* desc) const {
  std::memset(desc, 0, sizeof(*desc));
  desc->dwSize = sizeof(*desc);
  desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->dwWidth = static_cast<DWORD>(pixels.width);
  desc->dwHeight = static_cast<DWORD>(pixels.height);
  desc->lPitch = pixels.pitch;
  DescFromPixelFormat(pixels.format, &desc->ddpfPixelFormat);
  desc->ddsCaps.dwCaps = caps;
  desc->ddsCaps.dwCaps2 = caps2;
  if (has_key_) {
    desc->dwFlags |= DDSD_CKSRCBLT;
    desc->ddckCKSrcBlt = key_;
  }
}

// The flags and event handle are ignored. There is no lock count: a second Lock before Unlock gets
// DDERR_SURFACEBUSY from Busy.
HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD, HANDLE) {
  HRESULT injected;
  if (Injected("Lock", &injected)) return injected;
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  if (HRESULT busy = Busy(); busy != DD_OK) return busy;
  RECT r;
  if (!ResolveRect(rect, pixels.width, pixels.height, &r)) return DDERR_INVALIDRECT;
  BeforeAccess();
  Describe(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  // lPitch stays the whole surface's pitch, so rows of the locked rect are one lPitch apart from
  // its top-left pixel.
  desc->lpSurface = pixels.At(r.left, r.top);
  locked_ = true;
  return DD_OK;
}

HRESULT Surface::Unlock(LPRECT) {
  // MarkLost leaves locked_ set, so a surface lost while locked can still be unlocked once.
  if (!locked_) return lost_ ? DDERR_SURFACELOST : DDERR_NOTLOCKED;
  locked_ = false;
  return DD_OK;
}

HRESULT Surface::GetDC(HDC* dc) {
  HRESULT injected;
  if (Injected("GetDC", &injected)) return injected;
  if (!dc) return DDERR_INVALIDPARAMS;
  if (lost_) return DDERR_SURFACELOST;
  if (locked_) return DDERR_SURFACEBUSY;
  if (dc_) return DDERR_DCALREADYCREATED;
  // Depth formats never get a DC.
  if (IsDepthFormat(pixels.format)) return DDERR_CANTCREATEDC;
  BeforeAccess();
  dc_ = CreatePixelsDc(&pixels);
  if (!dc_) return DDERR_CANTCREATEDC;
  *dc = dc_;
  return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC dc) {
  if (!dc_ || dc != dc_) return DDERR_NODC;
  DeletePixelsDc(dc_);
  dc_ = nullptr;
  return DD_OK;
}

// dest_rect is already resolved and the destination already checked by Blt or BltFast; here only
// the source is checked. It must match the destination's format, and depth surfaces are refused.
HRESULT Surface::CopyFrom(const RECT& dest_rect, IDirectDrawSurface7* source_interface,
                          LPRECT source_rect, bool keyed) {
  Surface* source = static_cast<Surface*>(source_interface);
  if (!source) return DDERR_INVALIDPARAMS;
  if (HRESULT busy = source->Busy(); busy != DD_OK) return busy;
  RECT sr;
  if (!ResolveRect(source_rect, source->pixels.width, source->pixels.height, &sr))
    return DDERR_INVALIDRECT;
  if (source->pixels.format != pixels.format || IsDepthFormat(pixels.format))
    return DDERR_INVALIDPIXELFORMAT;
  KeyRange key{};
  if (keyed) {
    if (!source->has_key_) return DDERR_NOCOLORKEY;
    // The source key is an inclusive low..high range; SetColorKey sets both ends to one colour
    // unless DDCKEY_COLORSPACE was given.
    key = {source->key_.dwColorSpaceLowValue, source->key_.dwColorSpaceHighValue};
  }
  source->BeforeAccess();
  BeforeAccess();
  CopyPixels(&pixels, dest_rect, source->pixels, sr, keyed ? &key : nullptr);
  return DD_OK;
}

HRESULT Surface::Blt(LPRECT dest_rect, LPDIRECTDRAWSURFACE7 source, LPRECT source_rect, DWORD flags,
                     LPDDBLTFX fx) {
  HRESULT injected;
  if (Injected("Blt", &injected)) return injected;
  if (HRESULT busy = Busy(); busy != DD_OK) return busy;
  RECT dr;
  if (!ResolveRect(dest_rect, pixels.width, pixels.height, &dr)) return DDERR_INVALIDRECT;
  // COLORFILL is handled before the other flags, so a fill with a null source succeeds.
  if ((flags & (DDBLT_COLORFILL | DDBLT_ROP | DDBLT_DDFX)) &&
      (!fx || fx->dwSize != sizeof(DDBLTFX)))
    return DDERR_INVALIDPARAMS;
  if (flags & DDBLT_COLORFILL) {
    if (IsDepthFormat(pixels.format)) return DDERR_INVALIDPARAMS;  // no DDBLT_DEPTHFILL
    BeforeAccess();
    FillPixels(&pixels, dr, fx->dwFillColor);
    return DD_OK;
  }
  // Of the raster operations only SRCCOPY is accepted, and it then copies like a blit without
  // DDBLT_ROP.
  if (flags & DDBLT_DDFX) return DDERR_NODDROPSHW;
  if ((flags & DDBLT_ROP) && fx->dwROP != 0x00CC0020u) return DDERR_NORASTEROPHW;  // SRCCOPY
  if (flags & DDBLT_KEYDEST) return DDERR_NOCOLORKEYHW;
  return CopyFrom(dr, source, source_rect, (flags & DDBLT_KEYSRC) != 0);
}

HRESULT Surface::BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE7 source_interface,
                         LPRECT source_rect, DWORD flags) {
  HRESULT injected;
  if (Injected("BltFast", &injected)) return injected;
  if (HRESULT busy = Busy(); busy != DD_OK) return busy;
  Surface* source = static_cast<Surface*>(source_interface);
  if (!source) return DDERR_INVALIDPARAMS;
  if (flags & DDBLTFAST_DESTCOLORKEY) return DDERR_NOCOLORKEYHW;
  RECT sr;
  if (!ResolveRect(source_rect, source->pixels.width, source->pixels.height, &sr))
    return DDERR_INVALIDRECT;
  // In 64 bits: x and y are unsigned and a huge one must not wrap back inside.
  int64_t right = int64_t{x} + (sr.right - sr.left), bottom = int64_t{y} + (sr.bottom - sr.top);
  if (right > pixels.width || bottom > pixels.height) return DDERR_INVALIDRECT;
  RECT dr = {static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(right),
             static_cast<LONG>(bottom)};
  return CopyFrom(dr, source, &sr, (flags & DDBLTFAST_SRCCOLORKEY) != 0);
}

HRESULT Surface::SetColorKey(DWORD flags, LPDDCOLORKEY key) {
  // Only DDCKEY_SRCBLT is accepted, with or without DDCKEY_COLORSPACE; a null key clears the
  // source key.
  if ((flags & ~DDCKEY_COLORSPACE) != DDCKEY_SRCBLT) return DDERR_UNSUPPORTED;
  if (!key) {
    has_key_ = false;
    return DD_OK;
  }
  key_ = *key;
  if (!(flags & DDCKEY_COLORSPACE)) key_.dwColorSpaceHighValue = key_.dwColorSpaceLowValue;
  has_key_ = true;
  return DD_OK;
}

HRESULT Surface::GetColorKey(DWORD flags, LPDDCOLORKEY key) {
  if (!key) return DDERR_INVALIDPARAMS;
  // Unlike SetColorKey, DDCKEY_COLORSPACE is not accepted here: the flags must be exactly
  // DDCKEY_SRCBLT.
  if (flags != DDCKEY_SRCBLT) return DDERR_UNSUPPORTED;
  if (!has_key_) return DDERR_NOCOLORKEY;
  *key = key_;
  return DD_OK;
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC2 desc) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  Describe(desc);
  return DD_OK;
}

HRESULT Surface::GetPixelFormat(LPDDPIXELFORMAT format) {
  if (!format || format->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
  DescFromPixelFormat(pixels.format, format);
  return DD_OK;
}

HRESULT Surface::IsLost() {
  return lost_ ? DDERR_SURFACELOST : DD_OK;
}

HRESULT Surface::Restore() {
  if (!lost_) return DD_OK;
  BeforeAccess();
  // Restore zeroes the whole storage: the drawing is not kept across a loss.
  std::memset(pixels.storage.data(), 0, pixels.storage.size());
  lost_ = false;
  return DD_OK;
}

// ---- Accessors --------------------------------------------------------------------------------

PixelBuffer* SurfacePixels(IDirectDrawSurface7* surface) {
  // Runs the hook first; SurfacePixelsForQueue gives the same pointer without it. Both assume
  // every surface passed in is a Surface.
  if (surface) static_cast<Surface*>(surface)->BeforeAccess();
  return SurfacePixelsForQueue(surface);
}

PixelBuffer* SurfacePixelsForQueue(IDirectDrawSurface7* surface) {
  return surface ? &static_cast<Surface*>(surface)->pixels : nullptr;
}

bool SurfaceIsLost(IDirectDrawSurface7* surface) {
  return surface && static_cast<Surface*>(surface)->lost();
}

void SetSurfaceAskedSize(IDirectDrawSurface7* surface, int width, int height) {
  if (!surface) return;
  static_cast<Surface*>(surface)->asked_width = width;
  static_cast<Surface*>(surface)->asked_height = height;
}

bool SurfaceAskedSize(IDirectDrawSurface7* surface, int* width, int* height) {
  if (!surface) return false;
  const Surface* s = static_cast<Surface*>(surface);
  // A width or height of zero or less counts as never set.
  if (s->asked_width <= 0 || s->asked_height <= 0) return false;
  *width = s->asked_width;
  *height = s->asked_height;
  return true;
}

int SurfacesWithAskedSize() {
  int count = 0;
  // Counts every live surface whose asked width and height are both positive.
  ForEachSurface([&](Surface* s) { count += s->asked_width > 0 && s->asked_height > 0; });
  return count;
}

DWORD SurfaceCaps(IDirectDrawSurface7* surface) {
  return surface ? static_cast<Surface*>(surface)->caps : 0;
}

int SurfaceDepthBits(IDirectDrawSurface7* surface) {
  if (!surface) return 0;
  // Zero for a null surface or any colour format.
  switch (static_cast<Surface*>(surface)->pixels.format) {
    case PixelFormat::kD16:
      return 16;
    case PixelFormat::kD24X8:
      return 24;
    case PixelFormat::kD32:
      return 32;
    default:
      return 0;
  }
}

bool PixelFormatFromDesc(const DDPIXELFORMAT& desc, PixelFormat* format) {
  if (desc.dwFlags & DDPF_ZBUFFER) {
    switch (desc.dwZBufferBitDepth) {
      case 16:
        *format = PixelFormat::kD16;
        return true;
      case 24:
        *format = PixelFormat::kD24X8;
        return true;
      case 32:
        *format = desc.dwZBitMask == 0xFFFFFF ? PixelFormat::kD24X8 : PixelFormat::kD32;
        return true;
      default:
        return false;
    }
  }
  if (!(desc.dwFlags & DDPF_RGB) || (desc.dwFlags & (DDPF_FOURCC | DDPF_PALETTEINDEXED8)))
    return false;
  // The alpha mask counts only when DDPF_ALPHAPIXELS is set, so a stray mask without the flag
  // still matches a layout with no alpha.
  uint32_t alpha = (desc.dwFlags & DDPF_ALPHAPIXELS) ? desc.dwRGBAlphaBitMask : 0;
  for (int i = 0; i < kPixelFormatCount; ++i) {
    PixelFormat f = static_cast<PixelFormat>(i);
    const PixelLayout& l = LayoutOf(f);
    // The first layout whose bit count and all four masks are equal wins; depth layouts are
    // skipped.
    if (l.z_mask || l.bits != desc.dwRGBBitCount || l.r_mask != desc.dwRBitMask ||
        l.g_mask != desc.dwGBitMask || l.b_mask != desc.dwBBitMask || l.a_mask != alpha)
      continue;
    *format = f;
    return true;
  }
  return false;
}

void DescFromPixelFormat(PixelFormat format, DDPIXELFORMAT* desc) {
  const PixelLayout& l = LayoutOf(format);
  std::memset(desc, 0, sizeof(*desc));
  desc->dwSize = sizeof(*desc);
  if (l.z_mask) {
    desc->dwFlags = DDPF_ZBUFFER;
    // kD24X8 is reported as 24 bits with its own z mask, so it maps back to kD24X8 through the 24
    // case of PixelFormatFromDesc.
    desc->dwZBufferBitDepth = format == PixelFormat::kD16     ? 16
                              : format == PixelFormat::kD24X8 ? 24
                                                              : 32;
    desc->dwZBitMask = l.z_mask;
    return;
  }
  desc->dwFlags = DDPF_RGB | (l.a_mask ? DDPF_ALPHAPIXELS : 0);
  desc->dwRGBBitCount = l.bits;
  desc->dwRBitMask = l.r_mask;
  desc->dwGBitMask = l.g_mask;
  desc->dwBBitMask = l.b_mask;
  desc->dwRGBAlphaBitMask = l.a_mask;
}
