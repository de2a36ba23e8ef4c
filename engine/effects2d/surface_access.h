// What the effect kernels share to reach surface memory: a surface's size and pitch, the locks of
// one or two surfaces that give up cleanly, the area clipped to both, and row and pixel access
// at 2, 3 or 4 bytes a pixel. Window thread only, like the effects.
#pragma once

#include <host/ddraw.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/platform/copy_clip.h"

// fn(std::integral_constant<int, bytes a pixel>) for a depth of 16, 24 or 32 bits; fallback for
// any other. Picks a kernel template's instance by the display's depth.
template <typename R, typename Fn>
inline R ForDepth(int bits_per_pixel, R fallback, Fn fn) {
  switch (bits_per_pixel) {
    case 16:
      return fn(std::integral_constant<int, 2>{});
    case 24:
      return fn(std::integral_constant<int, 3>{});
    case 32:
      return fn(std::integral_constant<int, 4>{});
  }
  return fallback;
}

// A locked surface's memory, or before the lock its size and pitch.
struct SurfaceMemory {
  uint8_t* bits = nullptr;
  LONG pitch = 0;  // bytes from one row to the next
  DWORD width = 0;
  DWORD height = 0;
  DWORD bitsPerPixel = 0;
};

// Reads the size, pitch and depth of a surface (GetSurfaceDesc).
SurfaceMemory DescribeSurface(IDirectDrawSurface7* surface);
// The low value of the surface's source colour key (GetSurfaceColorKey).
DWORD SourceColorKey(IDirectDrawSurface7* surface);

// The order of a kernel's locks, and whether a surface given as both sides is locked once.
struct LockRule {
  bool sourceFirst;     // lock (and unlock) the source before the destination
  bool oneLockForSame;  // one surface as both sides shares one lock; otherwise it is locked twice
                        // and the second lock fails
  bool reverseUnlock;   // unlock in the opposite order of the locks
};

// Two surfaces as a kernel holds them. destination.bits and source.bits are set while locked.
struct LockedPair {
  IDirectDrawSurface7* destination = nullptr;
  IDirectDrawSurface7* source = nullptr;
  SurfaceMemory destinationMemory;
  SurfaceMemory sourceMemory;
  LockRule rule = {};
  bool shared = false;  // one surface, one lock
};

// Describes both surfaces (so that the area can be clipped before anything is locked).
LockedPair DescribePair(IDirectDrawSurface7* destination, IDirectDrawSurface7* source,
                        LockRule rule);
// Locks by the pair's rule. DDERR_GENERIC, with whatever it locked unlocked again, when a lock
// never succeeds (a lost surface, or one surface locked twice).
HRESULT LockPair(LockedPair* pair);
// Unlocks by the rule and gives the result of the last Unlock.
HRESULT UnlockPair(const LockedPair& pair);

// The area of a pair's copy clipped to both surfaces.
inline CopyArea ClipToPair(const LockedPair& pair, int x, int y, int sx, int sy, int64_t width,
                           int64_t height) {
  return ClipCopyArea(sx, sy, x, y, width, height, pair.sourceMemory.width,
                      pair.sourceMemory.height, pair.destinationMemory.width,
                      pair.destinationMemory.height);
}

inline uint8_t* PixelAddress(const SurfaceMemory& m, int x, int y, int bytes) {
  return m.bits + static_cast<ptrdiff_t>(y) * m.pitch + static_cast<ptrdiff_t>(x) * bytes;
}

// A pixel of kBytes bytes as a value, and back: exactly kBytes bytes are written, so the byte
// after a 24-bit pixel keeps its value.
template <int kBytes>
inline uint32_t LoadPixelBytes(const uint8_t* p) {
  if constexpr (kBytes == 3) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  } else {
    uint32_t v = 0;
    std::memcpy(&v, p, kBytes);
    return v;
  }
}
template <int kBytes>
inline void StorePixelBytes(uint8_t* p, uint32_t v) {
  if constexpr (kBytes == 3) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  } else {
    std::memcpy(p, &v, kBytes);
  }
}

// The bits of a pixel that its colour-key comparison looks at, by bytes a pixel: 16 or 24
// bits, or at 32 bits the whole pixel (whole) or its low 24 bits.
constexpr uint32_t KeyBits(int bytes, bool whole) {
  return bytes == 2 ? 0xFFFFu : bytes == 3 || !whole ? 0xFFFFFFu : 0xFFFFFFFFu;
}

// What a kernel does with the start of a row before its plain loop: a vector form takes the
// pixels its whole vectors hold and gives their count. The default takes none.
struct NoVectorRow {
  int operator()(uint8_t*, const uint8_t*, int, bool, uint32_t) const { return 0; }
  int operator()(uint8_t*, int) const { return 0; }
};

// The rows of a clipped two-surface area, pixel by pixel from the left: each destination pixel
// becomes op(source pixel, destination pixel); row(d, s, n, keyed, key) may do the first ones.
// Only the first `columns` pixels of a row are visited. Source and destination may be one
// surface: each source pixel is read just before its destination pixel is written.
template <int kBytes, typename Op, typename Row = NoVectorRow>
inline void ForEachPixelPair(const LockedPair& pair, const CopyArea& a, int columns, Op op,
                             Row row = {}, bool keyed = false, uint32_t key = 0) {
  for (int r = 0; r < a.height; ++r) {
    const uint8_t* s = PixelAddress(pair.sourceMemory, a.sx, a.sy + r, kBytes);
    uint8_t* d = PixelAddress(pair.destinationMemory, a.dx, a.dy + r, kBytes);
    const int done = row(d, s, columns, keyed, key);
    if constexpr (kBytes == 3) {
      s += 3 * done;
      d += 3 * done;
      for (int i = done; i < columns; ++i, s += 3, d += 3)
        StorePixelBytes<3>(d, op(LoadPixelBytes<3>(s), LoadPixelBytes<3>(d)));
    } else {
      using Pixel = std::conditional_t<kBytes == 2, uint16_t, uint32_t>;
      const Pixel* sp = reinterpret_cast<const Pixel*>(s);
      Pixel* dp = reinterpret_cast<Pixel*>(d);
      for (int i = done; i < columns; ++i) dp[i] = static_cast<Pixel>(op(sp[i], dp[i]));
    }
  }
}

// The same over one surface's rectangle: each pixel becomes op(pixel); row(p, n) may do the
// first ones.
template <int kBytes, typename Op, typename Row = NoVectorRow>
inline void ForEachPixel(const SurfaceMemory& m, const CopyArea& a, Op op, Row row = {}) {
  for (int r = 0; r < a.height; ++r) {
    uint8_t* d = PixelAddress(m, a.dx, a.dy + r, kBytes);
    const int done = row(d, a.width);
    if constexpr (kBytes == 3) {
      d += 3 * done;
      for (int i = done; i < a.width; ++i, d += 3) StorePixelBytes<3>(d, op(LoadPixelBytes<3>(d)));
    } else {
      using Pixel = std::conditional_t<kBytes == 2, uint16_t, uint32_t>;
      Pixel* dp = reinterpret_cast<Pixel*>(d);
      for (int i = done; i < a.width; ++i) dp[i] = static_cast<Pixel>(op(dp[i]));
    }
  }
}

// The frame of a two-surface kernel: nothing for a null surface (DDERR_INVALIDPARAMS); the
// rectangle clipped to both surfaces before anything is locked, nothing for an empty one
// (DD_OK); the locks; body(pair, area); the unlocks, giving the last Unlock's result.
template <typename Body>
inline HRESULT RunPairKernel(IDirectDrawSurface7* destination, int x, int y,
                             IDirectDrawSurface7* source, int sx, int sy, int64_t width,
                             int64_t height, LockRule rule, Body body) {
  if (!destination || !source) return DDERR_INVALIDPARAMS;
  LockedPair pair = DescribePair(destination, source, rule);
  const CopyArea area = ClipToPair(pair, x, y, sx, sy, width, height);
  if (area.width == 0) return DD_OK;
  if (HRESULT r = LockPair(&pair); FAILED(r)) return r;
  body(pair, area);
  return UnlockPair(pair);
}

// The frame of the blend kernels over RunPairKernel: each destination pixel of the clipped area
// becomes mix(source pixel, destination pixel), the first width / 8 * 8 pixels of each row when
// blocks is set. With keyed, source pixels whose key bits (KeyBits) equal the source's colour
// key leave the destination pixel as it is. row, a vector form of the same, may start each row.
template <int kBytes, typename Mix, typename Row = NoVectorRow>
inline HRESULT RunBlendKernel(IDirectDrawSurface7* destination, int x, int y,
                              IDirectDrawSurface7* source, int sx, int sy, int64_t width,
                              int64_t height, LockRule rule, bool blocks, bool keyed,
                              bool whole_key, Mix mix, Row row = {}) {
  const uint32_t key_bits = KeyBits(kBytes, whole_key);
  const uint32_t key = keyed && source ? SourceColorKey(source) & key_bits : 0;
  return RunPairKernel(
      destination, x, y, source, sx, sy, width, height, rule,
      [&](const LockedPair& pair, const CopyArea& area) {
        const int columns = blocks ? area.width / 8 * 8 : area.width;
        if (keyed) {
          ForEachPixelPair<kBytes>(
              pair, area, columns,
              [&](uint32_t s, uint32_t d) { return (s & key_bits) == key ? d : mix(s, d); }, row,
              true, key);
        } else {
          ForEachPixelPair<kBytes>(pair, area, columns, mix, row);
        }
      });
}
