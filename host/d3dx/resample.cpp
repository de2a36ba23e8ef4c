#include "d3dx/resample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include <emmintrin.h>

#include "raster/pixel_formats.h"
#include "raster/raster.h"

namespace {

using raster_internal::kBytes;
using raster_internal::ReadArgb;
using raster_internal::WithFormat;
using raster_internal::WriteArgb;

// One axis of the filter in whole numbers. With S source texels, N destination texels and
// g = gcd(S, N), positions are counted in units of g / N source texels: destination texel x
// covers [x * S/g, (x + 1) * S/g) and source texel i covers [i * N/g, (i + 1) * N/g), so every
// overlap is a whole number and the weights of one destination texel add up to S/g.
struct Axis {
  int64_t total = 0;
  std::vector<int32_t> first;   // per destination texel: the first source texel it covers
  std::vector<int32_t> start;   // per destination texel: its first weight; one more at the end
  std::vector<uint32_t> weights;
  int max_taps = 0;
  // The box filter used to be worked in double from x * (S / N); that arithmetic is exact when
  // N/g is a power of two (S / N is then a short binary fraction) and S is not huge, so its
  // results were exactly the rounded mean, halves up, with no near-ties to settle.
  bool double_was_exact = false;
};

Axis MakeAxis(int source, int dest) {
  Axis a;
  const int64_t g = std::gcd(source, dest);
  const int64_t span = source / g, unit = dest / g;
  a.total = span;
  a.first.resize(static_cast<size_t>(dest));
  a.start.resize(static_cast<size_t>(dest) + 1);
  a.weights.reserve(static_cast<size_t>(source) + static_cast<size_t>(dest));
  for (int x = 0; x < dest; ++x) {
    const int64_t lo = x * span, hi = lo + span;
    const int64_t i0 = lo / unit, i1 = (hi - 1) / unit;
    a.first[x] = static_cast<int32_t>(i0);
    a.start[x] = static_cast<int32_t>(a.weights.size());
    for (int64_t i = i0; i <= i1; ++i)
      a.weights.push_back(
          static_cast<uint32_t>(std::min(hi, (i + 1) * unit) - std::max(lo, i * unit)));
    a.max_taps = std::max(a.max_taps, static_cast<int>(i1 - i0 + 1));
  }
  a.start[dest] = static_cast<int32_t>(a.weights.size());
  a.double_was_exact = std::has_single_bit(static_cast<uint64_t>(unit)) && source < (1 << 20);
  return a;
}

// One texel the way the filter was first written, in double: where the whole-number mean lies
// so near a half that the double sums may have fallen on the other side of it, this settles
// the texel as loads always have.
uint32_t DoubleTexel(const ResampleSource& src, int x, int y, int dw, int dh) {
  const double sx = static_cast<double>(src.width) / dw, sy = static_cast<double>(src.height) / dh;
  const double y0 = y * sy, y1 = (y + 1) * sy, x0 = x * sx, x1 = (x + 1) * sx;
  const size_t step = static_cast<size_t>(BytesPerPixel(src.format));
  double sum[4] = {0, 0, 0, 0}, total = 0;
  for (int j = static_cast<int>(y0); j < src.height && j < y1; ++j) {
    double wy = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
    if (wy <= 0) continue;
    for (int i = static_cast<int>(x0); i < src.width && i < x1; ++i) {
      double wx = std::min<double>(i + 1, x1) - std::max<double>(i, x0);
      if (wx <= 0) continue;
      uint32_t c = PixelToArgb(src.format, src.base + static_cast<size_t>(j) * src.pitch +
                                               static_cast<size_t>(i) * step);
      double w = wx * wy;
      for (int ch = 0; ch < 4; ++ch) sum[ch] += w * ((c >> (8 * ch)) & 255);
      total += w;
    }
  }
  uint32_t c = 0;
  for (int ch = 0; ch < 4; ++ch)
    c |= static_cast<uint32_t>(std::min(255.0, sum[ch] / total + 0.5)) << (8 * ch);
  return c;
}

// n X8R8G8B8 words as A8R8G8B8, four a step.
void SetAlpha(const uint8_t* __restrict in, uint32_t* __restrict out, size_t n) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(v, alpha));
  }
  for (; i < n; ++i) out[i] = ReadArgb<PixelFormat::kX8R8G8B8>(in + 4 * i);
}

// Source row j as A8R8G8B8 words.
void ReadRow(const ResampleSource& src, int j, uint32_t* out) {
  const uint8_t* row = src.base + static_cast<size_t>(j) * src.pitch;
  WithFormat(src.format, [&]<PixelFormat F>() {
    if constexpr (F == PixelFormat::kA8R8G8B8) {
      std::memcpy(out, row, static_cast<size_t>(src.width) * 4);
    } else if constexpr (F == PixelFormat::kX8R8G8B8) {
      SetAlpha(row, out, static_cast<size_t>(src.width));
    } else {
      for (int i = 0; i < src.width; ++i) out[i] = ReadArgb<F>(row + static_cast<size_t>(i) * kBytes<F>);
    }
  });
}

// The rounding of the weighted sums v of one channel (the mean is v / D): the byte
// floor((2v + D) / 2D), and whether the remainder of that division lies within `window` of a
// half-way point, where the double filter's result must settle the texel.
struct Rounding {
  uint64_t d = 1, twice_d = 2, window = 0;
  // Below this D the division goes in float: 2v + D + 1/2 < 511 D is exact in a float, and
  // (2v + D + 1/2) / 2D lies at least 1/4D (above 2^-13) from every whole number, far beyond
  // the float quotient's error (two roundings of a value below 256: under 2^-15).
  static constexpr uint64_t kFloatLimit = 2048;

  // The bytes of n sums and, per sum, 1 where it is near a half.
  template <typename Acc>
  void Settle(const Acc* __restrict v, size_t n, uint8_t* __restrict bytes,
              uint8_t* __restrict near) const {
    size_t k = 0;
    if (d < kFloatLimit && sizeof(Acc) <= 4) {
      const __m128i dv = _mm_set1_epi32(static_cast<int>(d));
      const __m128 f2d = _mm_set1_ps(static_cast<float>(twice_d));
      const __m128 inverse = _mm_set1_ps(1.0f / static_cast<float>(twice_d));
      const __m128 half = _mm_set1_ps(0.5f);
      const __m128 low = _mm_set1_ps(static_cast<float>(window));
      const __m128 high = _mm_set1_ps(static_cast<float>(twice_d - window));
      const __m128i zero = _mm_setzero_si128();
      // Four sums (as 32-bit lanes) to their quotients; *near_mask gets -1 where near a half.
      auto four = [&](__m128i sums, __m128i* near_mask) {
        const __m128 t = _mm_cvtepi32_ps(_mm_add_epi32(_mm_slli_epi32(sums, 1), dv));
        const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(t, half), inverse));
        if (window != 0) {
          const __m128 r = _mm_sub_ps(t, _mm_mul_ps(_mm_cvtepi32_ps(q), f2d));
          *near_mask = _mm_castps_si128(_mm_or_ps(_mm_cmplt_ps(r, low), _mm_cmpgt_ps(r, high)));
        }
        return q;
      };
      // Eight sums a step; quotients are bytes and masks 0 or -1, so both pack unsaturated.
      for (; k + 8 <= n; k += 8) {
        __m128i a, b;
        if constexpr (sizeof(Acc) == 2) {
          const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k));
          a = _mm_unpacklo_epi16(both, zero);
          b = _mm_unpackhi_epi16(both, zero);
        } else {
          a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k));
          b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k + 4));
        }
        __m128i ma = zero, mb = zero;
        const __m128i qa = four(a, &ma), qb = four(b, &mb);
        const __m128i q16 = _mm_packs_epi32(qa, qb);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + k), _mm_packus_epi16(q16, q16));
        if (window != 0) {
          const __m128i m16 = _mm_packs_epi32(ma, mb);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(near + k),
                           _mm_and_si128(_mm_packs_epi16(m16, m16), _mm_set1_epi8(1)));
        }
      }
    }
    for (; k < n; ++k) {
      const uint64_t t = 2 * static_cast<uint64_t>(v[k]) + d;
      const uint64_t q = t / twice_d, r = t % twice_d;
      bytes[k] = static_cast<uint8_t>(q);
      if (window != 0) near[k] = static_cast<uint8_t>(r < window || r > twice_d - window);
    }
  }
};

Rounding MakeRounding(const Axis& ax, const Axis& ay) {
  Rounding r;
  r.d = static_cast<uint64_t>(ax.total) * static_cast<uint64_t>(ay.total);
  r.twice_d = 2 * r.d;
  if (!(ax.double_was_exact && ay.double_was_exact)) {
    // The double filter's error stays far below this many means: its coordinates are good to
    // a few units in the last place of the source size, and its sums add one rounding a term.
    const double terms = static_cast<double>(ax.max_taps) * ay.max_taps;
    const double margin = std::ldexp(1.0, -20) + 255.0 * (terms + 16) * std::ldexp(1.0, -50);
    r.window = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(margin * r.twice_d)));
  }
  return r;
}

// s = w * h (first) or s += w * h over n sums; narrow: every h and w is below 2^16.
template <typename Acc>
void AddWeighted(Acc* __restrict s, const Acc* __restrict h, Acc w, size_t n, bool first,
                 bool narrow) {
  size_t k = 0;
  if constexpr (sizeof(Acc) == 2) {
    const __m128i wv = _mm_set1_epi16(static_cast<short>(w));
    for (; k + 8 <= n; k += 8) {
      __m128i p = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + k)), wv);
      if (!first) p = _mm_add_epi16(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + k), p);
    }
  } else if constexpr (sizeof(Acc) == 4) {
    // With h and w below 2^16 each 32-bit product is its 16-bit low half plus its high half
    // shifted up (the lanes' top halves are 0, and so are their products).
    if (narrow) {
      const __m128i wv = _mm_set1_epi32(static_cast<int>(w));
      for (; k + 4 <= n; k += 4) {
        const __m128i hv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + k));
        __m128i p = _mm_add_epi32(_mm_mullo_epi16(hv, wv),
                                  _mm_slli_epi32(_mm_mulhi_epu16(hv, wv), 16));
        if (!first) p = _mm_add_epi32(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + k), p);
      }
    }
  }
  for (; k < n; ++k) s[k] = static_cast<Acc>((first ? 0 : s[k]) + w * h[k]);
}

// AddWeighted straight from n channels of source words (4 a word, blue first), their alpha
// bytes ORed with alpha: the sums a source row of the destination's width gives unfiltered.
// Acc is 16-bit, or 32-bit with w below 2^16.
template <typename Acc>
void AddWeightedWords(Acc* __restrict s, const uint8_t* __restrict words, uint8_t alpha, Acc w,
                      size_t n, bool first) {
  static_assert(sizeof(Acc) == 2 || sizeof(Acc) == 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha_bytes = _mm_set1_epi32(static_cast<int>(uint32_t{alpha} << 24));
  const __m128i wv = _mm_set1_epi16(static_cast<short>(w));
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i b =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k)), alpha_bytes);
    const __m128i h0 = _mm_unpacklo_epi8(b, zero), h1 = _mm_unpackhi_epi8(b, zero);
    const __m128i lo0 = _mm_mullo_epi16(h0, wv), lo1 = _mm_mullo_epi16(h1, wv);
    __m128i p[4];
    int parts = 2;
    if constexpr (sizeof(Acc) == 2) {
      p[0] = lo0, p[1] = lo1;
    } else {
      // Each product is below 2^24: its low 16 bits beside its high ones make the 32-bit word.
      const __m128i hi0 = _mm_mulhi_epu16(h0, wv), hi1 = _mm_mulhi_epu16(h1, wv);
      p[0] = _mm_unpacklo_epi16(lo0, hi0), p[1] = _mm_unpackhi_epi16(lo0, hi0);
      p[2] = _mm_unpacklo_epi16(lo1, hi1), p[3] = _mm_unpackhi_epi16(lo1, hi1);
      parts = 4;
    }
    for (int i = 0; i < parts; ++i) {
      __m128i* at = reinterpret_cast<__m128i*>(s + k) + i;
      if (sizeof(Acc) == 2)
        p[i] = first ? p[i] : _mm_add_epi16(p[i], _mm_loadu_si128(at));
      else
        p[i] = first ? p[i] : _mm_add_epi32(p[i], _mm_loadu_si128(at));
      _mm_storeu_si128(at, p[i]);
    }
  }
  for (; k < n; ++k) {
    const Acc h = static_cast<Acc>(k % 4 == 3 ? words[k] | alpha : words[k]);
    s[k] = static_cast<Acc>((first ? 0 : s[k]) + w * h);
  }
}

// The filter with sums of type Acc, which holds 255 times the product of the axes' totals.
template <typename Acc>
void Filter(const ResampleSource& src, PixelBuffer* dest, int dx, int dy, int dw, int dh) {
  const Axis ax = MakeAxis(src.width, dw), ay = MakeAxis(src.height, dh);
  const Rounding rounding = MakeRounding(ax, ay);
  const size_t n = static_cast<size_t>(dw) * 4;
  std::vector<uint32_t> argb(static_cast<size_t>(src.width));
  // The horizontal sums of the source row read last (kept: the next destination row may start
  // on it) and of the one read now, and the vertical sums of the destination row.
  std::vector<Acc> last(n), fresh(n), sums(n);
  std::vector<uint8_t> bytes(n), near(n);
  std::vector<uint32_t> texels(static_cast<size_t>(dw));
  int last_row = -1;
  const bool identity_x = src.width == dw;  // source texel x is destination texel x
  // The horizontal sums stay below 255 times the horizontal total, the weights below the
  // vertical total.
  const bool narrow = 255 * ax.total < 65536 && ay.total < 65536;

  // The channels of an A8R8G8B8 word are its bytes, blue first.
  auto horizontal = [&](int j, Acc* __restrict out) {
    ReadRow(src, j, argb.data());
    const uint8_t* __restrict b = reinterpret_cast<const uint8_t*>(argb.data());
    if (identity_x) {
      for (size_t k = 0; k < n; ++k) out[k] = b[k];
      return;
    }
    for (int x = 0; x < dw; ++x) {
      Acc acc[4] = {0, 0, 0, 0};
      const uint8_t* px = b + static_cast<size_t>(ax.first[x]) * 4;
      for (int t = ax.start[x]; t < ax.start[x + 1]; ++t, px += 4) {
        const Acc w = static_cast<Acc>(ax.weights[t]);
        for (int ch = 0; ch < 4; ++ch) acc[ch] = static_cast<Acc>(acc[ch] + w * px[ch]);
      }
      for (int ch = 0; ch < 4; ++ch) out[4 * x + ch] = acc[ch];
    }
  };

  const bool whole_bytes =
      dest->format == PixelFormat::kA8R8G8B8 || dest->format == PixelFormat::kX8R8G8B8;
  // Source rows of 32-bit words and the destination's width are summed as they lie.
  const bool words_source =
      src.format == PixelFormat::kA8R8G8B8 || src.format == PixelFormat::kX8R8G8B8;
  const bool words_direct =
      identity_x && words_source && (sizeof(Acc) == 2 || (sizeof(Acc) == 4 && narrow));
  const uint8_t alpha = src.format == PixelFormat::kX8R8G8B8 ? 0xFF : 0;
  auto write_texels = [&](int y) {
    WithFormat(dest->format, [&]<PixelFormat F>() {
      uint8_t* p = dest->Row(dy + y) + static_cast<size_t>(dx) * kBytes<F>;
      for (int x = 0; x < dw; ++x) WriteArgb<F>(texels[x], p + static_cast<size_t>(x) * kBytes<F>);
    });
  };
  for (int y = 0; y < dh; ++y) {
    const int t_end = ay.start[y + 1];
    if (identity_x && t_end - ay.start[y] == 1) {
      // One source row covers the whole texel row: each mean is w * h / w, the source channel
      // itself, lying a whole half from every rounding point.
      uint32_t* words = whole_bytes ? reinterpret_cast<uint32_t*>(dest->Row(dy + y) +
                                                                  static_cast<size_t>(dx) * 4)
                                    : texels.data();
      ReadRow(src, ay.first[y], words);
      if (!whole_bytes) write_texels(y);
      continue;
    }
    bool summed = false;
    if constexpr (sizeof(Acc) <= 4) {
      for (int t = ay.start[y], j = ay.first[y]; t < t_end && words_direct; ++t, ++j)
        AddWeightedWords(sums.data(), src.base + static_cast<size_t>(j) * src.pitch, alpha,
                         static_cast<Acc>(ay.weights[t]), n, t == ay.start[y]);
      summed = words_direct;
    }
    for (int t = ay.start[y], j = ay.first[y]; t < t_end && !summed; ++t, ++j) {
      const Acc* __restrict h = last.data();
      if (j != last_row) {
        horizontal(j, fresh.data());
        h = fresh.data();
      }
      const Acc w = static_cast<Acc>(ay.weights[t]);
      AddWeighted(sums.data(), h, w, n, t == ay.start[y], narrow);
      if (j != last_row && t + 1 == t_end) {
        std::swap(last, fresh);
        last_row = j;
      }
    }
    // 32-bit texels are the sums' bytes as they stand: settled straight into the row.
    uint8_t* row = dest->Row(dy + y);
    uint8_t* out = whole_bytes ? row + static_cast<size_t>(dx) * 4 : bytes.data();
    rounding.Settle(sums.data(), n, out, near.data());
    if (!whole_bytes) std::memcpy(texels.data(), bytes.data(), n);
    for (int x = 0; x < dw && rounding.window != 0; ++x) {
      uint32_t flags;
      std::memcpy(&flags, &near[4 * static_cast<size_t>(x)], 4);
      if (!flags) continue;
      const uint32_t c = DoubleTexel(src, x, y, dw, dh);
      if (whole_bytes)
        std::memcpy(out + 4 * static_cast<size_t>(x), &c, 4);
      else
        texels[x] = c;
    }
    if (!whole_bytes) write_texels(y);
  }
}

}  // namespace

void ResampleBox(const ResampleSource& src, PixelBuffer* dest, int x, int y, int width, int height) {
  if (src.width == width && src.height == height) {
    std::vector<uint32_t> argb(static_cast<size_t>(width));
    for (int j = 0; j < height; ++j) {
      ReadRow(src, j, argb.data());
      uint8_t* row = dest->Row(y + j);
      WithFormat(dest->format, [&]<PixelFormat F>() {
        uint8_t* p = row + static_cast<size_t>(x) * kBytes<F>;
        for (int i = 0; i < width; ++i) WriteArgb<F>(argb[i], p + static_cast<size_t>(i) * kBytes<F>);
      });
    }
    return;
  }
  const uint64_t tx = static_cast<uint64_t>(src.width) / std::gcd(src.width, width);
  const uint64_t ty = static_cast<uint64_t>(src.height) / std::gcd(src.height, height);
  // The largest sum is 255 times the product of the totals; the horizontal sums stay below it.
  const uint64_t largest = 255 * tx * ty;
  if (largest <= 0xFFFF)
    Filter<uint16_t>(src, dest, x, y, width, height);
  else if (largest <= 0xFFFFFFFFu)
    Filter<uint32_t>(src, dest, x, y, width, height);
  else
    Filter<uint64_t>(src, dest, x, y, width, height);
}
