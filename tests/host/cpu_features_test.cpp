// kova-test: kernels=general,sse2
// The kernel-set setting: how its text resolves on processors of each best set, and that the
// rasteriser starts with the set it names.
#include "core/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "raster/raster.h"

TEST(KernelSetting, ResolvesTextAgainstTheProcessor) {
  using K = KernelSet;
  struct Case {
    const char* text;
    K best;
    K want;
    const char* complaint;  // a piece of it; null when there is none
  } cases[] = {
      {"", K::kAvx2, K::kAvx2, nullptr},  // unset: the best
      {"", K::kAvx512, K::kAvx512, nullptr},
      {"general", K::kAvx2, K::kGeneral, nullptr},
      {"sse2", K::kAvx512, K::kSse2, nullptr},
      {"avx2", K::kAvx2, K::kAvx2, nullptr},
      {"avx2", K::kAvx512, K::kAvx2, nullptr},
      {"avx512", K::kAvx512, K::kAvx512, nullptr},
      // A set past the processor's best falls back to the best, with the reason.
      {"avx512", K::kAvx2, K::kAvx2, "cannot run the avx512 kernels; the avx2 kernels run"},
      {"avx2", K::kSse2, K::kSse2, "cannot run the avx2 kernels; the sse2 kernels run"},
      {"sse2", K::kGeneral, K::kGeneral, "cannot run the sse2 kernels; the general kernels run"},
      // Words that are no set: only the exact lower-case names count.
      {"AVX2", K::kAvx2, K::kAvx2, "AVX2: not a kernel set"},
      {"avx", K::kAvx512, K::kAvx512, "avx: not a kernel set"},
      {"avx2 ", K::kAvx2, K::kAvx2, "not a kernel set"},
      {"scalar", K::kSse2, K::kSse2, "not a kernel set"},
  };
  for (const Case& c : cases) {
    std::string complaint = "left over";
    EXPECT_EQ(ResolveKernelSet(c.text, c.best, &complaint), c.want) << '"' << c.text << '"';
    if (c.complaint) {
      EXPECT_NE(complaint.find(c.complaint), std::string::npos) << complaint;
      EXPECT_EQ(complaint.rfind("KOVA_RASTER_KERNELS=", 0), 0u) << complaint;
    } else {
      EXPECT_EQ(complaint, "") << '"' << c.text << '"';
    }
  }
}

TEST(KernelSetting, NamesRoundTrip) {
  const struct {
    KernelSet set;
    const char* name;
  } names[] = {{KernelSet::kGeneral, "general"},
               {KernelSet::kSse2, "sse2"},
               {KernelSet::kAvx2, "avx2"},
               {KernelSet::kAvx512, "avx512"}};
  for (const auto& n : names) {
    EXPECT_STREQ(KernelSetName(n.set), n.name);
    KernelSet parsed = KernelSet::kAvx512;
    if (n.set == KernelSet::kAvx512) parsed = KernelSet::kGeneral;
    ASSERT_TRUE(ParseKernelSet(n.name, &parsed));
    EXPECT_EQ(parsed, n.set);
  }
  KernelSet untouched = KernelSet::kSse2;
  EXPECT_FALSE(ParseKernelSet("", &untouched));
  EXPECT_EQ(untouched, KernelSet::kSse2);
}

// The rasteriser draws with the set this process was started with (CTest runs this program
// once a set), and the processor's best follows its features.
TEST(KernelSetting, TheRasteriserStartsWithTheSetting) {
  const char* text = std::getenv("KOVA_RASTER_KERNELS");
  KernelSet want = CpuBestKernelSet();
  if (text && *text) {
    ASSERT_TRUE(ParseKernelSet(text, &want)) << text;
  }
  if (static_cast<int>(want) > static_cast<int>(CpuBestKernelSet())) want = CpuBestKernelSet();
  EXPECT_EQ(CpuKernelSet(), want);
  EXPECT_EQ(RasterKernelsInUse(), want);
  EXPECT_EQ(CpuUsesKernels(KernelSet::kSse2), want != KernelSet::kGeneral);
  EXPECT_EQ(CpuUsesKernels(KernelSet::kAvx512), want == KernelSet::kAvx512);
#if defined(__x86_64__)
  const KernelSet best = CpuHasAvx512() ? KernelSet::kAvx512
                         : CpuHasAvx2() ? KernelSet::kAvx2
                                        : KernelSet::kSse2;
  EXPECT_EQ(CpuBestKernelSet(), best);
  EXPECT_GE(CpuFamily(), 6);  // every x86-64 processor reports family 6 or above
  const std::string d = CpuDescription();
  EXPECT_NE(d.find(" (family " + std::to_string(CpuFamily()) + ", model "), std::string::npos) << d;
#endif
}
