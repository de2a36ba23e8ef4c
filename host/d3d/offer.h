// What the software device offers: its texture formats, depth buffers, full screen and the
// devices D3DX and EnumDevices list, with a hook for tests that narrows the offer (to exercise
// a caller's fallbacks) or adds devices.
#pragma once

#include <host/d3d.h>
#include <host/d3dx.h>

#include <string>
#include <vector>

#include "core/pixels.h"

// A device IDirect3D7::EnumDevices lists beyond the offered ones (tests of a caller's sorting).
struct ListedDevice {
  std::string description;  // code page 932
  std::string name;
  GUID guid = {};           // the caps' deviceGUID
  bool with_caps = true;    // false: listed with a null description record
};

struct D3dOffer {
  bool refuse_depth32 = false;  // no 32-bit depth buffer
  bool refuse_depth24 = false;  // no 24-bit depth buffer
  bool refuse_fullscreen = false;
  std::vector<PixelFormat> refused_formats;  // texture formats not offered
  std::string second_device;                 // non-empty: a second device with this driver text
  std::vector<ListedDevice> listed_devices;  // EnumDevices lists these after the offered ones
};

// Tests: narrows (or widens) the offer until the next call; ResetD3dOffer restores the full one.
void SetD3dOffer(const D3dOffer& offer);
void ResetD3dOffer();
const D3dOffer& GetD3dOffer();

// The texture formats offered, in the order D3DX and EnumTextureFormats list them.
std::vector<PixelFormat> OfferedTextureFormats();
bool IsTextureFormatOffered(PixelFormat format);

// The surface-format number of a pixel format and back; false for formats without one.
bool SurfaceFormatOf(PixelFormat format, D3DX_SURFACEFORMAT* out);
bool PixelFormatOfSurfaceFormat(D3DX_SURFACEFORMAT format, PixelFormat* out);

// The driver text of D3DX device i ("<driver>\ <device>"), and the device count.
int OfferedDeviceCount();
std::string DeviceDriverText(int device);

// The capabilities of the device, as GetCaps, EnumDevices and D3DXGetDeviceCaps report them.
void FillDeviceCaps(D3DDEVICEDESC7* desc);

// The device's largest texture side, and its blend stages.
constexpr int kMaxTextureSize = 2048;
