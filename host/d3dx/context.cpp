// The D3DX context: the display's DirectDraw object, its primary surface and back buffer, a
// depth surface, the software device and its IDirect3D7, a clear colour and the present.
#include <host/d3dx.h>

#include <atomic>

#include "core/faults.h"
#include "d3d/device.h"
#include "d3d/direct3d.h"
#include "d3d/offer.h"
#include "d3d/trace.h"
#include "d3dx/library.h"
#include "ddraw/surface_access.h"

namespace {

// Holds one reference to each object it was built with and releases them all when its own count
// reaches zero.
class Context final : public ID3DXContext {
 public:
  Context(IDirectDraw7* dd, IDirectDrawSurface7* primary, IDirectDrawSurface7* back,
          IDirectDrawSurface7* depth, IDirect3D7* d3d, IDirect3DDevice7* device)
      : dd_(dd), primary_(primary), back_(back), depth_(depth), d3d_(d3d), device_(device) {}

  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Each getter adds a reference that the caller must release, and returns null when the member is
  // null.
  LPDIRECTDRAWSURFACE7 GetPrimary() override { return Ref(primary_); }
  LPDIRECTDRAWSURFACE7 GetZBuffer() override { return Ref(depth_); }
  // There is only one back buffer, so any index other than 0 gives null.
  LPDIRECTDRAWSURFACE7 GetBackBuffer(DWORD which) override {
    return which == 0 ? Ref(back_) : nullptr;
  }
  LPDIRECT3D7 GetD3D() override { return Ref(d3d_); }
  LPDIRECT3DDEVICE7 GetD3DDevice() override { return Ref(device_); }
  LPDIRECTDRAW7 GetDD() override { return Ref(dd_); }

  HRESULT UpdateFrame(DWORD) override {
    D3dTrace("UpdateFrame");
    // Presents the back buffer through the DirectDraw object.
    return PresentDisplay(dd_, back_);
  }
  HRESULT SetClearColor(D3DCOLOR color) override {
    clear_color_ = color;
    return S_OK;
  }
  HRESULT Clear(DWORD flags) override {
    // Without a depth surface the depth flag is dropped, so the device never clears depth that
    // does not exist. Depth is cleared to 1.0.
    if (!depth_) flags &= ~D3DCLEAR_ZBUFFER;
    return ClearSoftwareDevice(device_, flags, clear_color_, 1.0f);
  }

 private:
  // Releases in the reverse order of creation, with the device first. Only the depth surface may
  // be null.
  ~Context() {
    device_->Release();
    d3d_->Release();
    if (depth_) depth_->Release();
    back_->Release();
    primary_->Release();
    dd_->Release();
  }

  template <typename T>
  static T* Ref(T* p) {
    // The same reference is returned after AddRef, so the caller owns the new one.
    if (p) p->AddRef();
    return p;
  }

  std::atomic<ULONG> refs_{1};
  IDirectDraw7* dd_;
  IDirectDrawSurface7* primary_;
  IDirectDrawSurface7* back_;
  IDirectDrawSurface7* depth_;
  IDirect3D7* d3d_;
  IDirect3DDevice7* device_;
  D3DCOLOR clear_color_ = 0;
};

// The depth format for a request of bits (D3DX_DEFAULT: 16), or false when none fits.
bool DepthFormatFor(DWORD bits, bool* none, PixelFormat* format) {
  // Bits of 0 mean no depth surface, which is a success. A value of 24 or 32 can still be refused
  // by the offer.
  const D3dOffer& offer = GetD3dOffer();
  *none = false;
  switch (bits) {
    case 0: *none = true; return true;
    case D3DX_DEFAULT:
    case 16: *format = PixelFormat::kD16; return true;
    case 24: *format = PixelFormat::kD24X8; return !offer.refuse_depth24;
    case 32: *format = PixelFormat::kD32; return !offer.refuse_depth32;
    default: return false;
  }
}

template <typename T>
void ReleaseIf(T* p) {
  // Skips null, so the failure path can release whatever part of the chain was made.
  if (p) p->Release();
}

}  // namespace

HRESULT WINAPI D3DXCreateContextEx(DWORD device, DWORD flags, HWND window, HWND,
                                   DWORD color_bits, DWORD alpha_bits, DWORD depth_bits,
                                   DWORD stencil_bits, DWORD back_buffers, DWORD width,
                                   DWORD height, DWORD, LPD3DXCONTEXT* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!D3dxStarted()) return DDERR_NOTINITIALIZED;
  if (!window) return DDERR_INVALIDPARAMS;
  // D3DX_DEFAULT or an index below the number of offered devices is accepted.
  if (device != D3DX_DEFAULT && device >= static_cast<DWORD>(OfferedDeviceCount()))
    return DDERR_INVALIDPARAMS;
  const bool fullscreen = flags & D3DX_CONTEXT_FULLSCREEN;
  // Fullscreen is refused outright when the offer disallows it, before any other check.
  if (fullscreen && GetD3dOffer().refuse_fullscreen) return DDERR_UNSUPPORTED;
  // The back buffer is in the display format, which has no alpha; there is no stencil.
  if (alpha_bits != D3DX_DEFAULT && alpha_bits != 0) return DDERR_INVALIDPARAMS;
  // Only D3DX_DEFAULT or 0 stencil bits are accepted, and at most one back buffer.
  if (stencil_bits != D3DX_DEFAULT && stencil_bits != 0) return DDERR_INVALIDPARAMS;
  if (back_buffers != D3DX_DEFAULT && back_buffers > 1) return DDERR_INVALIDPARAMS;
  bool no_depth;
  PixelFormat depth_format = PixelFormat::kD16;
  // A bit count that fits no format, for example 8, is refused as a bad parameter.
  if (!DepthFormatFor(depth_bits, &no_depth, &depth_format)) return DDERR_INVALIDPARAMS;

  DisplayConfig config;
  config.window = window;
  config.fullscreen = fullscreen;
  // A windowed context takes the size it is given whatever the window's size (the window may
  // still be 0 x 0 when the context is made).
  config.width = width == D3DX_DEFAULT ? 640 : static_cast<int>(width);
  // The default size is 640 x 480, and either side must lie in 1..4096.
  config.height = height == D3DX_DEFAULT ? 480 : static_cast<int>(height);
  if (config.width <= 0 || config.height <= 0 || config.width > 4096 || config.height > 4096)
    return DDERR_INVALIDPARAMS;
  if (fullscreen) {
    // Fullscreen defaults to 32 bits and needs a display mode that matches width, height and bits
    // exactly. For example, 800 x 600 x 16 fails unless that exact mode is listed.
    config.bits = color_bits == D3DX_DEFAULT ? 32 : static_cast<int>(color_bits);
    bool found = false;
    for (const DisplayMode& m : DisplayModes())
      found |= m.width == config.width && m.height == config.height && m.bits == config.bits;
    if (!found) return DDERR_INVALIDPARAMS;
  }

  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7 *primary = nullptr, *back = nullptr, *depth = nullptr;
  IDirect3D7* d3d = nullptr;
  IDirect3DDevice7* dev = nullptr;
  HRESULT hr = CreateDisplay(config, &dd, &primary, &back);
  // The depth surface is made only when one was asked for, and its format is turned back into a
  // bit count of 16, 24 or 32.
  if (SUCCEEDED(hr) && !no_depth)
    hr = CreateDepthSurface(dd,
                            depth_format == PixelFormat::kD16     ? 16
                            : depth_format == PixelFormat::kD24X8 ? 24
                                                                  : 32,
                            config.width, config.height, &depth);
  // Each step runs only if every step before it succeeded, so the first failure's code is the one
  // returned.
  if (SUCCEEDED(hr)) hr = CreateDirect3D(dd, &d3d);
  if (SUCCEEDED(hr)) hr = CreateSoftwareDevice(dd, back, depth, &dev);
  // Objects that were never made are still null here and are skipped.
  if (FAILED(hr)) {
    ReleaseIf(dev), ReleaseIf(d3d), ReleaseIf(depth), ReleaseIf(back), ReleaseIf(primary);
    ReleaseIf(dd);
    return hr;
  }
  *out = new Context(dd, primary, back, depth, d3d, dev);
  return S_OK;
}

HRESULT WINAPI D3DXCreateContext(DWORD device, DWORD flags, HWND window, DWORD width,
                                 DWORD height, LPD3DXCONTEXT* out) {
  // The short form leaves everything else at its default: 32-bit colour for fullscreen, 16-bit
  // depth, no alpha or stencil, and one back buffer.
  return D3DXCreateContextEx(device, flags, window, window, D3DX_DEFAULT, D3DX_DEFAULT,
                             D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, width, height,
                             D3DX_DEFAULT, out);
}
