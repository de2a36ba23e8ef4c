// The general kernel's colour work over four pixels at a time (eight in the AVX-512 kernel: V is
// U16x16 or U16x32, the channels of four or eight pixels), as the general path computes it:
// the stage cascade (SelectArg and Op per channel), specular added, vertex fog. Every helper is
// inlined into the kernels of general_kernels.cpp, once per instruction set.
#pragma once

#include "raster/triangle_plan.h"
#include "raster/vector_ops.h"

namespace raster_internal {

template <typename V>
struct PixelsV {
  V diffuse, specular, texture, factor;
};

// Packed pixels from p widened to channels: four for U16x16, eight for U16x32.
template <typename Isa, typename V>
KOVA_INLINE V WidenAt(const uint32_t* p) {
  if constexpr (sizeof(V) == 64)
    return Widen8(LoadV<U32x8>(p));
  else
    return Widen<Isa>(LoadV<U32x4>(p));
}

// Channels with every pixel's alpha lane set.
template <typename V>
KOVA_INLINE V AlphaLanes() {
  V m = {};
  for (int i = 3; i < static_cast<int>(sizeof(V) / 2); i += 4) m[i] = 0xFFFF;
  return m;
}

// As SelectArg.
template <typename V>
KOVA_INLINE V ArgV(uint32_t arg, const PixelsV<V>& px, const V& current) {
  V v;
  switch (arg & 0xF) {
    case 0: v = px.diffuse; break;
    case 1: v = current; break;
    case 2: v = px.texture; break;
    case 3: v = px.factor; break;
    case 4: v = px.specular; break;
    default: v = V{} + 255; break;
  }
  if (arg & 0x10) v = 255 - v;
  if (arg & 0x20) v = AlphaV(v);
  return v;
}

template <typename V>
KOVA_INLINE V MinByte(const V& v) {
  const V top = V{} + 255;
  return v < top ? v : top;
}

template <typename Isa, typename V>
KOVA_INLINE V BlendByV(const V& a, const V& b, const V& alpha) {
  return (Mul255Isa<Isa>(a, alpha) + Mul255Isa<Isa>(b, 255 - alpha)) & 255;
}

// As Op, per channel.
template <typename Isa, typename V>
KOVA_INLINE V OpV(uint32_t op, const V& a, const V& b, const PixelsV<V>& px, const V& current) {
  switch (op) {
    case 2: return a;
    case 3: return b;
    case 4: return Mul255Isa<Isa>(a, b);
    case 5: return MinByte(Mul255Isa<Isa>(a, b) * 2);
    case 6: return MinByte(Mul255Isa<Isa>(a, b) * 4);
    case 7: return MinByte(a + b);
    case 8: {
      const V t = a + b;
      return MinByte(t < 128 ? V{} : t - 128);
    }
    case 10: return a > b ? a - b : V{};
    case 12: return BlendByV<Isa>(a, b, AlphaV(px.diffuse));
    case 13: return BlendByV<Isa>(a, b, AlphaV(px.texture));
    case 14: return BlendByV<Isa>(a, b, AlphaV(px.factor));
    case 16: return BlendByV<Isa>(a, b, AlphaV(current));
    default: return a;
  }
}

// Whether the cascade is one stage that modulates its texture by the diffuse colour, colour and
// alpha alike (the arguments texture and diffuse or current, which is the diffuse colour at the
// first stage, either way round and without modifiers): the lit, textured case, which ShadeV
// then computes without reading the stage's operations at every step.
inline bool ModulatesTextureByDiffuse(const Plan& p) {
  if (p.stage_count != 1) return false;
  const RasterStage& st = *p.stages[0].stage;
  const auto diffuse = [](uint32_t arg) { return arg == 0 || arg == 1; };
  const bool args = (st.color_arg1 == 2 && diffuse(st.color_arg2)) ||
                    (st.color_arg2 == 2 && diffuse(st.color_arg1));
  return st.color_op == 4 && args && st.alpha_op == st.color_op &&
         st.alpha_arg1 == st.color_arg1 && st.alpha_arg2 == st.color_arg2;
}

// The colour of four pixels: the stage cascade (kModulate: the one stage that
// ModulatesTextureByDiffuse), then specular and vertex fog, as CombineStages and DrawChunk's
// passes after it compute them.
template <typename Isa, bool kModulate, typename V>
KOVA_INLINE V ShadeV(const Plan& p, PixelsV<V>& px, const uint32_t* const* tex, int i,
                     bool add_specular, const V& fog_color) {
  const V kAlphaLanes = AlphaLanes<V>();
  V cur = px.diffuse;
  if constexpr (kModulate) cur = Mul255Isa<Isa>(WidenAt<Isa, V>(tex[0] + i), cur);
  for (int k = 0; k < (kModulate ? 0 : p.stage_count); ++k) {
    const RasterStage& st = *p.stages[k].stage;
    px.texture = WidenAt<Isa, V>(tex[k] + i);
    const V color =
        OpV<Isa>(st.color_op, ArgV(st.color_arg1, px, cur), ArgV(st.color_arg2, px, cur), px, cur);
    // The same operation on the same arguments for alpha (every modulating stage): its alpha
    // is the colour's.
    if (st.alpha_op == st.color_op && st.alpha_arg1 == st.color_arg1 &&
        st.alpha_arg2 == st.color_arg2) {
      cur = color;
      continue;
    }
    V alpha = cur;
    if (st.alpha_op != 1)
      alpha = OpV<Isa>(st.alpha_op, ArgV(st.alpha_arg1, px, cur), ArgV(st.alpha_arg2, px, cur), px,
                       cur);
    cur = (color & ~kAlphaLanes) | (alpha & kAlphaLanes);
  }
  if (add_specular) cur = MinByte(cur + (px.specular & ~kAlphaLanes));
  if (p.vertex_fog) {
    const V f = AlphaV(px.specular);
    // Mul255(c, f) + Mul255(g, 255 - f) <= f + 255 - f for channels up to 255: no clamp.
    const V fogged = Mul255Isa<Isa>(cur, f) + Mul255Isa<Isa>(fog_color, 255 - f);
    cur = (fogged & ~kAlphaLanes) | (cur & kAlphaLanes);
  }
  return cur;
}

}  // namespace raster_internal
