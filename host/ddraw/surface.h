// The host's DirectDraw surface: pixels in host memory with the lock, DC, colour-key and loss
// state the platform's rules need. Shared by the DirectDraw object (which makes surfaces) and
// the accessors of surface_access.h.
#pragma once

#include <host/ddraw.h>

#include <atomic>
#include <memory>

#include "core/faults.h"
#include "core/pixels.h"
#include "ddraw/surface_access.h"

class Surface;

// What the surfaces of one DirectDraw object share: the display they belong to.
struct DisplayState {
  DisplayConfig config;
  PixelFormat format = PixelFormat::kX8R8G8B8;  // the display format
  Surface* primary = nullptr;                   // the live primary surface, not owned
};

class Surface final : public IDirectDrawSurface7 {
 public:
  Surface(std::shared_ptr<DisplayState> display, PixelFormat format, int width, int height,
          DWORD caps, DWORD caps2);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE event) override;
  HRESULT Unlock(LPRECT rect) override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT Blt(LPRECT dest_rect, LPDIRECTDRAWSURFACE7 source, LPRECT source_rect, DWORD flags,
              LPDDBLTFX fx) override;
  HRESULT BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE7 source, LPRECT source_rect,
                  DWORD flags) override;
  HRESULT SetColorKey(DWORD flags, LPDDCOLORKEY key) override;
  HRESULT GetColorKey(DWORD flags, LPDDCOLORKEY key) override;
  HRESULT GetSurfaceDesc(LPDDSURFACEDESC2 desc) override;
  HRESULT GetPixelFormat(LPDDPIXELFORMAT format) override;
  HRESULT IsLost() override;
  HRESULT Restore() override;

  // Drawing on the surface now is refused: lost, locked or with a DC out.
  HRESULT Busy() const;
  // Lost: every drawing call fails until Restore, which zeroes the pixels.
  void MarkLost();
  // Before the pixels are read or written outside the device: the hook of surface_access.h.
  void BeforeAccess();
  bool lost() const { return lost_; }

  PixelBuffer pixels;
  // The size a D3DX texture was asked for before it was rounded up to powers of two (clamped to
  // the largest texture); 0 x 0 for every other surface.
  int asked_width = 0, asked_height = 0;
  const DWORD caps;
  const DWORD caps2;
  const std::shared_ptr<DisplayState> display;

 private:
  ~Surface();
  void Describe(DDSURFACEDESC2* desc) const;
  HRESULT CopyFrom(const RECT& dest_rect, IDirectDrawSurface7* source, LPRECT source_rect,
                   bool keyed);

  std::atomic<ULONG> refs_{1};
  bool lost_ = false;
  bool locked_ = false;
  HDC dc_ = nullptr;
  bool has_key_ = false;
  DDCOLORKEY key_{};
  // The registry's links (surface.cpp), under its lock.
  Surface* registry_previous_ = nullptr;
  Surface* registry_next_ = nullptr;
  friend void ForEachSurfaceImpl(void (*f)(Surface*, void*), void* context);
};

// Calls f on every live surface (under the registry's lock; f must not make or free surfaces).
template <typename F>
void ForEachSurface(F f);
void ForEachSurfaceImpl(void (*f)(Surface*, void*), void* context);
template <typename F>
void ForEachSurface(F f) {
  ForEachSurfaceImpl([](Surface* s, void* c) { (*static_cast<F*>(c))(s); }, &f);
}

// True (with *result set) when a test armed a failure of the named call.
inline bool Injected(const char* name, HRESULT* result) {
  int64_t r = 0;
  if (!HostShouldFail(name, &r)) return false;
  *result = static_cast<HRESULT>(r);
  return true;
}

// A rectangle (null: the whole surface) checked to lie wholly inside width x height and not be
// empty.
bool ResolveRect(const RECT* rect, int width, int height, RECT* out);
