#include "raster/general_kernels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "raster/sampling.h"
#include "raster/vector_ops.h"

// The chunk is drawn in passes over small arrays, as DrawChunk draws it: the depth test, the
// per-pixel 1/w, the colours, each stage's texels, then the stage cascade, specular, fog and
// the write. Floating-point values are computed with the same operations in the same order as
// the general path (a multiply and an add are never fused: neither build targets FMA, which
// would let the compiler contract them), so that each lane rounds as its scalar counterpart
// does; the integer passes keep the roundings of Mul255 and Lerp32.

namespace raster_internal {

typedef float F32x8 __attribute__((vector_size(32)));
typedef int32_t I32x8 __attribute__((vector_size(32)));
typedef double F64x4 __attribute__((vector_size(32)));
typedef float F32x4 __attribute__((vector_size(16)));

// ---- Planes along a row -------------------------------------------------------------------------

// c + dx k at pixels k = i .. i + 7 of the chunk, as DrawChunk's evaluation rounds it.
KOVA_INLINE F32x8 Along(float c, float dx, int i) {
  const F32x8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
  return c + dx * (static_cast<float>(i) + lane);
}

// As ClampByte, per lane: 0 for NaN and values up to 0, 255 from 255 up, else v + 0.5 truncated.
KOVA_INLINE I32x8 ClampBytes(F32x8 v) {
  const F32x8 zero = {}, top = F32x8{} + 255.0f;
  v = v > zero ? v : zero;
  v = v + 0.5f;
  v = v < top ? v : top;
  return __builtin_convertvector(v, I32x8);
}

// Four planes' values at (x, y), each as Plane::At rounds it.
KOVA_INLINE void At4(const Plane* planes, double x, double y, float* out) {
  const F64x4 c = {planes[0].c, planes[1].c, planes[2].c, planes[3].c};
  const F32x4 dx = {planes[0].dx, planes[1].dx, planes[2].dx, planes[3].dx};
  const F32x4 dy = {planes[0].dy, planes[1].dy, planes[2].dy, planes[3].dy};
  const F64x4 v = c + __builtin_convertvector(dx, F64x4) * x + __builtin_convertvector(dy, F64x4) * y;
  StoreV(__builtin_convertvector(v, F32x4), out);
}

// Four planes (r, g, b, a) into packed colours over the chunk's groups of eight.
KOVA_INLINE void EvalColors(const Plane* planes, bool persp, const float* ws, int x0, double fy,
                            int lanes, uint32_t* out) {
  float c[4], d[4];
  At4(planes, x0, fy, c);
  for (int ch = 0; ch < 4; ++ch) d[ch] = planes[ch].dx;
  for (int i = 0; i < lanes; i += 8) {
    I32x8 b[4];
    for (int ch = 0; ch < 4; ++ch) {
      F32x8 v = Along(c[ch], d[ch], i);
      if (persp) v = v * LoadV<F32x8>(ws + i);
      b[ch] = ClampBytes(v);
    }
    StoreV((U32x8)((b[3] << 24) | (b[0] << 16) | (b[1] << 8) | b[2]), out + i);
  }
}

// ---- Texture sampling ---------------------------------------------------------------------------

// As TexelFixed (kFraction) or TexelNearest per lane; lanes out of range read texel 0.
template <bool kFraction>
KOVA_INLINE I32x8 TexelV(F32x8 t, int size) {
  F32x8 f = t * static_cast<float>(size);
  if constexpr (kFraction) f = f - 0.5f;
  const I32x8 ok = (f < 4194304.0f) & (f > -4194304.0f);  // false for NaN
  f = ok ? f : F32x8{};
  if constexpr (kFraction) f = f * 256.0f;
  const I32x8 i = __builtin_convertvector(f, I32x8);
  // Truncation toward zero, then one down where that rounded up: the floor.
  return (i + (I32x8)(f < __builtin_convertvector(i, F32x8))) & ok;
}

// As WrapCoord per lane: wrap on a power of two and clamp in the vector, the rest lane by lane.
KOVA_INLINE I32x8 WrapV(I32x8 i, int size, int mask, uint32_t mode) {
  if (mode == 3 || mode == 4) {
    i = i < 0 ? I32x8{} : i;
    return i < size ? i : I32x8{} + (size - 1);
  }
  if (mode != 2 && mask >= 0) return i & mask;
  for (int j = 0; j < 8; ++j) i[j] = WrapCoord(i[j], size, mask, mode);
  return i;
}

// The weights of four pixels (lanes 0..3 of f, each 0..256) spread over their channels.
KOVA_INLINE U16x16 Weights(const I32x4& f) {
  const U16x8 h = (U16x8)f;
  return __builtin_shufflevector(h, h, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6);
}
KOVA_INLINE U32x4 Half(const U32x8& v, int half) {
  return half ? __builtin_shufflevector(v, v, 4, 5, 6, 7) : __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
KOVA_INLINE I32x4 Half(const I32x8& v, int half) {
  return half ? __builtin_shufflevector(v, v, 4, 5, 6, 7) : __builtin_shufflevector(v, v, 0, 1, 2, 3);
}

// One stage's texels over the chunk's groups of eight, as SampleGeneric reads them.
template <typename Isa, PixelFormat F>
KOVA_INLINE void SampleLanes(const StagePlan& sp, const float* us, const float* vs, int n,
                             uint32_t* out) {
  const int lanes = (n + 7) & ~7;
  constexpr int bpp = kBytes<F>;
  const PixelBuffer& t = *sp.tex;
  const int w = t.width, h = t.height;
  const uint32_t au = sp.stage->address_u, av = sp.stage->address_v;
  for (int i = 0; i < lanes; i += 8) {
    const F32x8 u = LoadV<F32x8>(us + i), v = LoadV<F32x8>(vs + i);
    if (!sp.linear) {
      const I32x8 x = WrapV(TexelV<false>(u, w), w, sp.w_mask, au);
      const I32x8 y = WrapV(TexelV<false>(v, h), h, sp.h_mask, av);
      for (int j = 0; j < std::min(8, n - i); ++j) out[i + j] = ReadArgb<F>(t.Row(y[j]) + x[j] * bpp);
      continue;
    }
    const I32x8 tu = TexelV<true>(u, w), tv = TexelV<true>(v, h);
    const I32x8 xa = tu >> 8, ya = tv >> 8;
    const I32x8 x0 = WrapV(xa, w, sp.w_mask, au), x1 = WrapV(xa + 1, w, sp.w_mask, au);
    const I32x8 y0 = WrapV(ya, h, sp.h_mask, av), y1 = WrapV(ya + 1, h, sp.h_mask, av);
    // Only the chunk's own lanes read texels; the others stay 0.
    U32x8 t00 = {}, t01 = {}, t10 = {}, t11 = {};
    for (int j = 0; j < std::min(8, n - i); ++j) {
      const uint8_t* r0 = t.Row(y0[j]);
      const uint8_t* r1 = t.Row(y1[j]);
      t00[j] = ReadArgb<F>(r0 + x0[j] * bpp), t01[j] = ReadArgb<F>(r0 + x1[j] * bpp);
      t10[j] = ReadArgb<F>(r1 + x0[j] * bpp), t11[j] = ReadArgb<F>(r1 + x1[j] * bpp);
    }
    const I32x8 fx = tu & 255, fy = tv & 255;
    for (int half = 0; half < 2; ++half) {
      const U16x16 wy = Weights(Half(fy, half));
      const U16x16 a = LerpV(Widen<Isa>(Half(t00, half)), Widen<Isa>(Half(t10, half)), wy);
      const U16x16 b = LerpV(Widen<Isa>(Half(t01, half)), Widen<Isa>(Half(t11, half)), wy);
      StoreV(Narrow(LerpV(a, b, Weights(Half(fx, half)))), out + i + 4 * half);
    }
  }
}

// A plane's values over the chunk's groups of eight, divided by w when perspective.
KOVA_INLINE void EvalPlane(const Plane& pl, bool persp, const float* ws, int x0, double fy,
                           int lanes, float* out) {
  const float c = pl.At(x0, fy);
  for (int i = 0; i < lanes; i += 8) {
    F32x8 v = Along(c, pl.dx, i);
    if (persp) v = v * LoadV<F32x8>(ws + i);
    StoreV(v, out + i);
  }
}

// One textured stage over the chunk: through the row sampler where DrawChunk takes it (an
// affine row of constant v, linear), else lane by lane.
template <typename Isa, PixelFormat F>
KOVA_INLINE void SampleStage(const Plan& p, const StagePlan& sp, const float* ws, int y, int x0,
                             int n, uint32_t* out) {
  const double fy = y;
  const int lanes = (n + 7) & ~7;
  alignas(32) float us[kChunk], vs[kChunk];
  EvalPlane(sp.u, p.persp, ws, x0, fy, lanes, us);
  if (!p.persp && sp.v.dx == 0 && sp.linear && SampleRow<F>(sp, us, sp.v.At(x0, fy), n, out)) {
    g_counters.row_cached += static_cast<uint64_t>(n);
    std::fill(out + n, out + lanes, 0u);  // lanes past the row's texels, never written out
    return;
  }
  EvalPlane(sp.v, p.persp, ws, x0, fy, lanes, vs);
  SampleLanes<Isa, F>(sp, us, vs, n, out);
}

// ---- Stages, specular and fog over four pixels --------------------------------------------------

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
KOVA_INLINE U16x16 ShadeV(const Plan& p, Pixels4& px, const uint32_t (*tex)[kChunk], int i,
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

// ---- Depth ---------------------------------------------------------------------------------------

// round(z maxv) of eight depths z (as float; 0..1), computed in double as the general path
// does and truncated: floor(x - 2^31) + 2^31 stays in the signed conversions' range for every
// depth format, 32 bits included, and x - 2^31 is exact in double.
KOVA_INLINE U32x4 QuantiseDepth4(const F32x4& z, double maxv) {
  const F64x4 x = __builtin_convertvector(z, F64x4) * maxv + 0.5 - 2147483648.0;
  I32x4 t = __builtin_convertvector(x, I32x4);
  t = t + __builtin_convertvector(__builtin_convertvector(t, F64x4) > x, I32x4);
  return (U32x4)t ^ 0x80000000u;
}
// Lanes 4..7 are quantised only when the group has them (most rows of small triangles don't).
KOVA_INLINE U32x8 QuantiseDepth(const F32x8& z, double maxv, int count) {
  const U32x4 lo = QuantiseDepth4(__builtin_shufflevector(z, z, 0, 1, 2, 3), maxv);
  const U32x4 hi =
      count > 4 ? QuantiseDepth4(__builtin_shufflevector(z, z, 4, 5, 6, 7), maxv) : U32x4{};
  return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

// DrawChunk's depth pass over n pixels: z clamped to 0..1, quantised in double, tested, written
// where it passes; mask[i] = pass. Returns the passing count. A last group of fewer than eight
// runs on a copy, so that nothing past the span is read or written.
template <typename Z, uint32_t kFunc>
KOVA_INLINE int DepthLoop(Z* zrow, int n, float z0, float dz, double maxv, uint32_t key_mask,
                          bool write, uint8_t* mask) {
  using ZV = std::conditional_t<sizeof(Z) == 4, U32x8, U16x8>;
  int covered = 0;
  for (int i = 0; i < n; i += 8) {
    const int count = std::min(8, n - i);
    Z part[8] = {};
    Z* z_at = count == 8 ? zrow + i : part;
    for (int j = 0; j < count && count < 8; ++j) part[j] = zrow[i + j];
    F32x8 z = Along(z0, dz, i);
    z = z < 0.0f ? F32x8{} : z;
    z = z > 1.0f ? F32x8{} + 1.0f : z;
    const U32x8 q = QuantiseDepth(z, maxv, count);
    const U32x8 old = __builtin_convertvector(LoadV<ZV>(z_at), U32x8);
    const U32x8 pass = CompareV<kFunc>(q, old & key_mask);
    const unsigned bits = LaneBits(pass) & ((1u << count) - 1);
    const uint64_t bytes = BitsToBytes(bits);
    std::memcpy(mask + i, &bytes, 8);
    covered += __builtin_popcount(bits);
    if (write && bits) {
      StoreV(__builtin_convertvector((q & pass) | (old & ~pass), ZV), z_at);
      for (int j = 0; j < count && count < 8; ++j) zrow[i + j] = part[j];
    }
  }
  return covered;
}

template <typename Z>
KOVA_INLINE int DepthFuncs(const RasterState& s, Z* zrow, int n, float z0, float dz,
                           uint32_t key_mask, uint8_t* mask) {
  const double maxv = DepthMaxValue(s.depth->format);
  const bool w = s.z_write;
  switch (s.z_func) {
    case 1: return DepthLoop<Z, 1>(zrow, n, z0, dz, maxv, key_mask, w, mask);
    case 2: return DepthLoop<Z, 2>(zrow, n, z0, dz, maxv, key_mask, w, mask);
    case 3: return DepthLoop<Z, 3>(zrow, n, z0, dz, maxv, key_mask, w, mask);
    case 4: return DepthLoop<Z, 4>(zrow, n, z0, dz, maxv, key_mask, w, mask);
    case 5: return DepthLoop<Z, 5>(zrow, n, z0, dz, maxv, key_mask, w, mask);
    case 6: return DepthLoop<Z, 6>(zrow, n, z0, dz, maxv, key_mask, w, mask);
    case 7: return DepthLoop<Z, 7>(zrow, n, z0, dz, maxv, key_mask, w, mask);
    default: return DepthLoop<Z, 8>(zrow, n, z0, dz, maxv, key_mask, w, mask);
  }
}

KOVA_INLINE int DepthPass(const Plan& p, int y, int x0, int n, uint8_t* mask) {
  const RasterState& s = *p.s;
  const float z0 = p.z.At(x0, y) + s.z_bias;
  uint8_t* row = s.depth->Row(y);
  if (s.depth->format == PixelFormat::kD16)
    return DepthFuncs(s, reinterpret_cast<uint16_t*>(row) + x0, n, z0, p.z.dx, 0xFFFFu, mask);
  const uint32_t key_mask = s.depth->format == PixelFormat::kD24X8 ? 0xFFFFFFu : 0xFFFFFFFFu;
  return DepthFuncs(s, reinterpret_cast<uint32_t*>(row) + x0, n, z0, p.z.dx, key_mask, mask);
}

// ---- The chunk -----------------------------------------------------------------------------------

template <typename Isa, PixelFormat T>
KOVA_INLINE void ShadeAndWrite(const Plan& p, int y, int x0, int n, const uint8_t* mask, bool all,
                               const uint32_t* diffuse, const uint32_t* specular,
                               const uint32_t (*tex)[kChunk]) {
  const RasterState& s = *p.s;
  constexpr int bpp = kBytes<T>;
  constexpr bool kVectorStore = bpp == 4 || T == PixelFormat::kR5G6B5 ||
                                T == PixelFormat::kX1R5G5B5 || T == PixelFormat::kA1R5G5B5;
  const bool add_specular = s.specular && !(p.specular_flat && (p.specular_const & 0xFFFFFF) == 0);
  const bool blend = s.blend && !(s.src_blend == 2 && s.dest_blend == 1);
  const U16x16 fog_color = Widen<Isa>(U32x4{} + s.fog_color);
  Pixels4 px;
  px.factor = Widen<Isa>(U32x4{} + s.texture_factor);
  px.specular = U16x16{};
  uint8_t* dest = s.target->Row(y) + static_cast<size_t>(x0) * bpp;
  alignas(32) uint32_t color[kChunk];
  for (int i = 0; i < n; i += 4) {
    uint32_t m = 0x01010101u;
    if (!all) std::memcpy(&m, mask + i, 4);
    if (m == 0 && !blend) continue;
    px.diffuse = Widen<Isa>(LoadV<U32x4>(diffuse + i));
    if (specular) px.specular = Widen<Isa>(LoadV<U32x4>(specular + i));
    const U32x4 c = Narrow(ShadeV<Isa>(p, px, tex, i, add_specular, fog_color));
    if (blend) {
      StoreV(c, color + i);
    } else if (kVectorStore && i + 4 <= n && m == 0x01010101u) {
      StoreArgb4<T>(c, dest + i * bpp);
    } else {
      for (int j = 0; j < 4 && i + j < n; ++j)
        if (mask[i + j]) WriteArgb<T>(c[j], dest + (i + j) * bpp);
    }
  }
  if (blend) WriteSpan<T>(s, s.target->Row(y), x0, n, mask, color);
}

template <typename Isa>
KOVA_INLINE void GeneralChunkBody(const Plan& p, int y, int x0, int n) {
  const RasterState& s = *p.s;
  const double fy = y;
  const int lanes = (n + 7) & ~7;  // the float passes run over whole groups of eight
  alignas(32) uint8_t mask[kChunk + 8];
  int covered = n;
  if (s.z_enable && s.depth) {
    covered = DepthPass(p, y, x0, n, mask);
  } else {
    std::memset(mask, 1, static_cast<size_t>(n));
  }
  std::memset(mask + n, 0, 8);  // the lanes past the chunk
  g_counters.pixels += static_cast<uint64_t>(n);
  g_counters.general_spans += static_cast<uint64_t>(n);
  if (covered == 0) return;

  alignas(32) float ws[kChunk];
  if (p.persp) {
    const float r0 = p.rhw.At(x0, fy), dr = p.rhw.dx;
    for (int i = 0; i < lanes; i += 8) {
      const F32x8 r = Along(r0, dr, i);
      StoreV(r > 0.0f ? 1.0f / r : F32x8{}, ws + i);
    }
  }
  alignas(32) uint32_t diffuse[kChunk], specular[kChunk];
  if (p.diffuse_flat)
    std::fill_n(diffuse, lanes, p.diffuse_const);
  else
    EvalColors(p.diffuse, p.persp, ws, x0, fy, lanes, diffuse);
  const bool need_specular = p.need_specular || p.vertex_fog;
  if (need_specular) {
    if (p.specular_flat)
      std::fill_n(specular, lanes, p.specular_const);
    else
      EvalColors(p.specular, p.persp, ws, x0, fy, lanes, specular);
  }

  alignas(32) uint32_t tex[kRasterStages][kChunk];
  for (int k = 0; k < p.stage_count; ++k) {
    const StagePlan& sp = p.stages[k];
    if (!sp.tex) {
      std::fill_n(tex[k], lanes, 0xFFFFFFFFu);
      continue;
    }
    switch (sp.tex->format) {
      case PixelFormat::kR5G6B5: SampleStage<Isa, PixelFormat::kR5G6B5>(p, sp, ws, y, x0, n, tex[k]); break;
      case PixelFormat::kX1R5G5B5: SampleStage<Isa, PixelFormat::kX1R5G5B5>(p, sp, ws, y, x0, n, tex[k]); break;
      case PixelFormat::kA1R5G5B5: SampleStage<Isa, PixelFormat::kA1R5G5B5>(p, sp, ws, y, x0, n, tex[k]); break;
      case PixelFormat::kA4R4G4B4: SampleStage<Isa, PixelFormat::kA4R4G4B4>(p, sp, ws, y, x0, n, tex[k]); break;
      case PixelFormat::kR8G8B8: SampleStage<Isa, PixelFormat::kR8G8B8>(p, sp, ws, y, x0, n, tex[k]); break;
      case PixelFormat::kA8R8G8B8: SampleStage<Isa, PixelFormat::kA8R8G8B8>(p, sp, ws, y, x0, n, tex[k]); break;
      default: SampleStage<Isa, PixelFormat::kX8R8G8B8>(p, sp, ws, y, x0, n, tex[k]); break;
    }
  }

  const bool all = covered == n;
  const uint32_t* spec = need_specular ? specular : nullptr;
  switch (s.target->format) {
    case PixelFormat::kR5G6B5: ShadeAndWrite<Isa, PixelFormat::kR5G6B5>(p, y, x0, n, mask, all, diffuse, spec, tex); break;
    case PixelFormat::kX1R5G5B5: ShadeAndWrite<Isa, PixelFormat::kX1R5G5B5>(p, y, x0, n, mask, all, diffuse, spec, tex); break;
    case PixelFormat::kA1R5G5B5: ShadeAndWrite<Isa, PixelFormat::kA1R5G5B5>(p, y, x0, n, mask, all, diffuse, spec, tex); break;
    case PixelFormat::kA4R4G4B4: ShadeAndWrite<Isa, PixelFormat::kA4R4G4B4>(p, y, x0, n, mask, all, diffuse, spec, tex); break;
    case PixelFormat::kR8G8B8: ShadeAndWrite<Isa, PixelFormat::kR8G8B8>(p, y, x0, n, mask, all, diffuse, spec, tex); break;
    case PixelFormat::kA8R8G8B8: ShadeAndWrite<Isa, PixelFormat::kA8R8G8B8>(p, y, x0, n, mask, all, diffuse, spec, tex); break;
    default: ShadeAndWrite<Isa, PixelFormat::kX8R8G8B8>(p, y, x0, n, mask, all, diffuse, spec, tex); break;
  }
}
bool GeneralChunkFits(const Plan& p) {
  const RasterState& s = *p.s;
  return !s.alpha_test && !(s.fog && s.fog_table_mode != 0);
}

void GeneralSpansSse2(const Plan& p, const RowSpan* spans, int count) {
  for (int k = 0; k < count; ++k) GeneralChunkBody<Sse2>(p, spans[k].y, spans[k].x0, spans[k].n);
}

__attribute__((target("avx2"))) void GeneralSpansAvx2(const Plan& p, const RowSpan* spans,
                                                      int count) {
  for (int k = 0; k < count; ++k) GeneralChunkBody<Avx2>(p, spans[k].y, spans[k].x0, spans[k].n);
}

}  // namespace raster_internal
