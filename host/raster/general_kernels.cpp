#include "raster/general_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "raster/general_sample.h"
#include "raster/general_shade.h"
#include "raster/sampling.h"
#include "raster/vector_ops.h"

// A batch's row pieces (of several rows, and of several triangles) are packed one after
// another, so that each pass (depth quantisation, 1/w, colours, texels, the stage cascade,
// specular and fog) runs over whole groups of eight of them whatever the pieces' lengths, and
// only the reads and writes of the depth buffer and the target go piece by piece, in the order
// the pieces were given: a later triangle's depth test sees an earlier one's depth writes, and
// its blend the colours written before it. Every value is computed with the same operations in
// the same order as DrawChunk: each piece's plane values start at Plane::At of its first pixel,
// with its own triangle's plane, and step by that plane's dx as DrawChunk's do, and a multiply
// and an add are never fused (this file is built with contraction off, as the AVX-512 set's
// processors have FMA), so that each lane rounds as its scalar counterpart does; the integer
// passes keep the roundings of Mul255 and Lerp32.

namespace raster_internal {

typedef float F32x4 __attribute__((vector_size(16)));
typedef double F64x4 __attribute__((vector_size(32)));
typedef double F64x8 __attribute__((vector_size(64)));

#define KOVA_AVX512 "avx512f,avx512bw,avx512dq,avx512vl"

namespace {

constexpr int kDense = kBatchPixels + 8;  // the arrays' room, past the last group of eight

// What a stage without a texture reads: opaque white at every lane of a batch.
alignas(32) constexpr std::array<uint32_t, kDense> kWhiteTexels = [] {
  std::array<uint32_t, kDense> white{};
  white.fill(0xFFFFFFFFu);
  return white;
}();

// The batch's pieces spans[0 .. count), packed: piece j's pixels are at[j] .. at[j + 1).
struct Batch {
  const RowSpan* spans;
  int count, total;
  int at[kSpanRun + 1];
};

// A batch's packing: each packed pixel's piece and its place in it (0, 1, ...), and for each
// listed plane its value at each piece's first pixel and its step along the row (the dx of the
// piece's triangle). The lanes past the batch belong to its last piece.
struct Packing {
  alignas(32) int32_t piece[kDense];
  alignas(32) float index[kDense];
  alignas(32) float starts[kMaxPlanes][kSpanRun + 8];
  alignas(32) float steps[kMaxPlanes][kSpanRun + 8];
};

}  // namespace

// As ClampByte, per lane: 0 for NaN and values up to 0, 255 from 255 up, else v + 0.5 truncated.
KOVA_INLINE I32x8 ClampBytes(F32x8 v) {
  const F32x8 zero = {}, top = F32x8{} + 255.0f;
  v = v > zero ? v : zero;
  v = v + 0.5f;
  v = v < top ? v : top;
  return __builtin_convertvector(v, I32x8);
}

// ---- Packing -------------------------------------------------------------------------------------

// The batch's packing: each pixel's piece and place, then triangle by triangle the listed
// planes at its pieces' first pixels, four pieces at a time as Plane::At rounds each (the depth
// plus its bias, as DrawChunk adds it), and their steps. A triangle's last group of four runs
// into the next triangle's pieces, which that triangle then writes. The depth and target lines
// of the pieces are asked for now, ahead of the passes that read them.
KOVA_INLINE void PackPieces(const GeneralBatch& g, const Batch& b, Packing& pk) {
  const RasterState& s = *g.plan.s;
  const PlaneLayout& pl = g.layout;
  const bool depth = s.z_enable && s.depth;
  const int depth_bytes = depth ? BytesPerPixel(s.depth->format) : 0;
  const int target_bytes = BytesPerPixel(s.target->format);
  const F32x8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
  alignas(32) double xs[kSpanRun + 4], ys[kSpanRun + 4];
  for (int j = 0; j < b.count; ++j) {
    const RowSpan& sp = b.spans[j];
    xs[j] = sp.x0, ys[j] = sp.y;
    // Each piece's last group runs into the next piece's first pixels, which that piece writes.
    for (int i = 0; i < sp.n; i += 8) {
      StoreV(I32x8{} + j, pk.piece + b.at[j] + i);
      StoreV(static_cast<float>(i) + lane, pk.index + b.at[j] + i);
    }
    // The first and the last pixel's lines: a short piece crosses a line boundary as often as not.
    if (depth) {
      const uint8_t* z = s.depth->Row(sp.y) + static_cast<size_t>(sp.x0) * depth_bytes;
      PrefetchLine(z);
      PrefetchLine(z + static_cast<size_t>(sp.n - 1) * depth_bytes);
    }
    const uint8_t* t = s.target->Row(sp.y) + static_cast<size_t>(sp.x0) * target_bytes;
    PrefetchLine(t);
    PrefetchLine(t + static_cast<size_t>(sp.n - 1) * target_bytes);
  }
  StoreV(I32x8{} + (b.count - 1), pk.piece + b.total);
  StoreV(F32x8{}, pk.index + b.total);
  for (int j = b.count; j < b.count + 4; ++j) xs[j] = ys[j] = 0;
  for (int t = 0; t < g.triangles; ++t) {
    const int from = g.first[t], to = g.first[t + 1];
    for (int k = 0; k < pl.count; ++k) {
      const F64x4 c = F64x4{} + g.c[t][k];
      const F64x4 dx = F64x4{} + static_cast<double>(g.dx[t][k]);
      const F64x4 dy = F64x4{} + static_cast<double>(g.dy[t][k]);
      const F32x4 step = F32x4{} + g.dx[t][k];
      const float bias = k == pl.z ? s.z_bias : 0.0f;
      for (int j = from; j < to; j += 4) {
        const F32x4 v = __builtin_convertvector(c + dx * LoadV<F64x4>(xs + j) + dy * LoadV<F64x4>(ys + j), F32x4);
        StoreV(k == pl.z ? v + bias : v, pk.starts[k] + j);
        StoreV(step, pk.steps[k] + j);
      }
    }
  }
  for (int k = 0; k < pl.count; ++k) {  // read past the last piece, never used
    StoreV(F32x8{}, pk.starts[k] + b.count);
    StoreV(F32x8{}, pk.steps[k] + b.count);
  }
}

// The values of eight consecutive pieces (table[0 .. 7]) picked per lane. It carries the AVX2
// target and passes vectors through pointers, as Gather32 does.
inline __attribute__((target("avx2"))) void PickPieces(const float* table, const I32x8* which,
                                                       F32x8* out) {
  const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(which));
  _mm256_storeu_ps(reinterpret_cast<float*>(out), _mm256_permutevar8x32_ps(_mm256_loadu_ps(table), at));
}

// Plane k at packed pixels i .. i + 7: its piece's start plus its step times the place, as
// DrawChunk steps it. Eight consecutive pixels lie in at most eight consecutive pieces.
template <typename Isa>
KOVA_INLINE F32x8 PlaneAt(const Packing& pk, int k, int i) {
  const int first = pk.piece[i];
  const float* starts = pk.starts[k] + first;
  const float* steps = pk.steps[k] + first;
  const I32x8 which = LoadV<I32x8>(pk.piece + i) - first;
  F32x8 c, dx;
  if constexpr (std::is_same_v<Isa, Sse2>) {
    for (int j = 0; j < 8; ++j) c[j] = starts[which[j]], dx[j] = steps[which[j]];
  } else {
    PickPieces(starts, &which, &c);
    PickPieces(steps, &which, &dx);
  }
  return c + dx * LoadV<F32x8>(pk.index + i);
}

// Plane k's values at the batch's pixels, over whole groups of eight and one group of zeros past
// them (read by the row sampler's fallback). SSE2, which has no lane permutation for PlaneAt,
// makes them piece by piece, four a store (the same values: the place is a whole number either
// way); each piece's last four run into the next piece's pixels, which that piece then writes.
template <typename Isa>
KOVA_INLINE void Expand(const Packing& pk, int k, const Batch& b, float* out) {
  if constexpr (std::is_same_v<Isa, Sse2>) {
    const F32x4 lane = {0, 1, 2, 3};
    for (int j = 0; j < b.count; ++j) {
      const float c = pk.starts[k][j], dx = pk.steps[k][j];
      float* piece = out + b.at[j];
      const int n = b.spans[j].n;
      for (int i = 0; i < n; i += 4)
        StoreV(c + dx * (static_cast<float>(i) + lane), piece + i);
    }
    StoreV(F32x8{}, out + b.total);
  } else {
    int i = 0;
    for (; i < b.total; i += 8) StoreV(PlaneAt<Isa>(pk, k, i), out + i);
    StoreV(F32x8{}, out + i);
  }
}

// Plane k at packed pixels i .. i + 7: picked by PlaneAt, or (SSE2) read from the values that
// Expand made of it.
template <typename Isa>
KOVA_INLINE F32x8 PlaneFrom(const Packing& pk, int k, int i, const float* values) {
  if constexpr (std::is_same_v<Isa, Sse2>) return LoadV<F32x8>(values + i);
  return PlaneAt<Isa>(pk, k, i);
}
// The room for Expand's values where PlaneFrom reads them: planes of a whole batch for SSE2,
// nothing of use for the others.
template <typename Isa>
constexpr int kPlaneRoom = std::is_same_v<Isa, Sse2> ? kDense : 8;

// Four channel planes (r, g, b, a) from plane first on into packed colours.
template <typename Isa>
KOVA_INLINE void PackColors(const Packing& pk, int first, const Batch& b, const float* ws,
                            bool persp, uint32_t* out) {
  alignas(32) float values[4][kPlaneRoom<Isa>];
  if constexpr (std::is_same_v<Isa, Sse2>)
    for (int c = 0; c < 4; ++c) Expand<Isa>(pk, first + c, b, values[c]);
  for (int i = 0; i < b.total; i += 8) {
    I32x8 v[4];
    for (int c = 0; c < 4; ++c) {
      F32x8 x = PlaneFrom<Isa>(pk, first + c, i, values[c]);
      if (persp) x = x * LoadV<F32x8>(ws + i);
      v[c] = ClampBytes(x);
    }
    StoreV((U32x8)((v[3] << 24) | (v[0] << 16) | (v[1] << 8) | v[2]), out + i);
  }
}

// ---- Depth ---------------------------------------------------------------------------------------

// round(z maxv) of four depths z (as float; 0..1), computed in double as the general path does
// (y = z maxv + 1/2) and truncated. Without AVX-512's unsigned conversion, the signed one takes
// y below 2^31 as it is and y - 2^31 from 2^31 on, where that difference is exact; below 2^31
// it is not (its fraction would round away: 2^-33 in a 32-bit buffer went to 1). NaN gives 0.
KOVA_INLINE U32x4 QuantiseDepth4(const F32x4& z, double maxv) {
  const F64x4 y = __builtin_convertvector(z, F64x4) * maxv + 0.5;
  const F64x4 top = F64x4{} + 2147483648.0;
  const I32x4 high = __builtin_convertvector(y >= top, I32x4);
  const I32x4 low = __builtin_convertvector(y < top ? y : F64x4{}, I32x4);
  const I32x4 over = __builtin_convertvector(y >= top ? y - top : F64x4{}, I32x4);
  return (U32x4)(high ? over ^ static_cast<int32_t>(0x80000000u) : low);
}
// The same for a 16- or 24-bit buffer (maxv = 2^kBits - 1) in float, eight lanes an operation
// and no conversion to double, exactly: a = z 2^kBits is exact, and so are the sum hi + err of
// a - z = z maxv (Fast2Sum, as a >= z >= 0) and hi's fraction frac = hi - trunc(hi). As
// |err| <= half an ulp of hi (at most 1/2 below 2^24), floor(z maxv + 1/2) is trunc(hi), plus
// one where frac + err >= 1/2, that is err >= 1/2 - frac (exact where it matters: from hi = 1/4
// on; below it the answer is 0 either way). NaN is taken as 0, as the form in double gives it.
template <int kBits>
KOVA_INLINE U32x8 QuantiseDepthShort(F32x8 z) {
  static_assert(kBits == 16 || kBits == 24);
  z = z > 0.0f ? z : F32x8{};
  const F32x8 a = z * static_cast<float>(1 << kBits);
  const F32x8 hi = a - z;
  const F32x8 err = (a - hi) - z;
  const I32x8 whole = __builtin_convertvector(hi, I32x8);  // hi >= 0: truncation is the floor
  const F32x8 frac = hi - __builtin_convertvector(whole, F32x8);
  return (U32x8)(whole - (err >= 0.5f - frac));
}

// The same for a 32-bit buffer in float, eight lanes an operation, where every lane is 0 or
// from 2^-10 up (else false, and out untouched): there the double form gives a - 1 where z
// passes 1/2 + 2^-22, else a, for a = z 2^32 truncated. From 2^-9 on a is a whole number, and
// z maxv = a - z rounds to 53 bits as a less z rounded to 21 bits (half to even), which passes
// 1/2 only from 1/2 + 5 2^-24 on, and adding 1/2 to it is exact. (Checked against the double
// form for every float from 2^-10 to 1; from 2^-11 to 2^-10 it fails.) It carries the AVX2
// target and passes vectors through pointers, as Gather32 does.
inline __attribute__((target("avx2"))) bool QuantiseDepth32(const F32x8* z, U32x8* out) {
  const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(z));
  const __m256 whole = _mm256_or_ps(_mm256_cmp_ps(v, _mm256_set1_ps(0x1p-10f), _CMP_GE_OQ),
                                    _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_EQ_OQ));
  if (_mm256_movemask_ps(whole) != 0xFF) return false;  // NaN too
  const __m256 a = _mm256_mul_ps(v, _mm256_set1_ps(4294967296.0f));
  const __m256 top = _mm256_set1_ps(2147483648.0f);
  // From 2^31 on the signed conversion takes a - 2^31, exact there, and the top bit is put
  // back (a = 2^32, at z = 1, converts as 2^31 and comes to 0, less 1 below).
  const __m256 high = _mm256_cmp_ps(a, top, _CMP_GE_OQ);
  const __m256i low = _mm256_cvttps_epi32(_mm256_blendv_ps(a, _mm256_sub_ps(a, top), high));
  const __m256i q = _mm256_xor_si256(
      low, _mm256_and_si256(_mm256_castps_si256(high), _mm256_set1_epi32(static_cast<int>(0x80000000u))));
  const __m256 past = _mm256_cmp_ps(v, _mm256_set1_ps(0.5f + 0x1p-22f), _CMP_GT_OQ);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi32(q, _mm256_castps_si256(past)));
  return true;
}

template <typename Isa, int kBits>
KOVA_INLINE U32x8 QuantiseDepth(const F32x8& z, double maxv) {
  if constexpr (kBits < 32 && !std::is_same_v<Isa, Avx512>) {
    return QuantiseDepthShort<kBits>(z);
  } else if constexpr (std::is_same_v<Isa, Avx512>) {
    return __builtin_convertvector(__builtin_convertvector(z, F64x8) * maxv + 0.5, U32x8);
  } else {
    if constexpr (std::is_same_v<Isa, Avx2>) {
      U32x8 q;
      if (QuantiseDepth32(&z, &q)) return q;
    }
    const U32x4 lo = QuantiseDepth4(__builtin_shufflevector(z, z, 0, 1, 2, 3), maxv);
    const U32x4 hi = QuantiseDepth4(__builtin_shufflevector(z, z, 4, 5, 6, 7), maxv);
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
  }
}

// AVX-512's masked loads and stores of depth values: lanes holds the lanes read or written. They
// take and give vectors through pointers, as Gather32 does, for the same reason.
#define KOVA_AVX512_HELPER inline __attribute__((target(KOVA_AVX512)))
KOVA_AVX512_HELPER void LoadMasked(const uint32_t* z, unsigned lanes, U32x8* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_maskz_loadu_epi32(static_cast<__mmask8>(lanes), z));
}
KOVA_AVX512_HELPER void LoadMasked(const uint16_t* z, unsigned lanes, U32x8* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_cvtepu16_epi32(_mm_maskz_loadu_epi16(static_cast<__mmask8>(lanes), z)));
}
KOVA_AVX512_HELPER void StoreMasked(uint32_t* z, const U32x8* v, unsigned lanes) {
  _mm256_mask_storeu_epi32(z, static_cast<__mmask8>(lanes), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)));
}
KOVA_AVX512_HELPER void StoreMasked(uint16_t* z, const U32x8* v, unsigned lanes) {
  _mm_mask_storeu_epi16(z, static_cast<__mmask8>(lanes), _mm256_cvtepi32_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v))));
}

// count (1 .. 8) depth values from z on, the lanes past them 0, or (room: the row has eight
// values from z on) the values there. A piece of a small triangle is a few pixels long, so most
// groups are short ones: reading the row's values past the piece, which belong to this thread's
// row, costs less than reading lane by lane.
template <typename Isa, typename Z>
KOVA_INLINE U32x8 LoadDepth(const Z* z, int count, bool room) {
  using ZV = std::conditional_t<sizeof(Z) == 4, U32x8, U16x8>;
  if constexpr (std::is_same_v<Isa, Avx512>) {
    U32x8 v;
    LoadMasked(z, (1u << count) - 1, &v);
    return v;
  } else {
    if (count == 8 || room) return __builtin_convertvector(LoadV<ZV>(z), U32x8);
    U32x8 v = {};
    for (int j = 0; j < count; ++j) v[j] = z[j];
    return v;
  }
}

// q written at the lanes of bits (within the count from z on), the others left as they are:
// with room (old holds all eight values there, as LoadDepth read them), by writing old back.
template <typename Isa, typename Z>
KOVA_INLINE void StoreDepth(Z* z, const U32x8& q, const U32x8& old, unsigned bits, int count,
                            bool room) {
  using ZV = std::conditional_t<sizeof(Z) == 4, U32x8, U16x8>;
  if constexpr (std::is_same_v<Isa, Avx512>) {
    StoreMasked(z, &q, bits);
  } else if (count == 8 || room) {
    const I32x8 lane = {1, 2, 4, 8, 16, 32, 64, 128};
    const U32x8 pass = (U32x8)((lane & static_cast<int>(bits)) != 0);
    StoreV(__builtin_convertvector((q & pass) | (old & ~pass), ZV), z);
  } else {
    for (; bits; bits &= bits - 1) {
      const int j = __builtin_ctz(bits);
      z[j] = static_cast<Z>(q[j]);
    }
  }
}

// Each packed pixel's depth (its piece's start stepped by its step, as DrawChunk steps it)
// clamped to 0..1 and quantised, over whole groups of eight, and zeros past them.
template <typename Isa, int kBits>
KOVA_INLINE void QuantiseDepths(const Packing& pk, int k, const Batch& b, double maxv,
                                uint32_t* out) {
  alignas(32) float values[kPlaneRoom<Isa>];
  if constexpr (std::is_same_v<Isa, Sse2>) Expand<Isa>(pk, k, b, values);
  int i = 0;
  for (; i < b.total; i += 8) {
    F32x8 z = PlaneFrom<Isa>(pk, k, i, values);
    z = z < 0.0f ? F32x8{} : z;
    z = z > 1.0f ? F32x8{} + 1.0f : z;
    StoreV(QuantiseDepth<Isa, kBits>(z, maxv), out + i);
  }
  StoreV(U32x8{}, out + i);
}

// DrawChunk's depth pass over the batch, piece by piece in order: each pixel's quantised depth
// (qs, packed) tested against the buffer and written where it passes; mask[i] = pass. Returns
// the passing count.
template <typename Isa, typename Z, uint32_t kFunc>
KOVA_INLINE int DepthTest(const RasterState& s, const Batch& b, const uint32_t* qs,
                          uint32_t key_mask, uint8_t* mask) {
  const bool write = s.z_write;
  const int width = s.depth->width;
  int covered = 0;
  for (int j = 0; j < b.count; ++j) {
    const RowSpan& sp = b.spans[j];
    Z* zrow = reinterpret_cast<Z*>(s.depth->Row(sp.y)) + sp.x0;
    uint8_t* mj = mask + b.at[j];  // eight bytes a group: the next piece overwrites the excess
    const uint32_t* qj = qs + b.at[j];  // the lanes past the piece are the next piece's
    if (!std::is_same_v<Isa, Avx512> && sp.n <= 8 && sp.x0 + 8 <= width) {
      // One group with room, the usual piece, without a branch on what the test gives: where no
      // pixel passes, the values read are written back as they were.
      const U32x8 qv = LoadV<U32x8>(qj);
      const U32x8 old = LoadDepth<Isa>(zrow, sp.n, true);
      const unsigned bits = LaneBits<Isa>(CompareV<kFunc>(qv, old & key_mask)) & ((1u << sp.n) - 1);
      const uint64_t bytes = BitsToBytes(bits);
      std::memcpy(mj, &bytes, 8);
      covered += static_cast<int>((bytes * 0x0101010101010101ull) >> 56);
      if (write) StoreDepth<Isa>(zrow, qv, old, bits, sp.n, true);
      continue;
    }
    for (int i = 0; i < sp.n; i += 8) {
      const int count = std::min(8, sp.n - i);
      const U32x8 qv = LoadV<U32x8>(qj + i);
      const bool room = sp.x0 + i + 8 <= width;
      const U32x8 old = LoadDepth<Isa>(zrow + i, count, room);
      const unsigned bits = LaneBits<Isa>(CompareV<kFunc>(qv, old & key_mask)) & ((1u << count) - 1);
      const uint64_t bytes = BitsToBytes(bits);
      std::memcpy(mj + i, &bytes, 8);
      covered += static_cast<int>((bytes * 0x0101010101010101ull) >> 56);  // bytes of 0 or 1
      if (write && bits) StoreDepth<Isa>(zrow + i, qv, old, bits, count, room);
    }
  }
  return covered;
}

template <typename Isa, typename Z, int kBits>
KOVA_INLINE int DepthFuncs(const RasterState& s, const Batch& b, const Packing& pk, int k,
                           uint32_t key_mask, uint8_t* mask) {
  alignas(32) uint32_t qs[kDense];
  QuantiseDepths<Isa, kBits>(pk, k, b, DepthMaxValue(s.depth->format), qs);
  switch (s.z_func) {
    case 1: return DepthTest<Isa, Z, 1>(s, b, qs, key_mask, mask);
    case 2: return DepthTest<Isa, Z, 2>(s, b, qs, key_mask, mask);
    case 3: return DepthTest<Isa, Z, 3>(s, b, qs, key_mask, mask);
    case 4: return DepthTest<Isa, Z, 4>(s, b, qs, key_mask, mask);
    case 5: return DepthTest<Isa, Z, 5>(s, b, qs, key_mask, mask);
    case 6: return DepthTest<Isa, Z, 6>(s, b, qs, key_mask, mask);
    case 7: return DepthTest<Isa, Z, 7>(s, b, qs, key_mask, mask);
    default: return DepthTest<Isa, Z, 8>(s, b, qs, key_mask, mask);
  }
}

// The depth pass over plane k (z).
template <typename Isa>
KOVA_INLINE int DepthPass(const RasterState& s, const Batch& b, const Packing& pk, int k,
                          uint8_t* mask) {
  if (s.depth->format == PixelFormat::kD16)
    return DepthFuncs<Isa, uint16_t, 16>(s, b, pk, k, 0xFFFFu, mask);
  if (s.depth->format == PixelFormat::kD24X8)
    return DepthFuncs<Isa, uint32_t, 24>(s, b, pk, k, 0xFFFFFFu, mask);
  return DepthFuncs<Isa, uint32_t, 32>(s, b, pk, k, 0xFFFFFFFFu, mask);
}

// ---- Texels ----------------------------------------------------------------------------------------

// A stage's texture coordinates at packed pixels i .. i + 7, made from its planes u and v as
// Expand makes them (and multiplied by w when perspective) where the sampler reads them.
template <typename Isa>
struct PlaneCoords {
  const Packing& pk;
  int u, v;
  const float* ws;  // null when affine
  KOVA_INLINE void At(int i, F32x8& out_u, F32x8& out_v) const {
    out_u = PlaneAt<Isa>(pk, u, i), out_v = PlaneAt<Isa>(pk, v, i);
    if (ws) {
      const F32x8 w = LoadV<F32x8>(ws + i);
      out_u = out_u * w, out_v = out_v * w;
    }
  }
};

// Stage k's texels over the batch: through the row sampler, piece by piece, where DrawChunk
// takes it (an affine row of constant v, linear), else over the packed coordinates (made as
// the AVX2 sampler reads them).
template <typename Isa, PixelFormat F>
KOVA_INLINE void SampleStage(const Plan& p, int k, const PlaneLayout& pl, const Batch& b,
                             const Packing& pk, const float* ws, uint32_t* out) {
  const StagePlan& sp = p.stages[k];
  const bool row_sampler = !p.persp && sp.v.dx == 0 && sp.linear;
  if (std::is_same_v<Isa, Avx2> && !row_sampler) {
    SampleLanesAt<Isa, F>(sp, PlaneCoords<Isa>{pk, pl.u[k], pl.v[k], p.persp ? ws : nullptr},
                          b.total, out);
    return;
  }
  alignas(32) float us[kDense], vs[kDense];
  Expand<Isa>(pk, pl.u[k], b, us);
  Expand<Isa>(pk, pl.v[k], b, vs);
  if (p.persp) {
    for (int i = 0; i < b.total; i += 8) {
      const F32x8 w = LoadV<F32x8>(ws + i);
      StoreV(LoadV<F32x8>(us + i) * w, us + i);
      StoreV(LoadV<F32x8>(vs + i) * w, vs + i);
    }
  }
  if (row_sampler) {
    for (int j = 0; j < b.count; ++j) {
      const int at = b.at[j], n = b.spans[j].n;
      if (SampleRow<F>(sp, us + at, pk.starts[pl.v[k]][j], n, out + at))
        g_counters.row_cached += static_cast<uint64_t>(n);
      else  // its last group runs into the next piece's texels, which that piece then writes
        SampleLanes<Isa, F>(sp, us + at, vs + at, n, out + at);
    }
    StoreV(U32x8{}, out + b.total);
    return;
  }
  SampleLanes<Isa, F>(sp, us, vs, b.total, out);
}

// ---- Shading and the write ------------------------------------------------------------------------

// Eight colours from c written at the lanes of lanes.
KOVA_AVX512_HELPER void StoreColors(uint8_t* dest, const uint32_t* c, unsigned lanes) {
  _mm256_mask_storeu_epi32(dest, static_cast<__mmask8>(lanes), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)));
}
#undef KOVA_AVX512_HELPER

// The bits of eight mask bytes (each 0 or 1).
KOVA_INLINE unsigned MaskBits8(const uint8_t* mask) {
  const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi64(m, 7))) & 0xFF;
}

// The batch's colours written into the target piece by piece where mask says (blended through
// WriteSpan when the state blends).
template <typename Isa, PixelFormat T>
KOVA_INLINE void WritePieces(const RasterState& s, const Batch& b, const uint8_t* mask,
                             const uint32_t* color, bool blend) {
  constexpr int bpp = kBytes<T>;
  constexpr bool kVectorStore = bpp == 4 || T == PixelFormat::kR5G6B5 ||
                                T == PixelFormat::kX1R5G5B5 || T == PixelFormat::kA1R5G5B5;
  const int width = s.target->width;
  for (int j = 0; j < b.count; ++j) {
    const RowSpan& sp = b.spans[j];
    const uint8_t* m = mask + b.at[j];
    const uint32_t* c = color + b.at[j];
    uint8_t* row = s.target->Row(sp.y);
    if (blend) {
      WriteSpan<T>(s, row, sp.x0, sp.n, m, c);
      continue;
    }
    uint8_t* dest = row + static_cast<size_t>(sp.x0) * bpp;
    if constexpr (std::is_same_v<Isa, Avx512> && bpp == 4) {
      for (int i = 0; i < sp.n; i += 8) {
        const unsigned lanes = MaskBits8(m + i) & ((1u << std::min(8, sp.n - i)) - 1);
        if (lanes) StoreColors(dest + i * 4, c + i, lanes);
      }
      continue;
    } else if constexpr (bpp == 4) {
      // Eight at a time where the row has room: the pixels past the piece or failing the test
      // (in this thread's row) are read and written back as they were, as LoadDepth does. A
      // piece of one group is written so whatever passed, without a branch on it.
      const int room = width - sp.x0;
      const I32x8 lane = {1, 2, 4, 8, 16, 32, 64, 128};
      if (sp.n <= 8 && room >= 8) {
        const unsigned lanes = MaskBits8(m) & ((1u << sp.n) - 1);
        const U32x8 pass = (U32x8)((lane & static_cast<int>(lanes)) != 0);
        const U32x8 was = LoadV<U32x8>(dest);
        StoreV((LoadV<U32x8>(c) & pass) | (was & ~pass), dest);
        continue;
      }
      for (int i = 0; i < sp.n; i += 8) {
        const unsigned lanes = MaskBits8(m + i) & ((1u << std::min(8, sp.n - i)) - 1);
        if (!lanes) continue;
        if (i + 8 > room) {
          for (unsigned l = lanes; l; l &= l - 1) {
            const int k = __builtin_ctz(l);
            WriteArgb<T>(c[i + k], dest + (i + k) * 4);
          }
          continue;
        }
        const U32x8 pass = (U32x8)((lane & static_cast<int>(lanes)) != 0);
        const U32x8 was = LoadV<U32x8>(dest + i * 4);
        StoreV((LoadV<U32x8>(c + i) & pass) | (was & ~pass), dest + i * 4);
      }
      continue;
    }
    for (int i = 0; i < sp.n; i += 4) {
      uint32_t m4;
      std::memcpy(&m4, m + i, 4);
      if (kVectorStore && i + 4 <= sp.n && m4 == 0x01010101u) {
        StoreArgb4<T>(LoadV<U32x4>(c + i), dest + i * bpp);
      } else if (m4) {
        for (int k = 0; k < 4 && i + k < sp.n; ++k)
          if (m[i + k]) WriteArgb<T>(c[i + k], dest + (i + k) * bpp);
      }
    }
  }
}

// One colour at every pixel of a step, widened.
template <typename Isa, typename V>
KOVA_INLINE V WidenOne(uint32_t c) {
  const uint32_t eight[8] = {c, c, c, c, c, c, c, c};
  return WidenAt<Isa, V>(eight);
}

// The colours of the batch's pixels into color, a step at a time, skipping the steps that no
// pixel of shows (unless the state blends).
template <typename Isa, bool kModulate, typename V>
KOVA_INLINE void ShadePixels(const Plan& p, const Batch& b, const uint8_t* mask,
                             const uint32_t* diffuse, const uint32_t* specular,
                             const uint32_t* const* tex, bool add_specular, bool blend,
                             PixelsV<V>& px, uint32_t* color) {
  constexpr int kStep = sizeof(V) / 8;  // pixels a step
  using Mask = std::conditional_t<kStep == 8, uint64_t, uint32_t>;
  const V fog_color = WidenOne<Isa, V>(p.s->fog_color);
  for (int i = 0; i < b.total; i += kStep) {
    Mask m;
    std::memcpy(&m, mask + i, sizeof m);
    if (m == 0 && !blend) continue;
    if (diffuse) px.diffuse = WidenAt<Isa, V>(diffuse + i);
    if (specular) px.specular = WidenAt<Isa, V>(specular + i);
    StoreV(Narrow(ShadeV<Isa, kModulate>(p, px, tex, i, add_specular, fog_color)), color + i);
  }
}

// The stage cascade, specular and fog over the batch's pixels, four at a time (eight with
// AVX-512), skipping those that no pixel of shows, then the write. A flat colour comes as null
// (the plan's constant), and so does specular when nothing reads it.
template <typename Isa, PixelFormat T>
KOVA_INLINE void ShadeAndWrite(const Plan& p, const Batch& b, const uint8_t* mask,
                               const uint32_t* diffuse, const uint32_t* specular,
                               const uint32_t* const* tex) {
  using V = std::conditional_t<std::is_same_v<Isa, Avx512>, U16x32, U16x16>;
  const RasterState& s = *p.s;
  const bool add_specular = s.specular && !(p.specular_flat && (p.specular_const & 0xFFFFFF) == 0);
  const bool blend = s.blend && !(s.src_blend == 2 && s.dest_blend == 1);
  PixelsV<V> px;
  px.factor = WidenOne<Isa, V>(s.texture_factor);
  px.diffuse = WidenOne<Isa, V>(p.diffuse_const);
  px.specular = p.need_specular || p.vertex_fog ? WidenOne<Isa, V>(p.specular_const) : V{};
  alignas(32) uint32_t color[kDense];
  if (ModulatesTextureByDiffuse(p))
    ShadePixels<Isa, true>(p, b, mask, diffuse, specular, tex, add_specular, blend, px, color);
  else
    ShadePixels<Isa, false>(p, b, mask, diffuse, specular, tex, add_specular, blend, px, color);
  WritePieces<Isa, T>(s, b, mask, color, blend);
}

// ---- The batch ---------------------------------------------------------------------------------------

template <typename Isa>
KOVA_INLINE void DrawBatch(const GeneralBatch& g, const Batch& b) {
  const Plan& p = g.plan;
  const PlaneLayout& pl = g.layout;
  const RasterState& s = *p.s;
  Packing pk;
  PackPieces(g, b, pk);

  alignas(32) uint8_t mask[kDense];
  int covered = b.total;
  if (pl.z >= 0) {
    covered = DepthPass<Isa>(s, b, pk, pl.z, mask);
  } else {
    std::memset(mask, 1, static_cast<size_t>(b.total));
  }
  std::memset(mask + b.total, 0, 8);  // the lanes past the batch
  g_counters.pixels += static_cast<uint64_t>(b.total);
  g_counters.general_spans += static_cast<uint64_t>(b.total);
  ++g_counters.general_batches;
  if (covered == 0) return;

  alignas(32) float ws[kDense];
  if (p.persp) {
    Expand<Isa>(pk, pl.rhw, b, ws);
    for (int i = 0; i < b.total; i += 8) {
      const F32x8 r = LoadV<F32x8>(ws + i);
      StoreV(r > 0.0f ? 1.0f / r : F32x8{}, ws + i);
    }
  }
  alignas(32) uint32_t diffuse[kDense], specular[kDense];
  const uint32_t* diff = nullptr;
  if (!p.diffuse_flat) {
    PackColors<Isa>(pk, pl.diffuse, b, ws, p.persp, diffuse);
    diff = diffuse;
  }
  const uint32_t* spec = nullptr;
  if ((p.need_specular || p.vertex_fog) && !p.specular_flat) {
    PackColors<Isa>(pk, pl.specular, b, ws, p.persp, specular);
    spec = specular;
  }

  alignas(32) uint32_t texels[kRasterStages][kDense];
  const uint32_t* tex[kRasterStages];
  for (int k = 0; k < p.stage_count; ++k) {
    const StagePlan& sp = p.stages[k];
    if (!sp.tex) {
      tex[k] = kWhiteTexels.data();
      continue;
    }
    uint32_t* out = texels[k];
    tex[k] = out;
    switch (sp.tex->format) {
      case PixelFormat::kR5G6B5: SampleStage<Isa, PixelFormat::kR5G6B5>(p, k, pl, b, pk, ws, out); break;
      case PixelFormat::kX1R5G5B5: SampleStage<Isa, PixelFormat::kX1R5G5B5>(p, k, pl, b, pk, ws, out); break;
      case PixelFormat::kA1R5G5B5: SampleStage<Isa, PixelFormat::kA1R5G5B5>(p, k, pl, b, pk, ws, out); break;
      case PixelFormat::kA4R4G4B4: SampleStage<Isa, PixelFormat::kA4R4G4B4>(p, k, pl, b, pk, ws, out); break;
      case PixelFormat::kR8G8B8: SampleStage<Isa, PixelFormat::kR8G8B8>(p, k, pl, b, pk, ws, out); break;
      case PixelFormat::kA8R8G8B8: SampleStage<Isa, PixelFormat::kA8R8G8B8>(p, k, pl, b, pk, ws, out); break;
      default: SampleStage<Isa, PixelFormat::kX8R8G8B8>(p, k, pl, b, pk, ws, out); break;
    }
  }

  // Explicit cases rather than WithFormat: a lambda would not carry the kernel's target.
  switch (s.target->format) {
    case PixelFormat::kR5G6B5: ShadeAndWrite<Isa, PixelFormat::kR5G6B5>(p, b, mask, diff, spec, tex); break;
    case PixelFormat::kX1R5G5B5: ShadeAndWrite<Isa, PixelFormat::kX1R5G5B5>(p, b, mask, diff, spec, tex); break;
    case PixelFormat::kA1R5G5B5: ShadeAndWrite<Isa, PixelFormat::kA1R5G5B5>(p, b, mask, diff, spec, tex); break;
    case PixelFormat::kA4R4G4B4: ShadeAndWrite<Isa, PixelFormat::kA4R4G4B4>(p, b, mask, diff, spec, tex); break;
    case PixelFormat::kR8G8B8: ShadeAndWrite<Isa, PixelFormat::kR8G8B8>(p, b, mask, diff, spec, tex); break;
    case PixelFormat::kA8R8G8B8: ShadeAndWrite<Isa, PixelFormat::kA8R8G8B8>(p, b, mask, diff, spec, tex); break;
    default: ShadeAndWrite<Isa, PixelFormat::kX8R8G8B8>(p, b, mask, diff, spec, tex); break;
  }
}

// Each piece's first pixel in the packing, at[0 .. count], and the pixels of all (at[count]).
// Not inlined: in the kernels' flattened bodies the running sum is kept in memory, a store and
// a load a piece, one after the other.
__attribute__((noinline)) int PlacePieces(const RowSpan* spans, int count, int* at) {
  int total = 0;
  for (int j = 0; j < count; ++j) at[j] = total, total += spans[j].n;
  at[count] = total;
  return total;
}

template <typename Isa>
KOVA_INLINE void GeneralSpansBody(const GeneralBatch& g) {
  Batch b;
  b.spans = g.spans;
  b.count = g.count;
  b.total = PlacePieces(g.spans, g.count, b.at);
  DrawBatch<Isa>(g, b);
}

void LayOutPlanes(const Plan& p, PlaneLayout* out) {
  PlaneLayout& l = *out;
  l.count = 0;
  l.z = l.rhw = l.diffuse = l.specular = -1;
  auto add = [&](size_t offset) {
    l.offset[l.count] = static_cast<uint16_t>(offset);
    return l.count++;
  };
  auto add_channels = [&](size_t offset) {
    for (size_t c = 0; c < 4; ++c) add(offset + c * sizeof(Plane));
    return l.count - 4;
  };
  if (p.s->z_enable && p.s->depth) l.z = add(offsetof(Plan, z));
  if (p.persp) l.rhw = add(offsetof(Plan, rhw));
  if (!p.diffuse_flat) l.diffuse = add_channels(offsetof(Plan, diffuse));
  if ((p.need_specular || p.vertex_fog) && !p.specular_flat)
    l.specular = add_channels(offsetof(Plan, specular));
  for (int k = 0; k < p.stage_count; ++k) {
    l.u[k] = l.v[k] = -1;
    if (!p.stages[k].tex) continue;
    const size_t stage = offsetof(Plan, stages) + static_cast<size_t>(k) * sizeof(StagePlan);
    l.u[k] = add(stage + offsetof(StagePlan, u));
    l.v[k] = add(stage + offsetof(StagePlan, v));
  }
}

bool GeneralChunkFits(const Plan& p) {
  const RasterState& s = *p.s;
  return !s.alpha_test && !(s.fog && s.fog_table_mode != 0);
}

void GeneralSpansSse2(const GeneralBatch& b) { GeneralSpansBody<Sse2>(b); }

// The vector forms flatten their calls, so that the helpers that carry their target inline.
__attribute__((target("avx2"), flatten)) void GeneralSpansAvx2(const GeneralBatch& b) {
  GeneralSpansBody<Avx2>(b);
}

__attribute__((target(KOVA_AVX512), flatten)) void GeneralSpansAvx512(const GeneralBatch& b) {
  GeneralSpansBody<Avx512>(b);
}

}  // namespace raster_internal
