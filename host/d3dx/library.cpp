// D3DX start-up, the device and mode enumeration, capabilities and surface formats.
#include <host/d3dx.h>

#include <algorithm>
#include <cstring>

#include "core/faults.h"
#include "d3d/offer.h"
#include "d3dx/library.h"
#include "ddraw/surface_access.h"

namespace {

// Set by D3DXInitialize and cleared by D3DXUninitialize with no count, so a single uninitialize
// after two initializes still leaves it false.
bool g_started = false;

// Keeps only 16- and 32-bit display modes and gives each a refresh of 60. The list is rebuilt on
// every call, so an index from D3DXGetMaxNumVideoModes matches D3DXGetVideoMode only while
// DisplayModes stays the same. The stable sort keeps equal modes in display order.
std::vector<D3DX_VIDMODEDESC> Modes() {
  std::vector<D3DX_VIDMODEDESC> modes;
  for (const DisplayMode& m : DisplayModes())
    if (m.bits == 16 || m.bits == 32)
      modes.push_back({static_cast<DWORD>(m.width), static_cast<DWORD>(m.height),
                       static_cast<DWORD>(m.bits), 60});
  // Width, then height, then 16 before 32 bits: the order the setup dialog relies on.
  std::stable_sort(modes.begin(), modes.end(), [](const D3DX_VIDMODEDESC& a, const D3DX_VIDMODEDESC& b) {
    if (a.width != b.width) return a.width < b.width;
    if (a.height != b.height) return a.height < b.height;
    return a.bpp < b.bpp;
  });
  return modes;
}

// D3DX_DEFAULT passes and later stands for device 0. Any other value must be an index below the
// offered count.
bool ValidDevice(DWORD device) {
  return device == D3DX_DEFAULT || device < static_cast<DWORD>(OfferedDeviceCount());
}

// When both bits are set, the colour-texture bit wins over the depth bit. A depth request that
// also asks for stencil gets an empty list, and so does usage with neither bit. Z32 comes before
// Z16 unless the offer refuses it.
std::vector<D3DX_SURFACEFORMAT> Formats(DWORD usage) {
  std::vector<D3DX_SURFACEFORMAT> out;
  if (usage & D3DX_SC_COLORTEXTURE) {
    for (PixelFormat f : OfferedTextureFormats()) {
      D3DX_SURFACEFORMAT n;
      if (SurfaceFormatOf(f, &n)) out.push_back(n);
    }
  } else if (usage & D3DX_SC_DEPTHBUFFER) {
    if (!(usage & D3DX_SC_STENCILBUFFER)) {
      if (!GetD3dOffer().refuse_depth32) out.push_back(D3DX_SF_Z32S0);
      out.push_back(D3DX_SF_Z16S0);
    }
  }
  return out;
}

}  // namespace

bool D3dxStarted() { return g_started; }

HRESULT WINAPI D3DXInitialize() {
  int64_t result;
  // An injected failure returns before g_started changes, so the earlier state remains.
  if (HostShouldFail("D3DXInitialize", &result)) return static_cast<HRESULT>(result);
  g_started = true;
  return S_OK;
}

HRESULT WINAPI D3DXUninitialize() {
  g_started = false;
  return S_OK;
}

DWORD WINAPI D3DXGetDeviceCount() { return static_cast<DWORD>(OfferedDeviceCount()); }

HRESULT WINAPI D3DXGetDeviceDescription(DWORD device, D3DX_DEVICEDESC* desc) {
  if (!desc || !ValidDevice(device)) return DDERR_INVALIDPARAMS;
  int index = device == D3DX_DEFAULT ? 0 : static_cast<int>(device);
  std::memset(desc, 0, sizeof(*desc));
  desc->deviceIndex = static_cast<DWORD>(index);
  desc->d3dDeviceGuid = IID_IDirect3DRGBDevice;
  std::string text = DeviceDriverText(index);
  // The description was zeroed and at most size - 1 bytes are copied, so longer driver text is cut
  // short and the string still ends in a zero.
  std::memcpy(desc->driverDesc, text.data(), std::min(text.size(), sizeof(desc->driverDesc) - 1));
  desc->onPrimary = 1;
  return S_OK;
}

// An invalid device yields 0 modes rather than an error.
DWORD WINAPI D3DXGetMaxNumVideoModes(DWORD device, DWORD) {
  return ValidDevice(device) ? static_cast<DWORD>(Modes().size()) : 0;
}

HRESULT WINAPI D3DXGetVideoMode(DWORD device, DWORD, DWORD index, D3DX_VIDMODEDESC* mode) {
  std::vector<D3DX_VIDMODEDESC> modes = Modes();
  if (!mode || !ValidDevice(device) || index >= modes.size()) return DDERR_INVALIDPARAMS;
  *mode = modes[index];
  return S_OK;
}

HRESULT WINAPI D3DXGetDeviceCaps(DWORD device, D3DX_VIDMODEDESC*, LPD3DDEVICEDESC7 d3d_caps,
                                 LPDDCAPS hal_caps, LPDDCAPS hel_caps) {
  if (!ValidDevice(device)) return DDERR_INVALIDPARAMS;
  if (d3d_caps) FillDeviceCaps(d3d_caps);
  // A DirectDraw object is made only to read these caps and is released at once. If creating it
  // fails, that result is returned even though d3d_caps was already filled.
  if (hal_caps || hel_caps) {
    IDirectDraw7* dd = nullptr;
    HRESULT hr = DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&dd), IID_IDirectDraw7,
                                    nullptr);
    if (FAILED(hr)) return hr;
    hr = dd->GetCaps(hal_caps, hel_caps);
    dd->Release();
    return hr;
  }
  return S_OK;
}

DWORD WINAPI D3DXGetMaxSurfaceFormats(DWORD device, D3DX_VIDMODEDESC*, DWORD usage) {
  return ValidDevice(device) ? static_cast<DWORD>(Formats(usage).size()) : 0;
}

HRESULT WINAPI D3DXGetSurfaceFormat(DWORD device, D3DX_VIDMODEDESC*, DWORD usage, DWORD index,
                                    D3DX_SURFACEFORMAT* format) {
  std::vector<D3DX_SURFACEFORMAT> formats = Formats(usage);
  // The index must be below D3DXGetMaxSurfaceFormats for the same usage.
  if (!format || !ValidDevice(device) || index >= formats.size()) return DDERR_INVALIDPARAMS;
  *format = formats[index];
  return S_OK;
}
