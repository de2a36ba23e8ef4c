// What the host's other pixel modules need of DirectDraw beyond its public interface: the
// pixels behind a surface, the display a D3DX context sets up, its present, and the hooks of
// the window backends and the tests. The Direct3D device renders into these surfaces and makes
// its textures and depth buffers as DirectDraw surfaces.
#pragma once

#include <host/ddraw.h>

#include <vector>

#include "core/pixels.h"
#include "ddraw/drivers.h"

// ---- Surfaces ---------------------------------------------------------------------------------

// The pixels of a surface (null for null). They stay at the same address while the surface
// lives, whether or not it is locked or lost; the caller draws into them as a lock would.
PixelBuffer* SurfacePixels(IDirectDrawSurface7* surface);

// Called with a surface's pixels before anything outside the device reads or writes them (a
// lock, a DC, a blit from or to the surface, a present, a restore, its loss, its end, and
// SurfacePixels): a device that defers its drawing draws what it has queued for them first.
// One for the process, set by the device module; none until then.
void SetSurfacePixelsHook(void (*hook)(const PixelBuffer* pixels));
// The pixels of a surface for the device that queues drawing into or from them: the same as
// SurfacePixels without calling the hook.
PixelBuffer* SurfacePixelsForQueue(IDirectDrawSurface7* surface);

// True while the surface is lost (every drawing call on it must fail with DDERR_SURFACELOST).
bool SurfaceIsLost(IDirectDrawSurface7* surface);

// The size a D3DX texture was asked for before rounding, kept with the surface and gone with it.
// SurfaceAskedSize is false for a surface that has none (any surface not made as a D3DX
// texture). SurfacesWithAskedSize counts the live surfaces that carry one.
void SetSurfaceAskedSize(IDirectDrawSurface7* surface, int width, int height);
bool SurfaceAskedSize(IDirectDrawSurface7* surface, int* width, int* height);
int SurfacesWithAskedSize();

// The surface's DDSCAPS_* bits (DDSCAPS_TEXTURE, DDSCAPS_ZBUFFER, DDSCAPS_3DDEVICE, ...).
DWORD SurfaceCaps(IDirectDrawSurface7* surface);

// A surface of format and size made on dd, with caps (for example DDSCAPS_TEXTURE, or
// DDSCAPS_ZBUFFER for a depth format); the same as CreateSurface with that pixel format.
// Answers to HostShouldFail("CreateSurface").
HRESULT CreateSurfaceOfFormat(IDirectDraw7* dd, PixelFormat format, int width, int height,
                              DWORD caps, IDirectDrawSurface7** out);

// A depth buffer (DDSCAPS_ZBUFFER, DDPF_ZBUFFER) of 16, 24 or 32 bits: kD16, kD24X8 or kD32.
HRESULT CreateDepthSurface(IDirectDraw7* dd, int bits, int width, int height,
                           IDirectDrawSurface7** out);
// 16, 24 or 32 for a depth buffer, 0 for a colour surface.
int SurfaceDepthBits(IDirectDrawSurface7* surface);

// The pixel format of a description, or false when the host has no such format. Depth formats
// are DDPF_ZBUFFER with 16, 24 or 32 bits.
bool PixelFormatFromDesc(const DDPIXELFORMAT& desc, PixelFormat* format);
// The description DirectDraw reports for a format.
void DescFromPixelFormat(PixelFormat format, DDPIXELFORMAT* desc);

// ---- The display of a context -----------------------------------------------------------------

struct DisplayConfig {
  HWND window = nullptr;  // the window whose client area the primary surface stands for
  bool fullscreen = false;
  int width = 640;  // the mode (full screen) or the back buffer's size (windowed)
  int height = 480;
  int bits = 32;  // full screen: 16 gives R5G6B5, 32 X8R8G8B8; windowed: ignored
};

// The display format a config uses: full screen by its depth, windowed by the desktop's
// format (KOVA_DISPLAY_FORMAT, default x8r8g8b8).
PixelFormat DisplayFormatFor(const DisplayConfig& config);

// Makes the DirectDraw object of a context with its primary surface (the window's client area,
// width x height) and one back buffer (DDSCAPS_BACKBUFFER | DDSCAPS_3DDEVICE), both in the
// display format. Each out pointer holds a reference of its own. Full screen sets the emulated
// display mode (HostSetDisplayMode) until the DirectDraw object is released. Answers to
// HostShouldFail("DirectDrawCreateEx") and ("CreateSurface").
HRESULT CreateDisplay(const DisplayConfig& config, IDirectDraw7** dd, IDirectDrawSurface7** primary,
                      IDirectDrawSurface7** back_buffer);

// The display format of dd (the desktop's for an object made by DirectDrawCreateEx).
PixelFormat DisplayFormatOf(IDirectDraw7* dd);

// One frame: copies back_buffer into dd's primary surface (converted when the formats differ,
// scaled when the sizes differ) and shows the primary in the window; captures it when asked.
// DDERR_SURFACELOST while the surfaces are lost. back_buffer may be null (shows the primary).
HRESULT PresentDisplay(IDirectDraw7* dd, IDirectDrawSurface7* back_buffer);

// ---- Loss -------------------------------------------------------------------------------------

// Marks every surface of every DirectDraw object lost; TestCooperativeLevel then answers the
// results of script in order (for example three DDERR_NOEXCLUSIVEMODE, then DD_OK), then
// DD_OK once it is used up (DDERR_NOEXCLUSIVEMODE while exclusive mode is lost). Tests, and the
// window backend when the window loses full screen.
void LoseAllSurfaces(const std::vector<HRESULT>& cooperative_script);
// The window backend: the full-screen window lost (true) or regained (false) the display.
// Losing it also loses every surface.
void SetExclusiveModeLost(bool lost);
