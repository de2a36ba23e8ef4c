// Per-chunk colour work after sampling: the texture stages' combining, the blend factors and the
// write of a span into the target; and the sprite span record the vector kernels consume.
#pragma once

#include <cstdint>
#include <cstring>

#include "raster/pixel_formats.h"
#include "raster/triangle_plan.h"

namespace raster_internal {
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

inline void CombineStages(const Plan& p, int n, const uint32_t* diffuse, const uint32_t* specular,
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

inline void BlendFactors(uint32_t mode, bool is_src, const uint32_t* s, const uint32_t* d, int n,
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
inline void WriteSpan(const RasterState& s, uint8_t* row, int x0, int n, const uint8_t* mask,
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
// is drawn, else 1 where one is. opaque_texels: every texel of row has alpha 255 (a texture
// format without alpha), so the blend's alpha is the diffuse alpha at every pixel.
struct SpriteSpan {
  const uint32_t* row;
  int count, base;
  int32_t first;
  int64_t step;
  uint32_t diffuse;
  bool blend;
  bool opaque_texels = false;
  PixelFormat format;
  uint8_t* dest;
  int n;
  const uint8_t* mask;
};

}  // namespace raster_internal
