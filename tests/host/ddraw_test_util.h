// Small helpers for the DirectDraw and GDI tests: objects, surfaces and pixels read and written
// through the real interface (locks), as the engine sees them.
#pragma once

#include <gtest/gtest.h>
#include <host/ddraw.h>

#include <cstring>
#include <vector>

#include "core/pixels.h"
#include "ddraw/surface_access.h"

// Creates the object through DirectDrawCreateEx with a null GUID. A failure is recorded without
// stopping the test, and whatever pointer came back is still returned, so it may be null; the
// caller releases it.
inline IDirectDraw7* MakeDirectDraw() {
  void* out = nullptr;
  EXPECT_EQ(DirectDrawCreateEx(nullptr, &out, IID_IDirectDraw7, nullptr), DD_OK);
  return static_cast<IDirectDraw7*>(out);
}

// A zeroed description with only dwSize set, since DirectDraw reads dwSize to know the structure's
// size before Lock or GetSurfaceDesc fill it.
inline DDSURFACEDESC2 EmptyDesc() {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  return desc;
}

// An off-screen surface in system memory of the given format; on failure the expectation is
// recorded and the returned pointer may be null.
inline IDirectDrawSurface7* MakeSurface(IDirectDraw7* dd, PixelFormat format, int width,
                                        int height) {
  IDirectDrawSurface7* surface = nullptr;
  EXPECT_EQ(CreateSurfaceOfFormat(dd, format, width, height,
                                  DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, &surface),
            DD_OK);
  return surface;
}

// Every pixel value of the surface, row by row, read through a lock.
inline std::vector<uint32_t> ReadAll(IDirectDrawSurface7* surface) {
  DDSURFACEDESC2 desc = EmptyDesc();
  std::vector<uint32_t> out;
  // A failed lock gives an empty vector rather than stopping the test.
  if (surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_NOSYSLOCK, nullptr) != DD_OK) return out;
  // Bytes per pixel from the bit count: 16 gives 2, 24 gives 3, 32 gives 4.
  int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
  const uint8_t* base = static_cast<const uint8_t*>(desc.lpSurface);
  for (DWORD y = 0; y < desc.dwHeight; ++y)
    for (DWORD x = 0; x < desc.dwWidth; ++x)
      out.push_back(LoadPixel(base + y * desc.lPitch + x * bytes, bytes));
  surface->Unlock(nullptr);
  return out;
}

// Reads the whole surface and picks the row-major index y * width + x, so with width 40, (3, 2) is
// element 83; each call locks the surface once.
inline uint32_t ReadAt(IDirectDrawSurface7* surface, int x, int y) {
  DDSURFACEDESC2 desc = EmptyDesc();
  EXPECT_EQ(surface->GetSurfaceDesc(&desc), DD_OK);
  return ReadAll(surface)[static_cast<size_t>(y) * desc.dwWidth + x];
}

// ASSERT_EQ leaves the function at once if the lock fails, so nothing is written or unlocked then.
inline void WriteAt(IDirectDrawSurface7* surface, int x, int y, uint32_t value) {
  DDSURFACEDESC2 desc = EmptyDesc();
  ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
  StorePixel(static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch + x * bytes, bytes, value);
  surface->Unlock(nullptr);
}

// The five formats a display surface may take, for tests that loop over each of them.
inline const PixelFormat kDisplayFormats[] = {PixelFormat::kR5G6B5, PixelFormat::kX1R5G5B5,
                                              PixelFormat::kR8G8B8, PixelFormat::kX8R8G8B8,
                                              PixelFormat::kA8R8G8B8};
