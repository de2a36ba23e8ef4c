// kova-test: kernels=general,sse2,avx2
// The 16-bit blend rows against the channel arithmetic worked per field with a plain division,
// for every percent the blit takes and every pair of field values, with each kernel set the
// processor has (the plain form too), and the row's end: nothing past n is read into the result
// or written. The rows start on the host's kernel setting, which each run of the test sets.
#include "engine/platform/blend_rows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Layout16 {
  const char* name;
  int red_shift, green_bits;
};

// One field's result: (s * p + d * (100 - p)) / 100, truncated.
uint32_t MixField(uint32_t s, uint32_t d, uint32_t percent) {
  return (s * percent + d * (100 - percent)) / 100;
}

uint16_t Expected(uint16_t s, uint16_t d, uint32_t percent, const Layout16& l) {
  const uint32_t green_max = (1u << l.green_bits) - 1;
  auto field = [&](int shift, uint32_t max) {
    return MixField((s >> shift) & max, (d >> shift) & max, percent) << shift;
  };
  return static_cast<uint16_t>(field(l.red_shift, 31) | field(5, green_max) | field(0, 31));
}

BlendLayout ToBlendLayout(const Layout16& l) {
  return BlendLayout{
      {static_cast<uint32_t>(l.red_shift), 31}, {5, (1u << l.green_bits) - 1}, {0, 31}};
}

const Layout16 kLayouts[] = {{"r5g6b5", 11, 6}, {"x1r5g5b5", 10, 5}};
const KernelSet kSets[] = {KernelSet::kGeneral, KernelSet::kSse2, KernelSet::kAvx2,
                           KernelSet::kAvx512};

// 4096 pixel pairs in which every field meets every pair of its values: pixel i's red takes
// (i & 31, i >> 5 & 31), its green (i & 63, i >> 6 & 63), its blue (i >> 2 & 31, i >> 7 & 31);
// the spare top bit of X1R5G5B5 is set in half the pixels and must come out 0.
void FillPairs(const Layout16& l, std::vector<uint16_t>* s, std::vector<uint16_t>* d) {
  const uint32_t green_max = (1u << l.green_bits) - 1;
  s->resize(4096);
  d->resize(4096);
  for (uint32_t i = 0; i < 4096; ++i) {
    const uint32_t spare = l.red_shift == 10 ? ((i * 2654435761u) >> 31) << 15 : 0;
    const uint32_t d_spare = l.red_shift == 10 ? spare ^ 0x8000u : 0;
    (*s)[i] = static_cast<uint16_t>(((i & 31) << l.red_shift) | ((i & green_max) << 5) |
                                    ((i >> 2) & 31) | spare);
    (*d)[i] = static_cast<uint16_t>((((i >> 5) & 31) << l.red_shift) |
                                    (((i >> 6) & green_max) << 5) | ((i >> 7) & 31) | d_spare);
  }
}

TEST(BlendRows, StartOnTheHostsKernelSet) {
  // The runs of this test set KOVA_RASTER_KERNELS to each set in turn: the rows must not pick
  // the processor's best by themselves.
  EXPECT_EQ(KernelSetName(BlendKernelsInUse()), std::string(KernelSetName(CpuKernelSet())));
  if (const char* setting = std::getenv("KOVA_RASTER_KERNELS")) {
    EXPECT_EQ(KernelSetName(BlendKernelsInUse()), std::string(setting));
  }
}

TEST(BlendRows, EveryPercentAndFieldPairMatchesTheArithmetic) {
  for (const Layout16& l : kLayouts)
    for (KernelSet set : kSets) {
      if (!BlendUseKernels(set)) continue;
      std::vector<uint16_t> s, d0;
      FillPairs(l, &s, &d0);
      for (uint32_t percent = 0; percent <= 100; ++percent) {
        std::vector<uint16_t> d = d0;
        BlendRow16(d.data(), s.data(), static_cast<int>(d.size()), percent, false, 0,
                   ToBlendLayout(l));
        for (size_t i = 0; i < d.size(); ++i)
          ASSERT_EQ(d[i], Expected(s[i], d0[i], percent, l))
              << l.name << " set " << KernelSetName(set) << " percent " << percent << " pixel "
              << i << " s " << s[i] << " d " << d0[i];
      }
    }
  BlendUseKernels(CpuKernelSet());
}

TEST(BlendRows, RowEndsAndKeysAtEveryLength) {
  // Lengths over every vector width's edges; the pixels past n are guards that must stay, and
  // the key (a value the row holds at its start and end) keeps d.
  constexpr int kGuard = 40;
  for (const Layout16& l : kLayouts)
    for (KernelSet set : kSets) {
      if (!BlendUseKernels(set)) continue;
      for (int n = 0; n <= 100; ++n)
        for (bool keyed : {false, true})
          for (uint32_t percent : {0u, 1u, 33u, 50u, 67u, 99u, 100u}) {
            std::vector<uint16_t> s(n + kGuard), d0(n + kGuard);
            uint32_t seed = static_cast<uint32_t>(n * 131 + percent * 7 + keyed);
            for (int i = 0; i < n + kGuard; ++i) {
              seed = seed * 1103515245u + 12345u;
              s[i] = static_cast<uint16_t>(seed >> 12);
              seed = seed * 1103515245u + 12345u;
              d0[i] = static_cast<uint16_t>(seed >> 12);
            }
            const uint16_t key = s[0];
            if (n > 0) s[n - 1] = key;
            std::vector<uint16_t> d = d0;
            BlendRow16(d.data(), s.data(), n, percent, keyed, key, ToBlendLayout(l));
            for (int i = 0; i < n + kGuard; ++i) {
              const bool mixed = i < n && !(keyed && s[i] == key);
              ASSERT_EQ(d[i], mixed ? Expected(s[i], d0[i], percent, l) : d0[i])
                  << l.name << " set " << KernelSetName(set) << " n " << n << " percent "
                  << percent << (keyed ? " keyed" : "") << " pixel " << i;
            }
          }
    }
  BlendUseKernels(CpuKernelSet());
}

// Any 16-bit layout of small channels, spare bits anywhere, at the percents that are exact in
// halvings (0, 25, 50, 75, 100): every pair of each field's values, with and without a key, at
// lengths over every vector width's edges. Bits outside the channels come out 0.
struct Masks16 {
  const char* name;
  uint32_t red, green, blue;
};

uint16_t ExpectedByMasks(uint16_t s, uint16_t d, uint32_t percent, const Masks16& m) {
  auto field = [&](uint32_t mask) {
    const int shift = __builtin_ctz(mask);
    return MixField((s & mask) >> shift, (d & mask) >> shift, percent) << shift;
  };
  return static_cast<uint16_t>(field(m.red) | field(m.green) | field(m.blue));
}

BlendLayout ToBlendLayout(const Masks16& m) {
  auto channel = [](uint32_t mask) {
    const uint32_t shift = static_cast<uint32_t>(__builtin_ctz(mask));
    return BlendChannel{shift, mask >> shift};
  };
  return BlendLayout{channel(m.red), channel(m.green), channel(m.blue)};
}

TEST(BlendRows, HalvingPercentsOfAnyLayoutMatchTheArithmetic) {
  const Masks16 layouts[] = {
      {"r5g6b5", 0xF800, 0x07E0, 0x001F},   {"x1r5g5b5", 0x7C00, 0x03E0, 0x001F},
      {"b5g6r5", 0x001F, 0x07E0, 0xF800},   {"r5g5b5x1", 0xF800, 0x07C0, 0x003E},
      {"x4r4g4b4", 0x0F00, 0x00F0, 0x000F}, {"r3x2g6x2b3", 0xE000, 0x07E0, 0x0007},
  };
  // Pixel i's fields take every pair of their values over the 65536 pixels: field c of s takes
  // bits of i from c's offset on, of d the bits above those; the spare bits take i's own.
  constexpr int kPixels = 65536;
  for (const Masks16& m : layouts) {
    std::vector<uint16_t> s(kPixels), d0(kPixels);
    for (uint32_t i = 0; i < kPixels; ++i) {
      uint32_t sv = 0, dv = 0;
      int offset = 0;
      for (uint32_t mask : {m.red, m.green, m.blue}) {
        const int shift = __builtin_ctz(mask);
        const uint32_t max = mask >> shift, bits = static_cast<uint32_t>(std::popcount(max));
        const uint32_t pair = (i >> offset) | (i << (16 - offset));
        sv |= (pair & max) << shift;
        dv |= ((pair >> bits) & max) << shift;
        offset += 3;
      }
      const uint32_t spare = 0xFFFFu & ~(m.red | m.green | m.blue);
      s[i] = static_cast<uint16_t>(sv | (i & spare));
      d0[i] = static_cast<uint16_t>(dv | (~i & spare));
    }
    for (KernelSet set : kSets) {
      if (!BlendUseKernels(set)) continue;
      for (uint32_t percent : {0u, 25u, 50u, 75u, 100u}) {
        std::vector<uint16_t> d = d0;
        BlendRow16(d.data(), s.data(), kPixels, percent, false, 0, ToBlendLayout(m));
        for (int i = 0; i < kPixels; ++i)
          ASSERT_EQ(d[i], ExpectedByMasks(s[i], d0[i], percent, m))
              << m.name << " set " << KernelSetName(set) << " percent " << percent << " pixel " << i
              << " s " << s[i] << " d " << d0[i];
        // Keyed, at every length up to 40: the key is the row's first source pixel, which the
        // row holds again at its last; the 8 guards past n stay.
        for (int n = 0; n <= 40; ++n) {
          std::vector<uint16_t> sk(s.begin() + 1000, s.begin() + 1000 + n + 8);
          const uint16_t key = sk[0];
          if (n > 1) sk[n - 1] = key;
          std::vector<uint16_t> dk(d0.begin() + 3000, d0.begin() + 3000 + n + 8), before = dk;
          BlendRow16(dk.data(), sk.data(), n, percent, true, key, ToBlendLayout(m));
          for (int i = 0; i < n + 8; ++i) {
            const bool mixed = i < n && sk[i] != key;
            ASSERT_EQ(dk[i], mixed ? ExpectedByMasks(sk[i], before[i], percent, m) : before[i])
                << m.name << " set " << KernelSetName(set) << " percent " << percent << " n " << n
                << " pixel " << i;
          }
        }
      }
    }
  }
  BlendUseKernels(CpuKernelSet());
}

}  // namespace
