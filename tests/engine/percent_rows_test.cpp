// kova-test: kernels=general,sse2,avx2
// The vector rows of the 16-bit percentage mix against the channel arithmetic, for every percent
// and every pair of each field's values, in the usual layouts and another, and the row's end:
// the rows do whole vectors only, give that count and touch nothing after it, also when they
// write another row than the one they read. Where the kernel set in use lacks the rows they do
// nothing.
#include "engine/effects2d/percent_rows.h"

#include <gtest/gtest.h>
#include <host/kernels.h>

#include <cstdint>
#include <vector>

#include "engine/effects2d/pixel_math.h"

namespace {

struct Layout {
  const char* name;
  ChannelMasks masks;
};

const Layout kLayouts[] = {{"r5g6b5", {0xF800, 0x07E0, 0x001F}},
                           {"x1r5g5b5", {0x7C00, 0x03E0, 0x001F}},
                           {"b5g6r5", {0x001F, 0x07E0, 0xF800}}};

PercentLanes16 LanesOf(ChannelMasks m) {
  return {
      {static_cast<uint16_t>(m.red), static_cast<uint16_t>(m.green), static_cast<uint16_t>(m.blue)},
      {__builtin_ctz(m.red), __builtin_ctz(m.green), __builtin_ctz(m.blue)}};
}

// 65536 pixel pairs in which every field meets every pair of its values (s's field from bit 3c
// of the index on, d's the bits above those) and the spare bit takes both values.
void FillPairs(ChannelMasks m, std::vector<uint16_t>* s, std::vector<uint16_t>* d) {
  s->resize(65536);
  d->resize(65536);
  for (uint32_t i = 0; i < 65536; ++i) {
    uint32_t sv = 0, dv = 0;
    int offset = 0;
    for (uint32_t mask : {m.red, m.green, m.blue}) {
      const int shift = __builtin_ctz(mask);
      const uint32_t max = mask >> shift, bits = static_cast<uint32_t>(__builtin_popcount(max));
      const uint32_t pair = (i >> offset) | (i << (16 - offset));
      sv |= (pair & max) << shift;
      dv |= ((pair >> bits) & max) << shift;
      offset += 3;
    }
    const uint32_t spare = 0xFFFFu & ~(m.red | m.green | m.blue);
    (*s)[i] = static_cast<uint16_t>(sv | (i & spare));
    (*d)[i] = static_cast<uint16_t>(dv | (~i & spare));
  }
}

TEST(PercentRows, EveryPercentAndFieldPairMatchesTheArithmetic) {
  const bool avx2 = CpuUsesKernels(KernelSet::kAvx2);
  for (const Layout& l : kLayouts) {
    std::vector<uint16_t> s, d0;
    FillPairs(l.masks, &s, &d0);
    for (int percent = 0; percent <= 100; ++percent) {
      const uint32_t f = PercentWeight(percent), g = 128 - f;
      std::vector<uint16_t> d = d0;
      const int done = PercentRow16Avx2(d.data(), s.data(), 65536, LanesOf(l.masks), f, g);
      ASSERT_EQ(done, avx2 ? 65536 : 0) << l.name;
      for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(d[i], i < done ? PercentMix(s[i], d0[i], l.masks, f, g) : d0[i])
            << l.name << " percent " << percent << " pixel " << i << " s " << s[i] << " d "
            << d0[i];
    }
  }
}

TEST(PercentRows, RowsStopAtTheirLastWholeVector) {
  const bool avx2 = CpuUsesKernels(KernelSet::kAvx2);
  for (const Layout& l : kLayouts) {
    std::vector<uint16_t> s, d0;
    FillPairs(l.masks, &s, &d0);
    for (int n = 0; n <= 40; ++n)
      for (int percent : {0, 37, 40, 100}) {
        const uint32_t f = PercentWeight(percent), g = 128 - f;
        std::vector<uint16_t> d(d0.begin() + 5000, d0.begin() + 5000 + n + 16);
        const std::vector<uint16_t> before = d;
        const uint16_t* sp = s.data() + 7000;
        const int done = PercentRow16Avx2(d.data(), sp, n, LanesOf(l.masks), f, g);
        ASSERT_EQ(done, avx2 ? n / 16 * 16 : 0) << l.name << " n " << n;
        for (int i = 0; i < n + 16; ++i)
          ASSERT_EQ(d[i], i < done ? PercentMix(sp[i], before[i], l.masks, f, g) : before[i])
              << l.name << " n " << n << " percent " << percent << " pixel " << i;
      }
  }
}

// Written to another row, the mix leaves both inputs as they were and the output past the last
// whole vector untouched, in every layout's rows and with the weights of a plain copy (0, 100).
TEST(PercentRows, RowsIntoAnotherRowReadBothAndWriteOnlyTheOutput) {
  const bool avx2 = CpuUsesKernels(KernelSet::kAvx2);
  for (const Layout& l : kLayouts) {
    std::vector<uint16_t> s, d;
    FillPairs(l.masks, &s, &d);
    const std::vector<uint16_t> s0 = s, d0 = d;
    for (int percent : {0, 37, 40, 50, 63, 100}) {
      const uint32_t f = PercentWeight(percent), g = 128 - f;
      const int n = 16 * 9 + 5;
      std::vector<uint16_t> out(n + 16, 0xA5C3);
      const int done = PercentRow16Avx2From(out.data(), d.data() + 300, s.data() + 900, n,
                                            LanesOf(l.masks), f, g);
      ASSERT_EQ(done, avx2 ? n / 16 * 16 : 0) << l.name;
      ASSERT_TRUE(s == s0 && d == d0) << l.name << " percent " << percent;
      for (int i = 0; i < n + 16; ++i)
        ASSERT_EQ(out[i], i < done ? PercentMix(s[900 + i], d[300 + i], l.masks, f, g) : 0xA5C3)
            << l.name << " percent " << percent << " pixel " << i;
    }
  }
}

}  // namespace
