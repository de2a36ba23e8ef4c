// The general kernel's colour work over four pixels at a time, as the general path computes it:
// the stage cascade (SelectArg and Op per channel), specular added, vertex fog. Every helper is
// inlined into the kernels of general_kernels.cpp, once per instruction set.
#pragma once

#include "raster/triangle_plan.h"
#include "raster/vector_ops.h"

namespace raster_internal {

struct Pixels4 {
  U16x16 diffuse, specular, texture, factor;
};

// As SelectArg.
KOVA_INLINE U16x16 ArgV(uint32_t arg, const Pixels4& px, const U16x16& current) {
  U16x16 v;
  switch (arg & 0xF) {
    case 0: v = px.diffuse; break;
    case 1: v = current; break;
    case 2: v = px.texture; break;
    case 3: v = px.factor; break;
    case 4: v = px.specular; break;
    default: v = Splat16(255); break;
  }
  if (arg & 0x10) v = 255 - v;
  if (arg & 0x20) v = AlphaV(v);
  return v;
}

KOVA_INLINE U16x16 MinByte(const U16x16& v) {
  const U16x16 top = Splat16(255);
  return v < top ? v : top;
}

KOVA_INLINE U16x16 BlendByV(const U16x16& a, const U16x16& b, const U16x16& alpha) {
  return (Mul255V(a, alpha) + Mul255V(b, 255 - alpha)) & 255;
}

// As Op, per channel.
KOVA_INLINE U16x16 OpV(uint32_t op, const U16x16& a, const U16x16& b, const Pixels4& px,
                       const U16x16& current) {
  switch (op) {
    case 2: return a;
    case 3: return b;
    case 4: return Mul255V(a, b);
    case 5: return MinByte(Mul255V(a, b) * 2);
    case 6: return MinByte(Mul255V(a, b) * 4);
    case 7: return MinByte(a + b);
    case 8: {
      const U16x16 t = a + b;
      return MinByte(t < 128 ? U16x16{} : t - 128);
    }
    case 10: return a > b ? a - b : U16x16{};
    case 12: return BlendByV(a, b, AlphaV(px.diffuse));
    case 13: return BlendByV(a, b, AlphaV(px.texture));
    case 14: return BlendByV(a, b, AlphaV(px.factor));
    case 16: return BlendByV(a, b, AlphaV(current));
    default: return a;
  }
}

constexpr U16x16 kAlphaLanes = {0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF,
                                0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF};

// The colour of four pixels: the stage cascade, then specular and vertex fog, as CombineStages
// and DrawChunk's passes after it compute them.
template <typename Isa>
KOVA_INLINE U16x16 ShadeV(const Plan& p, Pixels4& px, const uint32_t* const* tex, int i,
                          bool add_specular, const U16x16& fog_color) {
  U16x16 cur = px.diffuse;
  for (int k = 0; k < p.stage_count; ++k) {
    const RasterStage& st = *p.stages[k].stage;
    px.texture = Widen<Isa>(LoadV<U32x4>(tex[k] + i));
    const U16x16 color =
        OpV(st.color_op, ArgV(st.color_arg1, px, cur), ArgV(st.color_arg2, px, cur), px, cur);
    // The same operation on the same arguments for alpha (every modulating stage): its alpha
    // is the colour's.
    if (st.alpha_op == st.color_op && st.alpha_arg1 == st.color_arg1 &&
        st.alpha_arg2 == st.color_arg2) {
      cur = color;
      continue;
    }
    U16x16 alpha = cur;
    if (st.alpha_op != 1)
      alpha = OpV(st.alpha_op, ArgV(st.alpha_arg1, px, cur), ArgV(st.alpha_arg2, px, cur), px, cur);
    cur = (color & ~kAlphaLanes) | (alpha & kAlphaLanes);
  }
  if (add_specular) cur = MinByte(cur + (px.specular & ~kAlphaLanes));
  if (p.vertex_fog) {
    const U16x16 f = AlphaV(px.specular);
    const U16x16 fogged = MinByte(Mul255V(cur, f) + Mul255V(fog_color, 255 - f));
    cur = (fogged & ~kAlphaLanes) | (cur & kAlphaLanes);
  }
  return cur;
}

}  // namespace raster_internal
