// A display for the 2D layer's tests and benchmarks: the host's DirectDraw object and primary
// surface in a chosen desktop format, published as the device start-up publishes them, and the
// layer started over it.
#pragma once

#include <host/ddraw.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/pixels.h"
#include "core/settings.h"
#include "ddraw/surface_access.h"
#include "engine/platform/surface2d.h"

struct DisplayDepth {
  const char* setting;  // KOVA_DISPLAY_FORMAT
  int bits;
};

inline const DisplayDepth kDisplayDepths[] = {{"r5g6b5", 16}, {"r8g8b8", 24}, {"x8r8g8b8", 32}};

// Starts the layer over a new windowed display of the format and size; false when the host
// refuses it.
inline bool StartDisplay2D(const char* setting, IDirectDrawSurface7** back = nullptr,
                           int width = 64, int height = 48) {
  setenv("KOVA_DISPLAY_FORMAT", setting, 1);
  ReloadHostSettings();
  DisplayConfig config;
  config.width = width;
  config.height = height;
  IDirectDrawSurface7* back_buffer = nullptr;
  if (CreateDisplay(config, &DirectDrawObject, &PrimarySurface, &back_buffer) != DD_OK)
    return false;
  if (back) *back = back_buffer;
  else back_buffer->Release();
  InitSurface2D();
  return true;
}

inline void StopDisplay2D() {
  Shutdown2D();
  if (PrimarySurface) PrimarySurface->Release();
  if (DirectDrawObject) DirectDrawObject->Release();
  PrimarySurface = nullptr;
  DirectDrawObject = nullptr;
  unsetenv("KOVA_DISPLAY_FORMAT");
  ReloadHostSettings();
}

// Pixel values of a surface read through a lock, row by row.
inline std::vector<uint32_t> SurfaceValues(IDirectDrawSurface7* surface) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  std::vector<uint32_t> out;
  if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return out;
  int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
  const uint8_t* base = static_cast<const uint8_t*>(desc.lpSurface);
  for (DWORD y = 0; y < desc.dwHeight; ++y)
    for (DWORD x = 0; x < desc.dwWidth; ++x)
      out.push_back(LoadPixel(base + y * desc.lPitch + x * bytes, bytes));
  surface->Unlock(nullptr);
  return out;
}

inline void StoreValue(IDirectDrawSurface7* surface, int x, int y, uint32_t value) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return;
  int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
  StorePixel(static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch + x * bytes, bytes, value);
  surface->Unlock(nullptr);
}

// The raw bytes of a surface, height rows of its pitch, padding and all; and back.
inline std::vector<uint8_t> SurfaceBytes(IDirectDrawSurface7* surface) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  std::vector<uint8_t> out;
  if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return out;
  const uint8_t* base = static_cast<const uint8_t*>(desc.lpSurface);
  out.assign(base, base + size_t{desc.dwHeight} * desc.lPitch);
  surface->Unlock(nullptr);
  return out;
}

inline void SetSurfaceBytes(IDirectDrawSurface7* surface, const std::vector<uint8_t>& bytes) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return;
  std::memcpy(desc.lpSurface, bytes.data(),
              std::min(bytes.size(), size_t{desc.dwHeight} * desc.lPitch));
  surface->Unlock(nullptr);
}

// The pitch of a surface in bytes.
inline LONG SurfacePitch(IDirectDrawSurface7* surface) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  surface->GetSurfaceDesc(&desc);
  return desc.lPitch;
}
