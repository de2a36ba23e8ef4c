#include "raster/raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Pixels handled per pass over a span; the passes' scratch arrays live on the stack.
constexpr int kChunk = 128;
// Sub-pixel precision of positions: 1/16 pixel.
constexpr int kSubBits = 4;
constexpr int kSub = 1 << kSubBits;

RasterCounters g_counters;

// ---- Pixel formats ------------------------------------------------------------------------------

inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Expand4(uint32_t v) { return v * 17; }

template <PixelFormat F>
inline uint32_t ReadArgb(const uint8_t* p) {
  if constexpr (F == PixelFormat::kX8R8G8B8) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v | 0xFF000000u;
  } else if constexpr (F == PixelFormat::kA8R8G8B8) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else if constexpr (F == PixelFormat::kR8G8B8) {
    return 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  } else {
    uint16_t v;
    std::memcpy(&v, p, 2);
    if constexpr (F == PixelFormat::kR5G6B5) {
      return 0xFF000000u | (Expand5(v >> 11) << 16) | (Expand6((v >> 5) & 63) << 8) |
             Expand5(v & 31);
    } else if constexpr (F == PixelFormat::kX1R5G5B5) {
      return 0xFF000000u | (Expand5((v >> 10) & 31) << 16) | (Expand5((v >> 5) & 31) << 8) |
             Expand5(v & 31);
    } else if constexpr (F == PixelFormat::kA1R5G5B5) {
      return ((v & 0x8000) ? 0xFF000000u : 0u) | (Expand5((v >> 10) & 31) << 16) |
             (Expand5((v >> 5) & 31) << 8) | Expand5(v & 31);
    } else {  // A4R4G4B4
      return (Expand4(v >> 12) << 24) | (Expand4((v >> 8) & 15) << 16) |
             (Expand4((v >> 4) & 15) << 8) | Expand4(v & 15);
    }
  }
}

// Channels are truncated to the format's bits.
template <PixelFormat F>
inline void WriteArgb(uint32_t c, uint8_t* p) {
  if constexpr (F == PixelFormat::kX8R8G8B8 || F == PixelFormat::kA8R8G8B8) {
    std::memcpy(p, &c, 4);
  } else if constexpr (F == PixelFormat::kR8G8B8) {
    p[0] = static_cast<uint8_t>(c);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c >> 16);
  } else {
    uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    uint16_t v;
    if constexpr (F == PixelFormat::kR5G6B5) {
      v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    } else if constexpr (F == PixelFormat::kX1R5G5B5) {
      v = static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    } else if constexpr (F == PixelFormat::kA1R5G5B5) {
      v = static_cast<uint16_t>(((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    } else {
      v = static_cast<uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
    }
    std::memcpy(p, &v, 2);
  }
}

template <PixelFormat F>
constexpr int kBytes = F == PixelFormat::kR8G8B8                                    ? 3
                       : (F == PixelFormat::kX8R8G8B8 || F == PixelFormat::kA8R8G8B8) ? 4
                                                                                      : 2;

template <typename Fn>
decltype(auto) WithFormat(PixelFormat format, Fn&& fn) {
  switch (format) {
    case PixelFormat::kR5G6B5: return fn.template operator()<PixelFormat::kR5G6B5>();
    case PixelFormat::kX1R5G5B5: return fn.template operator()<PixelFormat::kX1R5G5B5>();
    case PixelFormat::kA1R5G5B5: return fn.template operator()<PixelFormat::kA1R5G5B5>();
    case PixelFormat::kA4R4G4B4: return fn.template operator()<PixelFormat::kA4R4G4B4>();
    case PixelFormat::kR8G8B8: return fn.template operator()<PixelFormat::kR8G8B8>();
    case PixelFormat::kA8R8G8B8: return fn.template operator()<PixelFormat::kA8R8G8B8>();
    case PixelFormat::kX8R8G8B8:
    // Depth formats are never colour targets or textures; they fall through to the default.
    case PixelFormat::kD16:
    case PixelFormat::kD24X8:
    case PixelFormat::kD32: break;
  }
  return fn.template operator()<PixelFormat::kX8R8G8B8>();
}

// ---- Byte kernels ---------------------------------------------------------------------------------

// round(a * b / 255) for a, b in 0..255, exactly.
inline uint32_t Mul255(uint32_t a, uint32_t b) {
  uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline __m128i Mul255Epi16(__m128i a, __m128i b) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// (a (256 - f) + b f) / 256 per channel, rounded; f is 0..256. Each channel's sum stays below
// 65536, so two channels share a 32-bit word without carrying into each other.
inline uint32_t Lerp32(uint32_t a, uint32_t b, uint32_t f) {
  uint32_t g = 256 - f;
  uint32_t rb = (((a & 0xFF00FFu) * g + (b & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
  uint32_t ag =
      ((((a >> 8) & 0xFF00FFu) * g + ((b >> 8) & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
  return rb | (ag << 8);
}

// ---- Triangle set-up ------------------------------------------------------------------------------

// An attribute as a linear function of the pixel position: v(x, y) = c + dx x + dy y.
struct Plane {
  double c = 0;
  float dx = 0, dy = 0;
  float At(double x, double y) const { return static_cast<float>(c + dx * x + dy * y); }
};

struct Edge {
  int64_t x0, y0, dx, dy;  // start and direction in 1/16 pixels
  int64_t bias;            // 0 for a top or left edge, -1 otherwise
};

inline int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

struct Setup {
  float x0, y0, ex1, ey1, ex2, ey2, inv_det;
  Plane MakePlane(float f0, float f1, float f2) const {
    Plane p;
    float d1 = f1 - f0, d2 = f2 - f0;
    p.dx = (d1 * ey2 - d2 * ey1) * inv_det;
    p.dy = (d2 * ex1 - d1 * ex2) * inv_det;
    p.c = static_cast<double>(f0) - static_cast<double>(p.dx) * x0 -
          static_cast<double>(p.dy) * y0;
    return p;
  }
};

inline bool Finite(float v) { return std::isfinite(v); }

// ---- Per-triangle plan ---------------------------------------------------------------------------

struct StagePlan {
  const RasterStage* stage;
  const PixelBuffer* tex;
  Plane u, v;  // texture coordinates, premultiplied by 1/w when perspective
  bool linear;
  int w_mask, h_mask;  // size - 1 for powers of two, else -1
};

struct Plan {
  const RasterState* s;
  bool persp;
  Plane z, rhw;
  Plane diffuse[4], specular[4];
  bool diffuse_flat, specular_flat;
  uint32_t diffuse_const, specular_const;
  bool need_specular;  // a stage reads it, or it is added
  bool vertex_fog;
  int stage_count;
  StagePlan stages[kRasterStages];
  bool skip_color;
  // The sprite's case: one stage modulating texture and a constant diffuse colour, blended
  // by source alpha over inverse source alpha (or not blended) into a 32-bit target, with no
  // specular, fog or alpha test; FusedSprite does it in one pass.
  bool fused;
  // The same into a 32-bit or 15/16-bit target, affine, linear and with v constant along each
  // row, over no depth or a constant one: the sprite span kernels do it.
  bool sprite;
};

inline uint32_t PackColor(const float c[4]) {
  auto ch = [](float v) -> uint32_t {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint32_t>(v + 0.5f);
  };
  return (ch(c[3]) << 24) | (ch(c[0]) << 16) | (ch(c[1]) << 8) | ch(c[2]);
}

inline uint32_t ClampByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint32_t>(v + 0.5f);
}

// ---- Texture sampling ------------------------------------------------------------------------------

inline int WrapCoord(int i, int size, int mask, uint32_t mode) {
  switch (mode) {
    case 3:  // clamp
    case 4:  // border: not offered by the caps; clamps
      return i < 0 ? 0 : (i >= size ? size - 1 : i);
    case 2: {  // mirror
      int period = size * 2;
      int m = i % period;
      if (m < 0) m += period;
      return m < size ? m : period - 1 - m;
    }
    default:
      if (mask >= 0) return i & mask;
      int m = i % size;
      return m < 0 ? m + size : m;
  }
}

// Texel coordinate (in 1/256 texel) from a normalised coordinate, with centres at half texels.
// Values far outside any sensible range (including NaN) read texel 0.
inline int32_t TexelFixed(float t, int size) {
  float f = t * static_cast<float>(size) - 0.5f;
  if (!(std::fabs(f) < 4194304.0f)) return 0;
  float s = f * 256.0f;
  int32_t i = static_cast<int32_t>(s);
  if (s < static_cast<float>(i)) --i;
  return i;
}

inline int32_t TexelNearest(float t, int size) {
  float f = t * static_cast<float>(size);
  if (!(std::fabs(f) < 4194304.0f)) return 0;
  int32_t i = static_cast<int32_t>(f);
  if (f < static_cast<float>(i)) --i;
  return i;
}

template <PixelFormat F>
void SampleGeneric(const StagePlan& sp, const float* us, const float* vs, int n, uint32_t* out) {
  const PixelBuffer& t = *sp.tex;
  const int w = t.width, h = t.height;
  const uint32_t au = sp.stage->address_u, av = sp.stage->address_v;
  constexpr int bpp = kBytes<F>;
  if (!sp.linear) {
    for (int i = 0; i < n; ++i) {
      int x = WrapCoord(TexelNearest(us[i], w), w, sp.w_mask, au);
      int y = WrapCoord(TexelNearest(vs[i], h), h, sp.h_mask, av);
      out[i] = ReadArgb<F>(t.Row(y) + x * bpp);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    int32_t tu = TexelFixed(us[i], w), tv = TexelFixed(vs[i], h);
    int xa = tu >> 8, ya = tv >> 8;
    uint32_t fx = static_cast<uint32_t>(tu & 255), fy = static_cast<uint32_t>(tv & 255);
    int x0 = WrapCoord(xa, w, sp.w_mask, au), x1 = WrapCoord(xa + 1, w, sp.w_mask, au);
    const uint8_t* r0 = t.Row(WrapCoord(ya, h, sp.h_mask, av));
    const uint8_t* r1 = t.Row(WrapCoord(ya + 1, h, sp.h_mask, av));
    uint32_t a = Lerp32(ReadArgb<F>(r0 + x0 * bpp), ReadArgb<F>(r1 + x0 * bpp), fy);
    uint32_t b = Lerp32(ReadArgb<F>(r0 + x1 * bpp), ReadArgb<F>(r1 + x1 * bpp), fy);
    out[i] = Lerp32(a, b, fx);
  }
}

// Linear filtering along a row of constant v (affine mapping with dv/dx = 0): the two texel
// rows are blended once for the span's texel range, then each pixel blends two neighbours of
// that row, in the same order as SampleGeneric; the coordinate steps in fixed point from the
// span's two ends, which may differ from a per-pixel evaluation by one 1/256-texel step.
template <PixelFormat F>
bool SampleRow(const StagePlan& sp, const float* us, float v, int n, uint32_t* out) {
  constexpr int kMaxRow = 2 * kChunk + 8;
  const PixelBuffer& t = *sp.tex;
  const int w = t.width, h = t.height;
  const uint32_t au = sp.stage->address_u, av = sp.stage->address_v;
  constexpr int bpp = kBytes<F>;
  int32_t first = TexelFixed(us[0], w), last = TexelFixed(us[n - 1], w);
  int base = (std::min(first, last) >> 8) - 1;
  int count = (std::max(first, last) >> 8) + 3 - base;
  if (count > kMaxRow) return false;
  int32_t tv = TexelFixed(v, h);
  int fy = tv & 255;
  const uint8_t* r0 = t.Row(WrapCoord(tv >> 8, h, sp.h_mask, av));
  const uint8_t* r1 = t.Row(WrapCoord((tv >> 8) + 1, h, sp.h_mask, av));
  uint32_t row0[kMaxRow], row1[kMaxRow], row[kMaxRow];
  if (base >= 0 && base + count <= w) {
    const uint8_t* p0 = r0 + base * bpp;
    const uint8_t* p1 = r1 + base * bpp;
    for (int k = 0; k < count; ++k) {
      row0[k] = ReadArgb<F>(p0 + k * bpp);
      row1[k] = ReadArgb<F>(p1 + k * bpp);
    }
  } else {
    for (int k = 0; k < count; ++k) {
      int x = WrapCoord(base + k, w, sp.w_mask, au);
      row0[k] = ReadArgb<F>(r0 + x * bpp);
      row1[k] = ReadArgb<F>(r1 + x * bpp);
    }
  }
  RasterLerpRows(row0, row1, fy, row, count);
  // The coordinate is affine along the span: step it in 1/65536 of the 1/256-texel unit.
  const int64_t t0 = static_cast<int64_t>(first) << 16;
  const int64_t step =
      n > 1 ? ((static_cast<int64_t>(last) - first) << 16) / (n - 1) : 0;
  if (step == (int64_t{256} << 16)) {
    // One texel a pixel (a texture as wide as the screen): the weight is the same at every
    // pixel, and the horizontal pass is a blend of the row with itself shifted by one.
    int k0 = (first >> 8) - base;
    RasterLerpRows(row + k0, row + k0 + 1, first & 255, out, n);
    return true;
  }
  for (int i = 0; i < n; ++i) {
    int32_t tu = static_cast<int32_t>((t0 + step * i) >> 16);
    int k = (tu >> 8) - base;
    k = k < 0 ? 0 : (k > count - 2 ? count - 2 : k);
    out[i] = Lerp32(row[k], row[k + 1], static_cast<uint32_t>(tu & 255));
  }
  return true;
}

// ---- Stage combining -------------------------------------------------------------------------------

inline uint32_t SelectArg(uint32_t arg, int i, const uint32_t* diffuse, const uint32_t* current,
                          const uint32_t* texture, const uint32_t* specular, uint32_t factor) {
  uint32_t v;
  switch (arg & 0xF) {
    case 0: v = diffuse[i]; break;
    case 1: v = current[i]; break;
    case 2: v = texture[i]; break;
    case 3: v = factor; break;
    case 4: v = specular[i]; break;
    default: v = 0xFFFFFFFFu; break;
  }
  if (arg & 0x10) v = ~v;
  if (arg & 0x20) v = (v >> 24) * 0x01010101u;
  return v;
}

inline uint32_t Op(uint32_t op, uint32_t a, uint32_t b, uint32_t diffuse_a, uint32_t texture_a,
                   uint32_t factor_a, uint32_t current_a) {
  auto per = [&](auto fn) {
    uint32_t r = 0;
    for (int sh = 0; sh < 32; sh += 8) r |= (fn((a >> sh) & 255, (b >> sh) & 255) & 255) << sh;
    return r;
  };
  auto blend_by = [&](uint32_t alpha) {
    return per([&](uint32_t x, uint32_t y) { return Mul255(x, alpha) + Mul255(y, 255 - alpha); });
  };
  switch (op) {
    case 2: return a;
    case 3: return b;
    case 4: return per([](uint32_t x, uint32_t y) { return Mul255(x, y); });
    case 5: return per([](uint32_t x, uint32_t y) { return std::min(255u, 2 * Mul255(x, y)); });
    case 6: return per([](uint32_t x, uint32_t y) { return std::min(255u, 4 * Mul255(x, y)); });
    case 7: return per([](uint32_t x, uint32_t y) { return std::min(255u, x + y); });
    case 8:
      return per([](uint32_t x, uint32_t y) {
        int v = static_cast<int>(x + y) - 128;
        return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      });
    case 10: return per([](uint32_t x, uint32_t y) { return x > y ? x - y : 0; });
    case 12: return blend_by(diffuse_a);
    case 13: return blend_by(texture_a);
    case 14: return blend_by(factor_a);
    case 16: return blend_by(current_a);
    default: return a;
  }
}

void CombineStages(const Plan& p, int n, const uint32_t* diffuse, const uint32_t* specular,
                   uint32_t tex[][kChunk], uint32_t* out) {
  const RasterState& s = *p.s;
  if (p.stage_count == 0) {
    std::memcpy(out, diffuse, sizeof(uint32_t) * n);
    return;
  }
  uint32_t current[kChunk];
  std::memcpy(current, diffuse, sizeof(uint32_t) * n);
  const uint32_t factor = s.texture_factor;
  for (int k = 0; k < p.stage_count; ++k) {
    const RasterStage& st = *p.stages[k].stage;
    const uint32_t* texture = tex[k];
    // The common case, one modulate of two plain arguments for colour and alpha alike, runs
    // over whole pixels in the vector kernel.
    bool plain = st.color_op == 4 && st.alpha_op == 4 && st.color_arg1 == st.alpha_arg1 &&
                 st.color_arg2 == st.alpha_arg2 && st.color_arg1 <= 4 && st.color_arg2 <= 4 &&
                 st.color_arg1 != 3 && st.color_arg2 != 3;
    if (plain) {
      auto src = [&](uint32_t arg) -> const uint32_t* {
        switch (arg) {
          case 0: return diffuse;
          case 1: return current;
          case 2: return texture;
          default: return specular;
        }
      };
      RasterModulateBytes(reinterpret_cast<const uint8_t*>(src(st.color_arg1)),
                          reinterpret_cast<const uint8_t*>(src(st.color_arg2)),
                          reinterpret_cast<uint8_t*>(current), n * 4);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      uint32_t cur = current[i];
      uint32_t da = diffuse[i] >> 24, ta = texture[i] >> 24, fa = factor >> 24, ca = cur >> 24;
      uint32_t c1 = SelectArg(st.color_arg1, i, diffuse, current, texture, specular, factor);
      uint32_t c2 = SelectArg(st.color_arg2, i, diffuse, current, texture, specular, factor);
      uint32_t color = Op(st.color_op, c1, c2, da, ta, fa, ca);
      uint32_t alpha = ca;
      if (st.alpha_op != 1) {
        uint32_t a1 = SelectArg(st.alpha_arg1, i, diffuse, current, texture, specular, factor);
        uint32_t a2 = SelectArg(st.alpha_arg2, i, diffuse, current, texture, specular, factor);
        alpha = Op(st.alpha_op, a1, a2, da, ta, fa, ca) >> 24;
      }
      current[i] = (color & 0x00FFFFFFu) | (alpha << 24);
    }
  }
  std::memcpy(out, current, sizeof(uint32_t) * n);
}

// ---- Blending and writing -------------------------------------------------------------------------

void BlendFactors(uint32_t mode, bool is_src, const uint32_t* s, const uint32_t* d, int n,
                  uint32_t* f) {
  // One loop per factor, so that each is a straight run the compiler can vectorise.
#define KOVA_FACTOR_LOOP(expr) \
  for (int i = 0; i < n; ++i) f[i] = (expr);
  switch (mode) {
    case 1: KOVA_FACTOR_LOOP(0u) break;
    case 2: KOVA_FACTOR_LOOP(0xFFFFFFFFu) break;
    case 3: KOVA_FACTOR_LOOP(s[i]) break;
    case 4: KOVA_FACTOR_LOOP(~s[i]) break;
    case 5: KOVA_FACTOR_LOOP((s[i] >> 24) * 0x01010101u) break;
    case 6: KOVA_FACTOR_LOOP((255 - (s[i] >> 24)) * 0x01010101u) break;
    case 7: KOVA_FACTOR_LOOP((d[i] >> 24) * 0x01010101u) break;
    case 8: KOVA_FACTOR_LOOP((255 - (d[i] >> 24)) * 0x01010101u) break;
    case 9: KOVA_FACTOR_LOOP(d[i]) break;
    case 10: KOVA_FACTOR_LOOP(~d[i]) break;
    case 11:
      KOVA_FACTOR_LOOP((std::min(s[i] >> 24, 255 - (d[i] >> 24)) * 0x00010101u) | 0xFF000000u)
      break;
    case 12:
      if (is_src) {
        KOVA_FACTOR_LOOP((s[i] >> 24) * 0x01010101u)
      } else {
        KOVA_FACTOR_LOOP((255 - (s[i] >> 24)) * 0x01010101u)
      }
      break;
    case 13:
      if (is_src) {
        KOVA_FACTOR_LOOP((255 - (s[i] >> 24)) * 0x01010101u)
      } else {
        KOVA_FACTOR_LOOP((s[i] >> 24) * 0x01010101u)
      }
      break;
    default: KOVA_FACTOR_LOOP(0u) break;
  }
#undef KOVA_FACTOR_LOOP
}

template <PixelFormat F>
void WriteSpan(const RasterState& s, uint8_t* row, int x0, int n, const uint8_t* mask,
               const uint32_t* color) {
  uint8_t* p = row + static_cast<size_t>(x0) * BytesPerPixel(F);
  const int step = BytesPerPixel(F);
  if (!s.blend || (s.src_blend == 2 && s.dest_blend == 1)) {
    for (int i = 0; i < n; ++i)
      if (mask[i]) WriteArgb<F>(color[i], p + i * step);
    return;
  }
  uint32_t dst[kChunk] = {}, fs[kChunk], fd[kChunk], out[kChunk];
  for (int i = 0; i < n; ++i) dst[i] = ReadArgb<F>(p + i * step);
  uint32_t src_mode = s.src_blend, dest_mode = s.dest_blend;
  if (src_mode == 12 || src_mode == 13) dest_mode = src_mode;
  BlendFactors(src_mode, true, color, dst, n, fs);
  BlendFactors(dest_mode, false, color, dst, n, fd);
  RasterBlendBytes(reinterpret_cast<const uint8_t*>(color), reinterpret_cast<uint8_t*>(fs),
                   reinterpret_cast<uint8_t*>(dst), reinterpret_cast<uint8_t*>(fd),
                   reinterpret_cast<uint8_t*>(out), n * 4);
  for (int i = 0; i < n; ++i)
    if (mask[i]) WriteArgb<F>(out[i], p + i * step);
}

inline bool Compare(uint32_t func, uint32_t a, uint32_t b) {
  switch (func) {
    case 1: return false;
    case 2: return a < b;
    case 3: return a == b;
    case 4: return a <= b;
    case 5: return a > b;
    case 6: return a != b;
    case 7: return a >= b;
    default: return true;
  }
}

// The fused pass of a sprite span: n pixels at dest, whose texels are row (count texels of the
// vertically blended row from texel base on) at first + i step / 65536 (in 1/256 texel),
// modulated by diffuse and blended by their alpha (or written); mask is null when every pixel
// is drawn, else 1 where one is.
struct SpriteSpan {
  const uint32_t* row;
  int count, base;
  int32_t first;
  int64_t step;
  uint32_t diffuse;
  bool blend;
  PixelFormat format;
  uint8_t* dest;
  int n;
  const uint8_t* mask;
};

// ---- Sprite span kernels -------------------------------------------------------------------------
//
// The vector kernels of the sprite's case: a flat-depth test, the vertical pass of bilinear
// filtering over a row of texels, and one fused pass that filters horizontally, modulates by a
// constant diffuse colour, blends by the result's alpha and writes the target. They are written
// once on the compiler's vector types and compiled twice, for SSE2 (every x86-64 processor) and
// for AVX2, picked at run time. Their roundings are those of Mul255 and Lerp32, so that they
// equal the general path bit for bit; the scalar tails use those two directly.

// 32-byte vectors never cross a call here: every helper is inlined into its kernel, so the
// calling convention the warning is about never applies. (GCC reports it at the end of the
// file, so it stays off to the end.)
#pragma GCC diagnostic ignored "-Wpsabi"

#define KOVA_INLINE inline __attribute__((always_inline))

typedef uint8_t U8x8 __attribute__((vector_size(8)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef uint16_t U16x4 __attribute__((vector_size(8)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));  // the channels of four pixels
typedef uint32_t U32x4 __attribute__((vector_size(16)));   // four packed A8R8G8B8 pixels
typedef uint32_t U32x8 __attribute__((vector_size(32)));
typedef int32_t I32x4 __attribute__((vector_size(16)));
typedef uint64_t U64x2 __attribute__((vector_size(16)));

template <typename V>
KOVA_INLINE V LoadV(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
KOVA_INLINE void StoreV(const V& v, void* p) {
  std::memcpy(p, &v, sizeof v);
}

// The instruction set a kernel is compiled for; it picks the form of a helper the compiler
// turns into the fewest instructions there.
struct Sse2 {};
struct Avx2 {};

template <typename Isa>
KOVA_INLINE U16x16 Widen(const U32x4& px) {
  if constexpr (std::is_same_v<Isa, Avx2>) {  // one zero-extending load
    const U8x16 b = (U8x16)px, z = {};
    return (U16x16)__builtin_shufflevector(b, z, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16,
                                           7, 16, 8, 16, 9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14,
                                           16, 15, 16);
  } else {
    return __builtin_convertvector((U8x16)px, U16x16);
  }
}
// Every channel is 0..255 here, so truncating to bytes is exact.
KOVA_INLINE U32x4 Narrow(const U16x16& ch) {
  return (U32x4)__builtin_convertvector(ch, U8x16);
}
KOVA_INLINE U16x16 Mul255V(const U16x16& a, const U16x16& b) {  // as Mul255, per channel
  U16x16 t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}
// As Lerp32 per channel: a (256 - f) + b f + 128 stays below 65536.
KOVA_INLINE U16x16 LerpV(const U16x16& a, const U16x16& b, const U16x16& f) {
  return (a * (256 - f) + b * f + 128) >> 8;
}
KOVA_INLINE U16x16 AlphaV(const U16x16& c) {
  return __builtin_shufflevector(c, c, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
}
KOVA_INLINE U16x16 Splat16(uint32_t v) {
  U16x16 r = {};
  return r + static_cast<uint16_t>(v);
}

template <typename V>
KOVA_INLINE V Expand5V(const V& v) {
  return (v << 3) | (v >> 2);
}

// Four (V = U32x4) or eight (U32x8) pixels of a format as A8R8G8B8, as ReadArgb reads them.
template <PixelFormat F, typename V = U32x4>
KOVA_INLINE V LoadArgbV(const uint8_t* p) {
  if constexpr (F == PixelFormat::kA8R8G8B8) {
    return LoadV<V>(p);
  } else if constexpr (F == PixelFormat::kX8R8G8B8) {
    return LoadV<V>(p) | 0xFF000000u;
  } else if constexpr (F == PixelFormat::kR8G8B8) {
    V r;
    for (int j = 0; j < static_cast<int>(sizeof(V) / 4); ++j) r[j] = ReadArgb<F>(p + 3 * j);
    return r;
  } else {
    using Texels = std::conditional_t<sizeof(V) == 16, U16x4, U16x8>;
    const V v = __builtin_convertvector(LoadV<Texels>(p), V);
    if constexpr (F == PixelFormat::kR5G6B5) {
      V g = (v >> 5) & 63;
      return 0xFF000000u | (Expand5V<V>(v >> 11) << 16) | (((g << 2) | (g >> 4)) << 8) |
             Expand5V<V>(v & 31);
    } else if constexpr (F == PixelFormat::kX1R5G5B5 || F == PixelFormat::kA1R5G5B5) {
      V a = F == PixelFormat::kX1R5G5B5 ? V{} + 0xFF000000u : (v >> 15) * 0xFF000000u;
      return a | (Expand5V<V>((v >> 10) & 31) << 16) | (Expand5V<V>((v >> 5) & 31) << 8) |
             Expand5V<V>(v & 31);
    } else {  // A4R4G4B4: a nibble n in each byte becomes n * 17
      V nib = ((v & 0xF000) << 12) | ((v & 0x0F00) << 8) | ((v & 0x00F0) << 4) | (v & 15);
      return nib | (nib << 4);
    }
  }
}
template <PixelFormat F>
KOVA_INLINE U32x4 LoadArgb4(const uint8_t* p) {
  return LoadArgbV<F, U32x4>(p);
}

// Four A8R8G8B8 pixels written in a target format, truncated as WriteArgb does.
template <PixelFormat F>
KOVA_INLINE void StoreArgb4(const U32x4& c, uint8_t* p) {
  if constexpr (F == PixelFormat::kX8R8G8B8 || F == PixelFormat::kA8R8G8B8) {
    StoreV(c, p);
  } else {
    U32x4 v;
    if constexpr (F == PixelFormat::kR5G6B5)
      v = ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x1F);
    else
      v = ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x1F);
    if constexpr (F == PixelFormat::kA1R5G5B5) v |= (c >> 16) & 0x8000;
    StoreV(__builtin_convertvector(v, U16x4), p);
  }
}

// The destination as the sprite's blend reads it: a 32-bit target as it is (its alpha byte
// too), another through ReadArgb.
template <PixelFormat F>
KOVA_INLINE uint32_t ReadDest(const uint8_t* p) {
  if constexpr (F == PixelFormat::kX8R8G8B8) return ReadArgb<PixelFormat::kA8R8G8B8>(p);
  return ReadArgb<F>(p);
}
template <PixelFormat F>
KOVA_INLINE U32x4 LoadDest4(const uint8_t* p) {
  if constexpr (F == PixelFormat::kX8R8G8B8) return LoadArgb4<PixelFormat::kA8R8G8B8>(p);
  return LoadArgb4<F>(p);
}

template <uint32_t kFunc>
KOVA_INLINE U32x8 CompareV(const U32x8& a, const U32x8& b) {
  switch (kFunc) {
    case 1: return U32x8{};
    case 2: return (U32x8)(a < b);
    case 3: return (U32x8)(a == b);
    case 4: return (U32x8)(a <= b);
    case 5: return (U32x8)(a > b);
    case 6: return (U32x8)(a != b);
    case 7: return (U32x8)(a >= b);
    default: return U32x8{} - 1u;
  }
}

// Bit k set where lane k of a comparison's result is true.
KOVA_INLINE unsigned LaneBits(const U32x8& v) {
  const U32x4 lo = __builtin_shufflevector(v, v, 0, 1, 2, 3);
  const U32x4 hi = __builtin_shufflevector(v, v, 4, 5, 6, 7);
  return static_cast<unsigned>(_mm_movemask_ps((__m128)lo) | (_mm_movemask_ps((__m128)hi) << 4));
}

// Eight bits as eight bytes of 0 or 1: each byte keeps its own bit, then any bit set carries
// into bit 7 of that byte (a byte is at most 0x80 before adding 0x7F, so none carries over).
inline uint64_t BitsToBytes(unsigned bits) {
  uint64_t x = (bits * 0x0101010101010101ull) & 0x8040201008040201ull;
  return ((x + 0x7F7F7F7F7F7F7F7Full) >> 7) & 0x0101010101010101ull;
}

// The depth test of a span whose depth is q at every pixel: mask[i] = pass, q written where
// it passes (blocks where that changes nothing are not stored). Returns the passing count.
template <typename Z, uint32_t kFunc>
KOVA_INLINE int DepthFlatLoop(Z* z, int n, uint32_t q, bool write, uint32_t key_mask,
                              uint8_t* mask) {
  const U32x8 qv = U32x8{} + q;
  int covered = 0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    U32x8 old;
    if constexpr (sizeof(Z) == 4)
      old = LoadV<U32x8>(z + i);
    else
      old = __builtin_convertvector(LoadV<U16x8>(z + i), U32x8);
    const U32x8 pass = CompareV<kFunc>(qv, old & key_mask);
    const unsigned bits = LaneBits(pass);
    const uint64_t bytes = bits == 0xFF ? 0x0101010101010101ull : BitsToBytes(bits);
    std::memcpy(mask + i, &bytes, 8);
    covered += __builtin_popcount(bits);
    if (write && (bits & LaneBits((U32x8)(old != qv)))) {
      const U32x8 next = (qv & pass) | (old & ~pass);
      if constexpr (sizeof(Z) == 4)
        StoreV(next, z + i);
      else
        StoreV(__builtin_convertvector(next, U16x8), z + i);
    }
  }
  for (; i < n; ++i) {
    const bool pass = Compare(kFunc, q, z[i] & key_mask);
    mask[i] = pass;
    covered += pass;
    if (pass && write) z[i] = static_cast<Z>(q);
  }
  return covered;
}

template <typename Z>
KOVA_INLINE int DepthFlatFuncs(Z* z, int n, uint32_t q, uint32_t func, bool write,
                               uint32_t key_mask, uint8_t* mask) {
  switch (func) {
    case 1: return DepthFlatLoop<Z, 1>(z, n, q, write, key_mask, mask);
    case 2: return DepthFlatLoop<Z, 2>(z, n, q, write, key_mask, mask);
    case 3: return DepthFlatLoop<Z, 3>(z, n, q, write, key_mask, mask);
    case 4: return DepthFlatLoop<Z, 4>(z, n, q, write, key_mask, mask);
    case 5: return DepthFlatLoop<Z, 5>(z, n, q, write, key_mask, mask);
    case 6: return DepthFlatLoop<Z, 6>(z, n, q, write, key_mask, mask);
    case 7: return DepthFlatLoop<Z, 7>(z, n, q, write, key_mask, mask);
    default: return DepthFlatLoop<Z, 8>(z, n, q, write, key_mask, mask);
  }
}

KOVA_INLINE int DepthFlatBody(PixelFormat format, uint8_t* zrow, int n, uint32_t q, uint32_t func,
                              bool write, uint8_t* mask) {
  if (format == PixelFormat::kD16)
    return DepthFlatFuncs(reinterpret_cast<uint16_t*>(zrow), n, q, func, write, 0xFFFFu, mask);
  const uint32_t key_mask = format == PixelFormat::kD24X8 ? 0xFFFFFFu : 0xFFFFFFFFu;
  return DepthFlatFuncs(reinterpret_cast<uint32_t*>(zrow), n, q, func, write, key_mask, mask);
}

// out[k] = Lerp32(row0[k], row1[k], fy) over count texels read in format F.
template <typename Isa, PixelFormat F>
KOVA_INLINE void TexelRowsLoop(const uint8_t* r0, const uint8_t* r1, int count, int fy,
                               uint32_t* out) {
  constexpr int bpp = kBytes<F>;
  const U16x16 f = Splat16(static_cast<uint32_t>(fy));
  int k = 0;
  if constexpr (std::is_same_v<Isa, Avx2>) {  // eight texels a row converted at once
    for (; k + 8 <= count; k += 8) {
      const U32x8 a = LoadArgbV<F, U32x8>(r0 + k * bpp), b = LoadArgbV<F, U32x8>(r1 + k * bpp);
      const U32x4 a0 = __builtin_shufflevector(a, a, 0, 1, 2, 3);
      const U32x4 a1 = __builtin_shufflevector(a, a, 4, 5, 6, 7);
      const U32x4 b0 = __builtin_shufflevector(b, b, 0, 1, 2, 3);
      const U32x4 b1 = __builtin_shufflevector(b, b, 4, 5, 6, 7);
      StoreV(Narrow(LerpV(Widen<Isa>(a0), Widen<Isa>(b0), f)), out + k);
      StoreV(Narrow(LerpV(Widen<Isa>(a1), Widen<Isa>(b1), f)), out + k + 4);
    }
  }
  for (; k + 4 <= count; k += 4) {
    const U16x16 a = Widen<Isa>(LoadArgb4<F>(r0 + k * bpp));
    const U16x16 b = Widen<Isa>(LoadArgb4<F>(r1 + k * bpp));
    StoreV(Narrow(LerpV(a, b, f)), out + k);
  }
  for (; k < count; ++k)
    out[k] = Lerp32(ReadArgb<F>(r0 + k * bpp), ReadArgb<F>(r1 + k * bpp),
                    static_cast<uint32_t>(fy));
}

template <typename Isa>
KOVA_INLINE void TexelRowsBody(PixelFormat format, const uint8_t* r0, const uint8_t* r1,
                               int count, int fy, uint32_t* out) {
  switch (format) {
    case PixelFormat::kA8R8G8B8: return TexelRowsLoop<Isa, PixelFormat::kA8R8G8B8>(r0, r1, count, fy, out);
    case PixelFormat::kR5G6B5: return TexelRowsLoop<Isa, PixelFormat::kR5G6B5>(r0, r1, count, fy, out);
    case PixelFormat::kX1R5G5B5: return TexelRowsLoop<Isa, PixelFormat::kX1R5G5B5>(r0, r1, count, fy, out);
    case PixelFormat::kA1R5G5B5: return TexelRowsLoop<Isa, PixelFormat::kA1R5G5B5>(r0, r1, count, fy, out);
    case PixelFormat::kA4R4G4B4: return TexelRowsLoop<Isa, PixelFormat::kA4R4G4B4>(r0, r1, count, fy, out);
    case PixelFormat::kR8G8B8: return TexelRowsLoop<Isa, PixelFormat::kR8G8B8>(r0, r1, count, fy, out);
    default: return TexelRowsLoop<Isa, PixelFormat::kX8R8G8B8>(r0, r1, count, fy, out);
  }
}

// One pixel of the fused pass, in scalar: texel x diffuse, then c a + dest (1 - a).
template <PixelFormat F>
KOVA_INLINE void SpritePixel(uint32_t texel, uint32_t diffuse, bool blend, uint8_t* dest) {
  uint32_t c = 0;
  for (int sh = 0; sh < 32; sh += 8)
    c |= Mul255((texel >> sh) & 255, (diffuse >> sh) & 255) << sh;
  if (blend) {
    const uint32_t d = ReadDest<F>(dest), a = c >> 24;
    uint32_t r = 0;
    for (int sh = 0; sh < 32; sh += 8)
      r |= std::min(255u, Mul255((c >> sh) & 255, a) + Mul255((d >> sh) & 255, 255 - a)) << sh;
    c = r;
  }
  WriteArgb<F>(c, dest);
}

template <typename Isa, PixelFormat F, bool kBlend>
KOVA_INLINE void SpriteFinish4(U16x16 c, const U16x16& diffuse, bool modulate, uint8_t* dest) {
  if (modulate) c = Mul255V(c, diffuse);
  if constexpr (kBlend) {
    const U16x16 d = Widen<Isa>(LoadDest4<F>(dest)), a = AlphaV(c);
    c = Mul255V(c, a) + Mul255V(d, 255 - a);
  }
  StoreArgb4<F>(Narrow(c), dest);
}

// The fused pass over n pixels (see SpriteSpan).
template <typename Isa, PixelFormat F, bool kBlend>
KOVA_INLINE void SpriteSpanLoop(const SpriteSpan& s) {
  constexpr int bpp = kBytes<F>;
  const U16x16 diffuse = Widen<Isa>(U32x4{} + s.diffuse);
  const bool modulate = s.diffuse != 0xFFFFFFFFu;
  const int n = s.n;
  uint8_t* dest = s.dest;
  auto covered4 = [&](int i, bool* all) {  // false: none of the four
    if (!s.mask) return *all = true;
    uint32_t m;
    std::memcpy(&m, s.mask + i, 4);
    *all = m == 0x01010101u;
    return m != 0;
  };
  auto pixel = [&](int i, uint32_t texel) {
    if (!s.mask || s.mask[i]) SpritePixel<F>(texel, s.diffuse, kBlend, dest + i * bpp);
  };
  int i = 0;
  if (s.step == (int64_t{256} << 16)) {
    // One texel a pixel: the same weight everywhere, and neighbours are consecutive.
    const uint32_t* t = s.row + (s.first >> 8) - s.base;
    const uint32_t fx = static_cast<uint32_t>(s.first & 255);
    const U16x16 f = Splat16(fx);
    for (; i + 4 <= n; i += 4) {
      bool all;
      if (!covered4(i, &all)) continue;
      if (!all) {
        for (int j = i; j < i + 4; ++j) pixel(j, Lerp32(t[j], t[j + 1], fx));
        continue;
      }
      const U16x16 c = LerpV(Widen<Isa>(LoadV<U32x4>(t + i)), Widen<Isa>(LoadV<U32x4>(t + i + 1)), f);
      SpriteFinish4<Isa, F, kBlend>(c, diffuse, modulate, dest + i * bpp);
    }
    for (; i < n; ++i) pixel(i, Lerp32(t[i], t[i + 1], fx));
    return;
  }
  // The coordinate in 1/256 texel at pixel i is (first << 16 + step i) >> 16, computed in 32
  // bits as first + hi i + (lo i >> 16) with step = hi 65536 + lo, 0 <= lo < 65536.
  const int32_t hi = static_cast<int32_t>(s.step >> 16);
  const int32_t lo = static_cast<int32_t>(s.step & 0xFFFF);
  auto at = [&](int i, uint32_t* a, uint32_t* b) {
    const int32_t tu = s.first + hi * i + ((lo * i) >> 16);
    int k = (tu >> 8) - s.base;
    k = k < 0 ? 0 : (k > s.count - 2 ? s.count - 2 : k);
    *a = s.row[k], *b = s.row[k + 1];
    return static_cast<uint32_t>(tu & 255);
  };
  // Four pixels at a time, the coordinates in vectors: h = hi i and l = lo i step by four.
  I32x4 h = I32x4{0, 1, 2, 3} * hi, l = I32x4{0, 1, 2, 3} * lo;
  const int32_t last = s.count - 2;
  for (; i + 4 <= n; i += 4, h += 4 * hi, l += 4 * lo) {
    bool all;
    if (!covered4(i, &all)) continue;
    if (!all) {
      for (int j = i; j < i + 4; ++j) {
        uint32_t a, b;
        const uint32_t f = at(j, &a, &b);
        pixel(j, Lerp32(a, b, f));
      }
      continue;
    }
    const I32x4 tu = s.first + h + (l >> 16);
    I32x4 k = (tu >> 8) - s.base;
    k = k < 0 ? 0 : k;
    k = k > last ? last : k;
    // Each pixel's two neighbours are adjacent in the row: one 64-bit load holds both.
    const U64x2 p01 = {LoadV<uint64_t>(s.row + k[0]), LoadV<uint64_t>(s.row + k[1])};
    const U64x2 p23 = {LoadV<uint64_t>(s.row + k[2]), LoadV<uint64_t>(s.row + k[3])};
    const U32x4 left = __builtin_shufflevector((U32x4)p01, (U32x4)p23, 0, 2, 4, 6);
    const U32x4 right = __builtin_shufflevector((U32x4)p01, (U32x4)p23, 1, 3, 5, 7);
    const U16x8 f = (U16x8)(tu & 255);
    const U16x16 w =
        __builtin_shufflevector(f, f, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6);
    const U16x16 c = LerpV(Widen<Isa>(left), Widen<Isa>(right), w);
    SpriteFinish4<Isa, F, kBlend>(c, diffuse, modulate, dest + i * bpp);
  }
  for (; i < n; ++i) {
    uint32_t a, b;
    const uint32_t f = at(i, &a, &b);
    pixel(i, Lerp32(a, b, f));
  }
}

template <typename Isa, PixelFormat F>
KOVA_INLINE void SpriteSpanBlend(const SpriteSpan& s) {
  if (s.blend)
    SpriteSpanLoop<Isa, F, true>(s);
  else
    SpriteSpanLoop<Isa, F, false>(s);
}

template <typename Isa>
KOVA_INLINE void SpriteSpanBody(const SpriteSpan& s) {
  switch (s.format) {
    case PixelFormat::kR5G6B5: return SpriteSpanBlend<Isa, PixelFormat::kR5G6B5>(s);
    case PixelFormat::kX1R5G5B5: return SpriteSpanBlend<Isa, PixelFormat::kX1R5G5B5>(s);
    case PixelFormat::kA1R5G5B5: return SpriteSpanBlend<Isa, PixelFormat::kA1R5G5B5>(s);
    case PixelFormat::kA8R8G8B8: return SpriteSpanBlend<Isa, PixelFormat::kA8R8G8B8>(s);
    default: return SpriteSpanBlend<Isa, PixelFormat::kX8R8G8B8>(s);
  }
}

int DepthFlatSse2(PixelFormat format, uint8_t* zrow, int n, uint32_t q, uint32_t func, bool write,
                  uint8_t* mask) {
  return DepthFlatBody(format, zrow, n, q, func, write, mask);
}
void TexelRowsSse2(PixelFormat format, const uint8_t* r0, const uint8_t* r1, int count, int fy,
                   uint32_t* out) {
  TexelRowsBody<Sse2>(format, r0, r1, count, fy, out);
}
void SpriteSpanSse2(const SpriteSpan& s) { SpriteSpanBody<Sse2>(s); }

#define KOVA_AVX2 __attribute__((target("avx2")))
KOVA_AVX2 int DepthFlatAvx2(PixelFormat format, uint8_t* zrow, int n, uint32_t q, uint32_t func,
                            bool write, uint8_t* mask) {
  return DepthFlatBody(format, zrow, n, q, func, write, mask);
}
KOVA_AVX2 void TexelRowsAvx2(PixelFormat format, const uint8_t* r0, const uint8_t* r1, int count,
                             int fy, uint32_t* out) {
  TexelRowsBody<Avx2>(format, r0, r1, count, fy, out);
}
KOVA_AVX2 void SpriteSpanAvx2(const SpriteSpan& s) { SpriteSpanBody<Avx2>(s); }
#undef KOVA_AVX2
#undef KOVA_INLINE

struct SpanKernels {
  int (*depth_flat)(PixelFormat, uint8_t*, int, uint32_t, uint32_t, bool, uint8_t*);
  void (*texel_rows)(PixelFormat, const uint8_t*, const uint8_t*, int, int, uint32_t*);
  void (*sprite_span)(const SpriteSpan&);
};
constexpr SpanKernels kSse2Kernels = {DepthFlatSse2, TexelRowsSse2, SpriteSpanSse2};
constexpr SpanKernels kAvx2Kernels = {DepthFlatAvx2, TexelRowsAvx2, SpriteSpanAvx2};

RasterKernels BestKernels() {
  return __builtin_cpu_supports("avx2") ? RasterKernels::kAvx2 : RasterKernels::kSse2;
}
// Null under RasterKernels::kGeneral.
const SpanKernels* g_kernels =
    BestKernels() == RasterKernels::kAvx2 ? &kAvx2Kernels : &kSse2Kernels;

float FogFactor(const RasterState& s, float d) {
  float f;
  switch (s.fog_table_mode) {
    case 1: f = std::exp(-s.fog_density * d); break;
    case 2: {
      float t = s.fog_density * d;
      f = std::exp(-t * t);
      break;
    }
    default: {
      float range = s.fog_end - s.fog_start;
      f = range != 0 ? (s.fog_end - d) / range : (d < s.fog_end ? 1.0f : 0.0f);
      break;
    }
  }
  if (!(f > 0)) return 0;
  return f > 1 ? 1 : f;
}

// ---- The span -----------------------------------------------------------------------------------------

// tex x diffuse, then (when blending) c a + dest (1 - a) with a the modulated alpha, four pixels
// at a time; the same roundings as CombineStages, BlendFactors and RasterBlendBytes.
void FusedSprite(const RasterState& s, uint8_t* dest, int n, const uint8_t* mask, bool all,
                 const uint32_t* tex, uint32_t diffuse) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i dv = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(diffuse)), zero);
  const __m128i ones = _mm_set1_epi16(255);
  const bool blend = s.blend && !(s.src_blend == 2 && s.dest_blend == 1);  // ONE, ZERO copies
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tex + i));
    __m128i lo = Mul255Epi16(_mm_unpacklo_epi8(t, zero), dv);
    __m128i hi = Mul255Epi16(_mm_unpackhi_epi8(t, zero), dv);
    __m128i out;
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + i * 4));
    if (blend) {
      __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
      __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
      __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
      lo = _mm_add_epi16(Mul255Epi16(lo, alo), Mul255Epi16(dlo, _mm_sub_epi16(ones, alo)));
      hi = _mm_add_epi16(Mul255Epi16(hi, ahi), Mul255Epi16(dhi, _mm_sub_epi16(ones, ahi)));
    }
    out = _mm_packus_epi16(lo, hi);
    if (!all) {
      __m128i m = _mm_set_epi32(mask[i + 3] ? -1 : 0, mask[i + 2] ? -1 : 0, mask[i + 1] ? -1 : 0,
                                mask[i] ? -1 : 0);
      out = _mm_or_si128(_mm_and_si128(m, out), _mm_andnot_si128(m, d));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i * 4), out);
  }
  for (; i < n; ++i) {
    if (!mask[i]) continue;
    uint32_t c = 0;
    for (int sh = 0; sh < 32; sh += 8) c |= Mul255((tex[i] >> sh) & 255, (diffuse >> sh) & 255) << sh;
    if (blend) {
      uint32_t d;
      std::memcpy(&d, dest + i * 4, 4);
      uint32_t a = c >> 24, r = 0;
      for (int sh = 0; sh < 32; sh += 8)
        r |= std::min(255u, Mul255((c >> sh) & 255, a) + Mul255((d >> sh) & 255, 255 - a)) << sh;
      c = r;
    }
    std::memcpy(dest + i * 4, &c, 4);
  }
}

// The sprite's colour work over a chunk through the span kernels: the vertical pass over the
// chunk's texel range, then the fused pass. The coordinates are those SampleRow steps; false
// (nothing drawn) when the range is wider than its row.
bool SpriteColor(const Plan& p, int y, int x0, int n, const uint8_t* mask) {
  constexpr int kMaxRow = 2 * kChunk + 8;
  const RasterState& s = *p.s;
  const StagePlan& sp = p.stages[0];
  const PixelBuffer& t = *sp.tex;
  const int w = t.width, h = t.height;
  const double fy = y;
  const float u0 = sp.u.At(x0, fy);
  const int32_t first = TexelFixed(u0, w);
  const int32_t last = TexelFixed(u0 + sp.u.dx * static_cast<float>(n - 1), w);
  const int base = (std::min(first, last) >> 8) - 1;
  const int count = (std::max(first, last) >> 8) + 3 - base;
  if (count > kMaxRow) return false;
  const int32_t tv = TexelFixed(sp.v.At(x0, fy), h);
  const uint8_t* r0 = t.Row(WrapCoord(tv >> 8, h, sp.h_mask, sp.stage->address_v));
  const uint8_t* r1 = t.Row(WrapCoord((tv >> 8) + 1, h, sp.h_mask, sp.stage->address_v));
  // The texels inside the texture in the kernel, the few beyond its edges one by one.
  uint32_t row[kMaxRow];
  const int inside0 = std::clamp(-base, 0, count), inside1 = std::clamp(w - base, inside0, count);
  const uint32_t wy = static_cast<uint32_t>(tv & 255);
  if (inside1 > inside0) {
    const size_t offset = static_cast<size_t>(base + inside0) * BytesPerPixel(t.format);
    g_kernels->texel_rows(t.format, r0 + offset, r1 + offset, inside1 - inside0,
                          static_cast<int>(wy), row + inside0);
  }
  if (inside0 > 0 || inside1 < count) {
    WithFormat(t.format, [&]<PixelFormat F>() {
      auto outside = [&](int k) {
        const int x = WrapCoord(base + k, w, sp.w_mask, sp.stage->address_u);
        row[k] = Lerp32(ReadArgb<F>(r0 + x * kBytes<F>), ReadArgb<F>(r1 + x * kBytes<F>), wy);
      };
      for (int k = 0; k < inside0; ++k) outside(k);
      for (int k = inside1; k < count; ++k) outside(k);
    });
  }
  SpriteSpan span;
  span.row = row, span.count = count, span.base = base, span.first = first;
  span.step = n > 1 ? ((static_cast<int64_t>(last) - first) << 16) / (n - 1) : 0;
  span.diffuse = p.diffuse_const;
  // Source alpha 255 at every pixel (a texture without alpha, an opaque diffuse colour) blends
  // to the colour itself.
  const bool opaque = (p.diffuse_const >> 24) == 255 &&
                      (t.format == PixelFormat::kX8R8G8B8 || t.format == PixelFormat::kR5G6B5 ||
                       t.format == PixelFormat::kX1R5G5B5 || t.format == PixelFormat::kR8G8B8);
  span.blend = s.blend && !(s.src_blend == 2 && s.dest_blend == 1) && !opaque;
  span.format = s.target->format;
  span.dest = s.target->Row(y) + static_cast<size_t>(x0) * BytesPerPixel(s.target->format);
  span.n = n;
  span.mask = mask;
  g_kernels->sprite_span(span);
  return true;
}

void DrawChunk(const Plan& p, int y, int x0, int n) {
  const RasterState& s = *p.s;
  uint8_t mask[kChunk];
  std::memset(mask, 1, static_cast<size_t>(n));
  const double fy = y;
  int covered = n;

  float zs[kChunk];
  const bool depth_on = s.z_enable && s.depth;
  const bool table_fog_z = s.fog && s.fog_table_mode != 0 && !s.fog_table_w;
  // A span of constant depth (every sprite) before any alpha test goes to the vector kernel.
  const bool flat_depth = depth_on && g_kernels && p.z.dx == 0 && !s.alpha_test;
  if ((depth_on && !flat_depth) || table_fog_z) {
    float z0 = p.z.At(x0, fy) + s.z_bias;
    for (int i = 0; i < n; ++i) {
      float z = z0 + p.z.dx * static_cast<float>(i);
      zs[i] = z < 0 ? 0 : (z > 1 ? 1 : z);
    }
  }
  // Without an alpha test, depth comes first so that hidden pixels skip the colour work.
  auto depth_pass = [&]() {
    if (!depth_on) return;
    if (flat_depth) {
      float z = p.z.At(x0, fy) + s.z_bias;
      z = z < 0 ? 0 : (z > 1 ? 1 : z);
      const uint32_t q =
          static_cast<uint32_t>(z * static_cast<double>(DepthMaxValue(s.depth->format)) + 0.5);
      covered = g_kernels->depth_flat(
          s.depth->format, s.depth->Row(y) + static_cast<size_t>(x0) * BytesPerPixel(s.depth->format),
          n, q, s.z_func, s.z_write, mask);
      return;
    }
    covered = 0;
    auto run = [&](auto* zrow, double maxv) {
      // A span of constant depth (every sprite) quantises once.
      const bool flat = p.z.dx == 0;
      const uint32_t q0 = static_cast<uint32_t>(zs[0] * maxv + 0.5);
      for (int i = 0; i < n; ++i) {
        if (!mask[i]) continue;
        uint32_t q = flat ? q0 : static_cast<uint32_t>(zs[i] * maxv + 0.5);
        uint32_t old = zrow[i];
        if (s.depth->format == PixelFormat::kD24X8) old &= 0xFFFFFFu;
        bool pass = Compare(s.z_func, q, old);
        mask[i] = pass;
        covered += pass;
        if (pass && s.z_write) zrow[i] = static_cast<std::remove_reference_t<decltype(*zrow)>>(q);
      }
    };
    const double maxv = DepthMaxValue(s.depth->format);
    uint8_t* base = s.depth->Row(y);
    if (s.depth->format == PixelFormat::kD16)
      run(reinterpret_cast<uint16_t*>(base) + x0, maxv);
    else
      run(reinterpret_cast<uint32_t*>(base) + x0, maxv);
  };
  if (!s.alpha_test) depth_pass();
  g_counters.pixels += static_cast<uint64_t>(n);
  if (p.skip_color) {
    g_counters.color_skipped += static_cast<uint64_t>(n);
    return;
  }
  if (covered == 0) return;
  if (p.sprite && SpriteColor(p, y, x0, n, covered == n ? nullptr : mask)) {
    g_counters.row_cached += static_cast<uint64_t>(n);
    g_counters.sprite_spans += static_cast<uint64_t>(n);
    return;
  }

  float ws[kChunk];
  if (p.persp || (s.fog && s.fog_table_mode != 0 && s.fog_table_w)) {
    float r0 = p.rhw.At(x0, fy);
    for (int i = 0; i < n; ++i) {
      float r = r0 + p.rhw.dx * static_cast<float>(i);
      ws[i] = r > 0 ? 1.0f / r : 0.0f;
    }
  }
  auto eval = [&](const Plane& pl, float* out) {
    float c0 = pl.At(x0, fy);
    if (p.persp) {
      for (int i = 0; i < n; ++i) out[i] = (c0 + pl.dx * static_cast<float>(i)) * ws[i];
    } else {
      for (int i = 0; i < n; ++i) out[i] = c0 + pl.dx * static_cast<float>(i);
    }
  };
  auto eval_color = [&](const Plane* planes, bool flat, uint32_t konst, uint32_t* out) {
    if (flat) {
      for (int i = 0; i < n; ++i) out[i] = konst;
      return;
    }
    float ch[4][kChunk];
    for (int c = 0; c < 4; ++c) eval(planes[c], ch[c]);
    for (int i = 0; i < n; ++i)
      out[i] = (ClampByte(ch[3][i]) << 24) | (ClampByte(ch[0][i]) << 16) |
               (ClampByte(ch[1][i]) << 8) | ClampByte(ch[2][i]);
  };

  uint32_t diffuse[kChunk], specular[kChunk];
  eval_color(p.diffuse, p.diffuse_flat, p.diffuse_const, diffuse);
  if (p.need_specular || p.vertex_fog) eval_color(p.specular, p.specular_flat, p.specular_const, specular);

  uint32_t tex[kRasterStages][kChunk];
  for (int k = 0; k < p.stage_count; ++k) {
    const StagePlan& sp = p.stages[k];
    if (!sp.tex) {
      for (int i = 0; i < n; ++i) tex[k][i] = 0xFFFFFFFFu;
      continue;
    }
    float us[kChunk], vs[kChunk];
    eval(sp.u, us);
    if (!p.persp && sp.v.dx == 0 && sp.linear) {
      float v = sp.v.At(x0, fy);
      bool done = WithFormat(sp.tex->format, [&]<PixelFormat F>() {
        return SampleRow<F>(sp, us, v, n, tex[k]);
      });
      if (done) {
        g_counters.row_cached += static_cast<uint64_t>(n);
        continue;
      }
    }
    eval(sp.v, vs);
    WithFormat(sp.tex->format, [&]<PixelFormat F>() { SampleGeneric<F>(sp, us, vs, n, tex[k]); });
  }

  if (p.fused) {
    FusedSprite(s, s.target->Row(y) + static_cast<size_t>(x0) * 4, n, mask, covered == n, tex[0],
                p.diffuse_const);
    return;
  }
  uint32_t color[kChunk];
  CombineStages(p, n, diffuse, specular, tex, color);

  if (s.specular && !(p.specular_flat && (p.specular_const & 0xFFFFFF) == 0)) {
    for (int i = 0; i < n; ++i) {
      uint32_t c = color[i], sp = specular[i], r = c & 0xFF000000u;
      for (int sh = 0; sh < 24; sh += 8)
        r |= std::min(255u, ((c >> sh) & 255) + ((sp >> sh) & 255)) << sh;
      color[i] = r;
    }
  }
  if (s.fog) {
    uint32_t fr = (s.fog_color >> 16) & 255, fg = (s.fog_color >> 8) & 255, fb = s.fog_color & 255;
    for (int i = 0; i < n; ++i) {
      uint32_t f;
      if (s.fog_table_mode == 0) {
        f = specular[i] >> 24;
      } else {
        float d = s.fog_table_w ? ws[i] : zs[i];
        f = static_cast<uint32_t>(FogFactor(s, d) * 255.0f + 0.5f);
      }
      uint32_t c = color[i];
      uint32_t r = Mul255((c >> 16) & 255, f) + Mul255(fr, 255 - f);
      uint32_t g = Mul255((c >> 8) & 255, f) + Mul255(fg, 255 - f);
      uint32_t b = Mul255(c & 255, f) + Mul255(fb, 255 - f);
      color[i] = (c & 0xFF000000u) | (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) |
                 std::min(b, 255u);
    }
  }
  if (s.alpha_test) {
    for (int i = 0; i < n; ++i)
      if (!Compare(s.alpha_func, color[i] >> 24, s.alpha_ref & 255)) mask[i] = 0;
    depth_pass();
  }
  uint8_t* row = s.target->Row(y);
  WithFormat(s.target->format, [&]<PixelFormat F>() { WriteSpan<F>(s, row, x0, n, mask, color); });
}

// True when the blend leaves the destination as it is whatever the colour: alpha is 0 at every
// pixel under source alpha over inverse source alpha.
bool AlphaProvablyZero(const Plan& p, const RasterVertex* v[3]) {
  const RasterState& s = *p.s;
  if (!s.blend || s.alpha_test) return false;
  bool pair = (s.src_blend == 5 && s.dest_blend == 6) || s.src_blend == 12;
  if (!pair) return false;
  bool diffuse_zero = p.diffuse_flat ? (p.diffuse_const >> 24) == 0
                                     : (v[0]->diffuse[3] <= 0 && v[1]->diffuse[3] <= 0 &&
                                        v[2]->diffuse[3] <= 0);
  bool zero = diffuse_zero;  // current at stage 0 is the diffuse colour
  for (int k = 0; k < p.stage_count; ++k) {
    const RasterStage& st = *p.stages[k].stage;
    auto arg_zero = [&](uint32_t arg) {
      if (arg & 0x10) return false;
      switch (arg & 0xF) {
        case 0: return diffuse_zero;
        case 1: return zero;
        case 3: return (s.texture_factor >> 24) == 0;
        default: return false;
      }
    };
    switch (st.alpha_op) {
      case 1: break;
      case 2: zero = arg_zero(st.alpha_arg1); break;
      case 3: zero = arg_zero(st.alpha_arg2); break;
      case 4: zero = arg_zero(st.alpha_arg1) || arg_zero(st.alpha_arg2); break;
      default: zero = false; break;
    }
  }
  return zero;
}

}  // namespace

// ---- Public ---------------------------------------------------------------------------------------------

RasterCounters& GetRasterCounters() { return g_counters; }

RasterKernels RasterBestKernels() { return BestKernels(); }

bool RasterUseKernels(RasterKernels set) {
  if (set == RasterKernels::kAvx2 && BestKernels() != RasterKernels::kAvx2) return false;
  g_kernels = set == RasterKernels::kGeneral ? nullptr
              : set == RasterKernels::kAvx2  ? &kAvx2Kernels
                                             : &kSse2Kernels;
  return true;
}

uint32_t DepthMaxValue(PixelFormat format) {
  switch (format) {
    case PixelFormat::kD16: return 0xFFFFu;
    case PixelFormat::kD24X8: return 0xFFFFFFu;
    default: return 0xFFFFFFFFu;
  }
}

void ClearDepth(PixelBuffer* depth, float z, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, depth->width), y1 = std::min(y1, depth->height);
  if (x1 <= x0 || y1 <= y0) return;
  if (!(z > 0)) z = 0;
  if (z > 1) z = 1;
  uint32_t q = static_cast<uint32_t>(static_cast<double>(z) * DepthMaxValue(depth->format) + 0.5);
  for (int y = y0; y < y1; ++y) {
    if (depth->format == PixelFormat::kD16)
      std::fill_n(reinterpret_cast<uint16_t*>(depth->Row(y)) + x0, x1 - x0, static_cast<uint16_t>(q));
    else
      std::fill_n(reinterpret_cast<uint32_t*>(depth->Row(y)) + x0, x1 - x0, q);
  }
}

void ClearPixels(PixelBuffer* target, uint32_t argb, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, target->width), y1 = std::min(y1, target->height);
  if (x1 <= x0 || y1 <= y0) return;
  WithFormat(target->format, [&]<PixelFormat F>() {
    uint8_t first[4];
    WriteArgb<F>(argb, first);
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = target->Row(y) + static_cast<size_t>(x0) * kBytes<F>;
      const size_t n = static_cast<size_t>(x1 - x0);
      if constexpr (kBytes<F> == 4) {
        uint32_t v;
        std::memcpy(&v, first, 4);
        std::fill_n(reinterpret_cast<uint32_t*>(p), n, v);
      } else if constexpr (kBytes<F> == 2) {
        uint16_t v;
        std::memcpy(&v, first, 2);
        std::fill_n(reinterpret_cast<uint16_t*>(p), n, v);
      } else {
        for (size_t x = 0; x < n; ++x) std::memcpy(p + x * kBytes<F>, first, kBytes<F>);
      }
    }
  });
}

uint32_t PixelToArgb(PixelFormat format, const uint8_t* pixel) {
  return WithFormat(format, [&]<PixelFormat F>() { return ReadArgb<F>(pixel); });
}

void ArgbToPixel(PixelFormat format, uint32_t argb, uint8_t* pixel) {
  WithFormat(format, [&]<PixelFormat F>() { WriteArgb<F>(argb, pixel); });
}

void RasterModulateBytesScalar(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(Mul255(a[i], b[i]));
}

void RasterModulateBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  int i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i lo = Mul255Epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    __m128i hi = Mul255Epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  RasterModulateBytesScalar(a + i, b + i, out + i, n - i);
}

void RasterBlendBytesScalar(const uint8_t* s, const uint8_t* fs, const uint8_t* d,
                            const uint8_t* fd, uint8_t* out, int n) {
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(std::min(255u, Mul255(s[i], fs[i]) + Mul255(d[i], fd[i])));
}

void RasterBlendBytes(const uint8_t* s, const uint8_t* fs, const uint8_t* d, const uint8_t* fd,
                      uint8_t* out, int n) {
  int i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    auto ld = [&](const uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    };
    __m128i vs = ld(s), vfs = ld(fs), vd = ld(d), vfd = ld(fd);
    __m128i lo = _mm_add_epi16(Mul255Epi16(_mm_unpacklo_epi8(vs, zero), _mm_unpacklo_epi8(vfs, zero)),
                               Mul255Epi16(_mm_unpacklo_epi8(vd, zero), _mm_unpacklo_epi8(vfd, zero)));
    __m128i hi = _mm_add_epi16(Mul255Epi16(_mm_unpackhi_epi8(vs, zero), _mm_unpackhi_epi8(vfs, zero)),
                               Mul255Epi16(_mm_unpackhi_epi8(vd, zero), _mm_unpackhi_epi8(vfd, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  RasterBlendBytesScalar(s + i, fs + i, d + i, fd + i, out + i, n - i);
}

void RasterLerpRowsScalar(const uint32_t* r0, const uint32_t* r1, int weight, uint32_t* out,
                          int n) {
  for (int i = 0; i < n; ++i) out[i] = Lerp32(r0[i], r1[i], static_cast<uint32_t>(weight));
}

void RasterLerpRows(const uint32_t* r0, const uint32_t* r1, int weight, uint32_t* out, int n) {
  int i = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i wb = _mm_set1_epi16(static_cast<short>(weight));
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - weight));
  const __m128i half = _mm_set1_epi16(128);
  for (; i + 4 <= n; i += 4) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
    // a * (256 - w) + b * w + 128 fits 16 bits unsigned (at most 65408), as in Lerp32.
    __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wa),
                                    _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb)),
                      half),
        8);
    __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wa),
                                    _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb)),
                      half),
        8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  RasterLerpRowsScalar(r0 + i, r1 + i, weight, out + i, n - i);
}

void RasterTriangle(const RasterState& s, const RasterVertex& a, const RasterVertex& b,
                    const RasterVertex& c) {
  if (!s.target || s.clip_x1 <= s.clip_x0 || s.clip_y1 <= s.clip_y0) return;
  const RasterVertex* v[3] = {&a, &b, &c};
  for (const RasterVertex* p : v) {
    if (!Finite(p->x) || !Finite(p->y) || !Finite(p->z) || !Finite(p->rhw)) return;
    if (std::fabs(p->x) > kRasterGuardBand || std::fabs(p->y) > kRasterGuardBand) return;
  }
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = std::llround(static_cast<double>(v[i]->x) * kSub);
    Y[i] = std::llround(static_cast<double>(v[i]->y) * kSub);
  }
  int64_t cross = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (cross == 0) return;
  // cross > 0: clockwise on screen (y grows downward).
  if ((s.cull == 3 && cross < 0) || (s.cull == 2 && cross > 0)) return;
  // Flat shading takes the first vertex's colours whatever the order; keep it before swapping.
  const RasterVertex* first = v[0];
  if (cross < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }

  bool persp = !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
  if (persp && !(v[0]->rhw > 0 && v[1]->rhw > 0 && v[2]->rhw > 0)) return;

  Edge edges[3];
  for (int i = 0; i < 3; ++i) {
    int j = (i + 1) % 3;
    Edge& e = edges[i];
    e.x0 = X[i], e.y0 = Y[i], e.dx = X[j] - X[i], e.dy = Y[j] - Y[i];
    bool top_left = e.dy < 0 || (e.dy == 0 && e.dx > 0);
    e.bias = top_left ? 0 : -1;
  }
  int64_t ymin = std::min({Y[0], Y[1], Y[2]}), ymax = std::max({Y[0], Y[1], Y[2]});
  int row0 = static_cast<int>(std::max<int64_t>(FloorDiv(ymin + kSub - 1, kSub), s.clip_y0));
  int row1 = static_cast<int>(std::min<int64_t>(FloorDiv(ymax, kSub), s.clip_y1 - 1));
  if (row0 > row1) return;

  Setup st;
  st.x0 = static_cast<float>(X[0]) / kSub, st.y0 = static_cast<float>(Y[0]) / kSub;
  st.ex1 = static_cast<float>(X[1] - X[0]) / kSub, st.ey1 = static_cast<float>(Y[1] - Y[0]) / kSub;
  st.ex2 = static_cast<float>(X[2] - X[0]) / kSub, st.ey2 = static_cast<float>(Y[2] - Y[0]) / kSub;
  st.inv_det = 1.0f / (st.ex1 * st.ey2 - st.ex2 * st.ey1);

  Plan p;
  p.s = &s;
  p.persp = persp;
  p.z = st.MakePlane(v[0]->z, v[1]->z, v[2]->z);
  p.rhw = st.MakePlane(v[0]->rhw, v[1]->rhw, v[2]->rhw);
  auto w_of = [&](int i) { return persp ? v[i]->rhw : 1.0f; };
  auto uniform = [&](const float(RasterVertex::*field)[4]) {
    const float* f0 = v[0]->*field;
    const float* f1 = v[1]->*field;
    const float* f2 = v[2]->*field;
    for (int c = 0; c < 4; ++c)
      if (f0[c] != f1[c] || f0[c] != f2[c]) return false;
    return true;
  };
  p.diffuse_flat = !s.gouraud || uniform(&RasterVertex::diffuse);
  p.specular_flat = !s.gouraud || uniform(&RasterVertex::specular);
  p.diffuse_const = PackColor(s.gouraud ? v[0]->diffuse : first->diffuse);
  p.specular_const = PackColor(s.gouraud ? v[0]->specular : first->specular);
  for (int ch = 0; ch < 4; ++ch) {
    p.diffuse[ch] = st.MakePlane(v[0]->diffuse[ch] * w_of(0), v[1]->diffuse[ch] * w_of(1),
                                 v[2]->diffuse[ch] * w_of(2));
    p.specular[ch] = st.MakePlane(v[0]->specular[ch] * w_of(0), v[1]->specular[ch] * w_of(1),
                                  v[2]->specular[ch] * w_of(2));
  }
  p.vertex_fog = s.fog && s.fog_table_mode == 0;
  p.need_specular = s.specular;
  p.stage_count = 0;
  for (int k = 0; k < kRasterStages; ++k) {
    const RasterStage& rs = s.stages[k];
    if (rs.color_op == 1) break;
    StagePlan& sp = p.stages[p.stage_count++];
    sp.stage = &rs;
    sp.tex = (rs.texture && rs.texture->width > 0 && rs.texture->height > 0) ? rs.texture : nullptr;
    int set = rs.tex_set < 0 || rs.tex_set >= kRasterTexSets ? 0 : rs.tex_set;
    sp.u = st.MakePlane(v[0]->tex[set][0] * w_of(0), v[1]->tex[set][0] * w_of(1),
                        v[2]->tex[set][0] * w_of(2));
    sp.v = st.MakePlane(v[0]->tex[set][1] * w_of(0), v[1]->tex[set][1] * w_of(1),
                        v[2]->tex[set][1] * w_of(2));
    if (sp.tex) {
      // Minification or magnification from the texel footprint of one pixel at the centroid.
      float du = std::hypot(sp.u.dx, sp.u.dy) * sp.tex->width;
      float dv = std::hypot(sp.v.dx, sp.v.dy) * sp.tex->height;
      if (persp) {
        float r = (v[0]->rhw + v[1]->rhw + v[2]->rhw) / 3;
        du /= r, dv /= r;
      }
      sp.linear = std::max(du, dv) > 1.0f ? rs.min_linear : rs.mag_linear;
      int w = sp.tex->width, h = sp.tex->height;
      sp.w_mask = (w & (w - 1)) == 0 ? w - 1 : -1;
      sp.h_mask = (h & (h - 1)) == 0 ? h - 1 : -1;
      for (uint32_t arg : {rs.color_arg1, rs.color_arg2, rs.alpha_arg1, rs.alpha_arg2})
        if ((arg & 0xF) == 4) p.need_specular = true;
    }
  }
  p.skip_color = AlphaProvablyZero(p, v);
  {
    const RasterStage& s0 = s.stages[0];
    auto is = [](uint32_t a, uint32_t b, uint32_t x, uint32_t y) {
      return (a == x && b == y) || (a == y && b == x);
    };
    const PixelFormat tf = s.target->format;
    const bool target32 = tf == PixelFormat::kX8R8G8B8 || tf == PixelFormat::kA8R8G8B8;
    const bool target16 = tf == PixelFormat::kR5G6B5 || tf == PixelFormat::kX1R5G5B5 ||
                          tf == PixelFormat::kA1R5G5B5;
    const bool sprite_state = p.stage_count == 1 && p.stages[0].tex && p.diffuse_flat &&
              s0.color_op == 4 && s0.alpha_op == 4 && is(s0.color_arg1, s0.color_arg2, 0, 2) &&
              is(s0.alpha_arg1, s0.alpha_arg2, 0, 2) && !s.fog && !s.alpha_test &&
              !(s.specular && !(p.specular_flat && (p.specular_const & 0xFFFFFF) == 0)) &&
              (!s.blend || (s.src_blend == 5 && s.dest_blend == 6) || s.src_blend == 12 ||
               (s.src_blend == 2 && s.dest_blend == 1));
    p.fused = target32 && sprite_state;
    p.sprite = g_kernels && (target32 || target16) && sprite_state && !persp &&
               p.stages[0].linear && p.stages[0].v.dx == 0 &&
               (!(s.z_enable && s.depth) || p.z.dx == 0);
  }
  ++g_counters.triangles;

  for (int y = row0; y <= row1; ++y) {
    int64_t py = static_cast<int64_t>(y) * kSub;
    int64_t xl = s.clip_x0, xr = s.clip_x1 - 1;  // inclusive pixel range
    for (const Edge& e : edges) {
      // E(px) = dx (py - y0) - dy (16 px - x0) + bias >= 0
      int64_t k = e.dx * (py - e.y0) + e.dy * e.x0 + e.bias;
      if (e.dy > 0) {
        xr = std::min(xr, FloorDiv(k, e.dy * kSub));
      } else if (e.dy < 0) {
        int64_t d = -e.dy * kSub;
        xl = std::max(xl, -FloorDiv(k, d));  // ceil(-k / d)
      } else if (k < 0) {
        xr = xl - 1;
      }
    }
    for (int64_t x = xl; x <= xr; x += kChunk) {
      int n = static_cast<int>(std::min<int64_t>(kChunk, xr - x + 1));
      DrawChunk(p, y, static_cast<int>(x), n);
    }
  }
}
