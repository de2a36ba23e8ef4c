/*
 * Keeps one process-wide offer, replaced whole by SetD3dOffer and ResetD3dOffer, and derives from
 * it every answer the device gives about formats, devices and capabilities. Each query reads the
 * current offer when it is called, so a change shows in the next call of any of them. A fixed
 * table pairs each pixel format with its surface-format number. Its order is the listing order of
 * offered formats, and refused formats are only filtered out of it.
 */
#include "d3d/offer.h"

#include <algorithm>
#include <cstring>

#include "raster/raster.h"

namespace {

// Default-constructed: nothing refused and no extra devices, which is the full offer.
D3dOffer g_offer;

struct FormatRow {
  PixelFormat pixel;
  D3DX_SURFACEFORMAT number;
};
// Listing order: alpha formats first at 32 bits, then the 16-bit ones, then 24-bit.
constexpr FormatRow kFormats[] = {
    {PixelFormat::kA8R8G8B8, D3DX_SF_A8R8G8B8}, {PixelFormat::kX8R8G8B8, D3DX_SF_X8R8G8B8},
    {PixelFormat::kR5G6B5, D3DX_SF_R5G6B5},     {PixelFormat::kX1R5G5B5, D3DX_SF_R5G5B5},
    {PixelFormat::kA1R5G5B5, D3DX_SF_A1R5G5B5}, {PixelFormat::kA4R4G4B4, D3DX_SF_A4R4G4B4},
    {PixelFormat::kR8G8B8, D3DX_SF_R8G8B8},
};

// Driver and device parts are split by a backslash and a space; EnumDevices reports only the
// device part.
const char kDriverText[] = "kova-mini display\\ kova-mini software rasteriser";

}  // namespace

void SetD3dOffer(const D3dOffer& offer) { g_offer = offer; }
void ResetD3dOffer() { g_offer = D3dOffer(); }
const D3dOffer& GetD3dOffer() { return g_offer; }

// Walks the table in order and skips each refused format, so refusing kR5G6B5 leaves A8R8G8B8 and
// X8R8G8B8 first, then X1R5G5B5.
std::vector<PixelFormat> OfferedTextureFormats() {
  std::vector<PixelFormat> out;
  for (const FormatRow& row : kFormats)
    if (std::find(g_offer.refused_formats.begin(), g_offer.refused_formats.end(), row.pixel) ==
        g_offer.refused_formats.end())
      out.push_back(row.pixel);
  return out;
}

// Builds the whole list on each call; a format absent from the table is never offered.
bool IsTextureFormatOffered(PixelFormat format) {
  std::vector<PixelFormat> offered = OfferedTextureFormats();
  return std::find(offered.begin(), offered.end(), format) != offered.end();
}

// *out is written only when a row matches; on false it is left as it was, and the reverse lookup
// below behaves the same way.
bool SurfaceFormatOf(PixelFormat format, D3DX_SURFACEFORMAT* out) {
  for (const FormatRow& row : kFormats)
    if (row.pixel == format) return *out = row.number, true;
  return false;
}

bool PixelFormatOfSurfaceFormat(D3DX_SURFACEFORMAT format, PixelFormat* out) {
  for (const FormatRow& row : kFormats)
    if (row.number == format) return *out = row.pixel, true;
  return false;
}

int OfferedDeviceCount() { return g_offer.second_device.empty() ? 1 : 2; }

std::string DeviceDriverText(int device) {
  // Index 1 names the second device only when one is set; every other index, out-of-range ones
  // included, gets the built-in text.
  if (device == 1 && !g_offer.second_device.empty()) return g_offer.second_device;
  return kDriverText;
}

void FillDeviceCaps(D3DDEVICEDESC7* d) {
  // Every field not set below stays zero, which covers the stencil, clip-plane and the other caps
  // not reported.
  std::memset(d, 0, sizeof(*d));
  d->dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_EXECUTESYSTEMMEMORY |
                 D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY |
                 D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                 D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX;
  D3DPRIMCAPS tri{};
  tri.dwSize = sizeof(D3DPRIMCAPS);
  tri.dwMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                   D3DPMISCCAPS_CULLCCW;
  tri.dwRasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SUBPIXEL | D3DPRASTERCAPS_FOGVERTEX |
                     D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG |
                     D3DPRASTERCAPS_ZBIAS;
  tri.dwZCmpCaps = 0xFF;  // all eight comparisons
  tri.dwAlphaCmpCaps = 0xFF;
  tri.dwSrcBlendCaps = tri.dwDestBlendCaps = 0x1FFF;  // all thirteen factors
  tri.dwShadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB |
                    D3DPSHADECAPS_SPECULARFLATRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                    D3DPSHADECAPS_ALPHAFLATBLEND | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                    D3DPSHADECAPS_FOGFLAT | D3DPSHADECAPS_FOGGOURAUD;
  tri.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA;
  tri.dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR |
                            D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                            D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  tri.dwTextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR |
                             D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_INDEPENDENTUV;
  d->dpcTriCaps = tri;
  // Lines report the same capabilities as triangles.
  d->dpcLineCaps = tri;
  d->dwDeviceRenderBitDepth = 0x400 | 0x100;  // DDBD_16 | DDBD_32
  // 16-bit depth is always listed; 24-bit (0x200) and 32-bit (0x100) are listed only while the
  // offer does not refuse them, so refusing both leaves 0x400.
  d->dwDeviceZBufferBitDepth = 0x400 | (g_offer.refuse_depth24 ? 0 : 0x200) |
                               (g_offer.refuse_depth32 ? 0 : 0x100);
  d->dwMinTextureWidth = d->dwMinTextureHeight = 1;
  d->dwMaxTextureWidth = d->dwMaxTextureHeight = kMaxTextureSize;
  d->dwMaxTextureRepeat = 32768;
  // Equal to the largest side, so any width and height up to that size may be paired.
  d->dwMaxTextureAspectRatio = kMaxTextureSize;
  d->dwMaxAnisotropy = 1;
  d->dvGuardBandLeft = d->dvGuardBandTop = -kRasterGuardBand;
  d->dvGuardBandRight = d->dvGuardBandBottom = kRasterGuardBand;
  d->dwStencilCaps = 0;  // no stencil buffer
  // The low bits hold the number of texture coordinate sets a vertex may carry.
  d->dwFVFCaps = kRasterTexSets;
  d->dwTextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                       D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X |
                       D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED |
                       D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_BLENDDIFFUSEALPHA |
                       D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA |
                       D3DTEXOPCAPS_BLENDCURRENTALPHA;
  d->wMaxTextureBlendStages = kRasterStages;
  d->wMaxSimultaneousTextures = kRasterStages;
  d->dwMaxActiveLights = 0xFFFFFFFFu;  // any number
  d->dvMaxVertexW = 1e10f;
  // EnumDevices overwrites this GUID for the devices listed from the offer.
  d->deviceGUID = IID_IDirect3DRGBDevice;
  d->wMaxUserClipPlanes = 0;
  d->wMaxVertexBlendMatrices = 2;
  d->dwVertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 |
                              D3DVTXPCAPS_VERTEXFOG | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                              D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
}
