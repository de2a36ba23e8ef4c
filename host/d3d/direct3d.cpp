/*
 * Wraps a DirectDraw object as an atomically reference-counted IDirect3D7 that creates vertex
 * buffers and lists devices to a callback. The object starts with one reference and holds one on
 * dd for its whole life. It gives that reference up when its own count falls to zero.
 */
#include "d3d/direct3d.h"

#include <atomic>
#include <string>

#include "d3d/offer.h"
#include "d3d/trace.h"
#include "d3d/vertex_buffer.h"
#include "ddraw/surface_access.h"

namespace {

class Direct3D final : public IDirect3D7 {
 public:
  explicit Direct3D(IDirectDraw7* dd) : dd_(dd) { dd_->AddRef(); }

  // Answers only IID_IDirect3D7; for any other iid *out is cleared and E_NOINTERFACE returned.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IDirect3D7) {
      AddRef();
      *out = static_cast<IDirect3D7*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateVertexBuffer(LPD3DVERTEXBUFFERDESC desc, LPDIRECT3DVERTEXBUFFER7* out,
                             DWORD flags) override {
    D3dTrace("CreateVertexBuffer %u %u", desc ? desc->dwFVF : 0, desc ? desc->dwNumVertices : 0);
    if (flags != 0) return DDERR_INVALIDPARAMS;
    return CreateVertexBufferObject(desc, out);
  }

  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, LPVOID context) override {
    if (!callback) return DDERR_INVALIDPARAMS;
    for (int i = 0; i < OfferedDeviceCount(); ++i) {
      D3DDEVICEDESC7 caps;
      FillDeviceCaps(&caps);
      std::string text = DeviceDriverText(i);
      std::string name = text.substr(text.find('\\') == std::string::npos ? 0 : text.find('\\') + 2);
      // A cancel here ends the enumeration before any listed device is reached, while a cancel in
      // the second loop only stops that loop.
      if (callback(name.data(), name.data(), &caps, context) == D3DENUMRET_CANCEL)
        return D3D_OK;
    }
    for (const ListedDevice& device : GetD3dOffer().listed_devices) {
      D3DDEVICEDESC7 caps;
      FillDeviceCaps(&caps);
      caps.deviceGUID = device.guid;
      std::string description = device.description, name = device.name;
      if (callback(description.data(), name.data(), device.with_caps ? &caps : nullptr,
                   context) == D3DENUMRET_CANCEL)
        break;
    }
    return D3D_OK;
  }

 private:
  ~Direct3D() { dd_->Release(); }

  std::atomic<ULONG> refs_{1};
  IDirectDraw7* dd_;
};

}  // namespace

HRESULT CreateDirect3D(IDirectDraw7* dd, IDirect3D7** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!dd) return DDERR_INVALIDPARAMS;
  *out = new Direct3D(dd);
  return D3D_OK;
}
