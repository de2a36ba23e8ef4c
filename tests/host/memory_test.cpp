// Heaps and global blocks: sizes as requested, zero-fill, growth, and failures that give null.
#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/faults.h"
#include "core/large_blocks.h"
#include "core/pixels.h"

namespace {

bool AllZero(const void* block, size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i]) return false;
  return true;
}

TEST(Heap, BlocksHaveTheirRequestedSizeAndZeroFill) {
  HANDLE heap = HeapCreate(0, 1024, 0);
  ASSERT_NE(heap, nullptr);
  for (SIZE_T bytes : {SIZE_T{0}, SIZE_T{1}, SIZE_T{13}, SIZE_T{4096}, SIZE_T{100000}}) {
    void* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes);
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(HeapSize(heap, 0, block), bytes);
    EXPECT_TRUE(AllZero(block, bytes));
    EXPECT_TRUE(HeapFree(heap, 0, block));
  }
  // Two 0-byte blocks are distinct.
  void* a = HeapAlloc(heap, 0, 0);
  void* b = HeapAlloc(heap, 0, 0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  HeapFree(heap, 0, a);
  HeapFree(heap, 0, b);
}

// Blocks of a megabyte and more are kept when freed and handed out again: a kept block comes
// back zero-filled when asked so, whatever its last owner left in it (a smaller request may get a
// larger kept block, a larger one the pages of several), and a large block shrunk in place still
// frees as the block it was made.
TEST(Heap, LargeBlocksComeBackZeroFilledAndFreeAfterAShrink) {
  HANDLE heap = HeapCreate(0, 1024, 0);
  ASSERT_NE(heap, nullptr);
  constexpr SIZE_T kLarge = (SIZE_T{3} << 20) + 123;
  for (SIZE_T bytes : {kLarge, kLarge, kLarge - (SIZE_T{1} << 20), kLarge + 5}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, block), bytes);
    EXPECT_TRUE(AllZero(block, bytes));
    std::memset(block, 0xA7, bytes);  // left for the next owner of the memory
    EXPECT_TRUE(HeapFree(heap, 0, block));
  }
  // Two kept blocks together make a larger one: it is whole, writable and zero-filled.
  void* a = HeapAlloc(heap, 0, kLarge);
  void* b = HeapAlloc(heap, 0, kLarge);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::memset(a, 0x11, kLarge);
  std::memset(b, 0x22, kLarge);
  EXPECT_TRUE(HeapFree(heap, 0, a));
  EXPECT_TRUE(HeapFree(heap, 0, b));
  const SIZE_T kLarger = 2 * kLarge + (SIZE_T{1} << 20);
  auto* joined = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, kLarger));
  ASSERT_NE(joined, nullptr);
  EXPECT_TRUE(AllZero(joined, kLarger));
  std::memset(joined, 0x33, kLarger);
  EXPECT_EQ(joined[0], 0x33);
  EXPECT_EQ(joined[kLarger - 1], 0x33);
  EXPECT_TRUE(HeapFree(heap, 0, joined));
  // A fixed global block shrinks where it stands: it is still the large block it was made as.
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, kLarge);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalReAlloc(block, 100, 0), block);
  EXPECT_EQ(GlobalSize(block), 100u);
  std::memset(block, 0x5C, 100);
  EXPECT_EQ(GlobalFree(block), nullptr);
  HGLOBAL again = GlobalAlloc(GMEM_ZEROINIT, kLarge);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(AllZero(again, kLarge));
  EXPECT_EQ(GlobalFree(again), nullptr);
}

// True when the mapping that holds address carries the huge-page advice ("hg" among the
// VmFlags of /proc/self/smaps).
bool AdvisedHuge(const void* address) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &lo, &hi) == 2 && line.find(':') > line.find('-')) {
      inside = lo <= at && at < hi;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) {
      std::istringstream flags(line.substr(8));
      std::string flag;
      while (flags >> flag)
        if (flag == "hg") return true;
      return false;
    }
  }
  return false;
}

// A large block is advised for huge pages over every 2 MB it fills, and over its last 2 MB only
// when it fills at least an eighth of it: a huge page is cleared whole on its first touch, so a
// texture's 16 spare kilobytes past 4 MB would cost a 2 MB clear. Blocks of the ordinary heap
// (under AddressSanitizer every block) carry no advice.
TEST(LargeBlocks, OnlyWellFilledHugePagesAreAdvised) {
  if (!IsLargeBlock(size_t{4} << 20)) GTEST_SKIP() << "large blocks come from the ordinary heap";
  constexpr size_t kMb = size_t{1} << 20;
  const struct {
    size_t bytes;
    bool last_advised;  // the mapping of the block's last byte
  } cases[] = {
      {4 * kMb, true},
      {4 * kMb + 16 * 1024, false},   // 1024 x 1024 x 4 with its spare row bytes
      {4 * kMb + kMb / 8 - 1, false},  // just under an eighth of the last 2 MB
      {4 * kMb + kMb / 4, true},       // an eighth
      {kMb + kMb / 5, true},           // 640 x 480 x 4: one huge page, over half of it filled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto* block = static_cast<unsigned char*>(TakeLargeBlock(c.bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, c.bytes);
    EXPECT_TRUE(AdvisedHuge(block));
    EXPECT_EQ(AdvisedHuge(block + c.bytes - 1), c.last_advised);
    // Not given back: a kept block would serve the next case, with its own advice.
  }
}

// A block given back keeps only its huge pages for reuse. Its small-page tail, a few kilobytes
// touched in a 2 MB range, would otherwise move into the next larger block and there fault
// 4 KB at a time: the next block must be advised for huge pages all through.
TEST(LargeBlocks, AKeptBlockLeavesItsSmallPageTailBehind) {
  if (!IsLargeBlock(size_t{4} << 20)) GTEST_SKIP() << "large blocks come from the ordinary heap";
  constexpr size_t kMb = size_t{1} << 20;
  // Larger than any block an earlier case kept, so that both are mapped here.
  const size_t first_bytes = 40 * kMb + 16 * 1024;  // huge pages over 40 MB, the last 2 MB not
  auto* first = static_cast<unsigned char*>(TakeLargeBlock(first_bytes));
  ASSERT_NE(first, nullptr);
  std::memset(first, 1, first_bytes);
  ASSERT_FALSE(AdvisedHuge(first + 41 * kMb));
  GiveLargeBlock(first, first_bytes);
  // Made from the kept first block and fresh pages; its bytes 40 to 42 MB were the first's tail.
  const size_t second_bytes = 45 * kMb;
  auto* second = static_cast<unsigned char*>(TakeLargeBlock(second_bytes));
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(AdvisedHuge(second + 41 * kMb));
  EXPECT_TRUE(AdvisedHuge(second + second_bytes - 1));
  std::memset(second, 2, second_bytes);
  EXPECT_EQ(second[0], 2);
  EXPECT_EQ(second[second_bytes - 1], 2);
  GiveLargeBlock(second, second_bytes);
}

// Zero-filled blocks are zero all through however their memory comes: a kept block written by
// its last owner, a new block made partly of kept blocks' pages, fresh pages (left unwritten).
// A pixel buffer sized again over its own memory is zero too. Each way of asking is tried
// after blocks of 3 and 5 MB were written and given back: a block
// of 3 MB reuses one, one of 20 MB takes their pages and fresh ones.
TEST(LargeBlocks, ZeroFilledBlocksAreZeroFromKeptAndFreshMemory) {
  constexpr size_t kMb = size_t{1} << 20;
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  struct Taker {
    const char* name;
    std::function<bool(size_t)> zero_block_is_zero;  // takes, checks and gives back a block
  } takers[] = {
      {"HeapAlloc",
       [&](size_t bytes) {
         void* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes);
         const bool zero = block != nullptr && AllZero(block, bytes);
         HeapFree(heap, 0, block);
         return zero;
       }},
      {"AllocatePixels",
       [](size_t bytes) {
         PixelBuffer pixels;
         const int rows = static_cast<int>(bytes / 4096);
         AllocatePixels(&pixels, PixelFormat::kA8R8G8B8, 1024, rows);
         const bool zero = AllZero(pixels.storage.data(), pixels.storage.size());
         // Again over the buffer's own memory, written since.
         std::memset(pixels.storage.data(), 0xEF, pixels.storage.size());
         AllocatePixels(&pixels, PixelFormat::kA8R8G8B8, 1024, rows);
         return zero && AllZero(pixels.storage.data(), pixels.storage.size());
       }},
  };
  for (const Taker& t : takers) {
    SCOPED_TRACE(t.name);
    void* written[2] = {TakeLargeBlock(3 * kMb), TakeLargeBlock(5 * kMb)};
    ASSERT_NE(written[0], nullptr);
    ASSERT_NE(written[1], nullptr);
    std::memset(written[0], 0xAB, 3 * kMb);
    std::memset(written[1], 0xCD, 5 * kMb);
    GiveLargeBlock(written[0], 3 * kMb);
    GiveLargeBlock(written[1], 5 * kMb);
    EXPECT_TRUE(t.zero_block_is_zero(3 * kMb));
    EXPECT_TRUE(t.zero_block_is_zero(20 * kMb));
  }
  // What a block reports fresh is zero.
  size_t zero_from = 0;
  auto* block = static_cast<unsigned char*>(TakeLargeBlock(7 * kMb, &zero_from));
  ASSERT_NE(block, nullptr);
  ASSERT_LE(zero_from, 7 * kMb);
  EXPECT_TRUE(AllZero(block + zero_from, 7 * kMb - zero_from));
  GiveLargeBlock(block, 7 * kMb);
}

TEST(Heap, ReAllocKeepsContentsAndZeroFillsGrowth) {
  HANDLE heap = HeapCreate(0, 0, 0);
  char* block = static_cast<char*>(HeapAlloc(heap, 0, 4));
  std::memcpy(block, "abcd", 4);
  char* grown = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 64));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "abcd", 4), 0);
  EXPECT_TRUE(AllZero(grown + 4, 60));
  EXPECT_EQ(HeapSize(heap, 0, grown), 64u);
  char* shrunk = static_cast<char*>(HeapReAlloc(heap, 0, grown, 2));
  EXPECT_EQ(std::memcmp(shrunk, "ab", 2), 0);
  EXPECT_EQ(HeapSize(heap, 0, shrunk), 2u);
  HeapFree(heap, 0, shrunk);
}

TEST(Heap, ForeignBlocksAndHandlesAreRefused) {
  HANDLE heap = HeapCreate(0, 0, 0);
  HANDLE other = HeapCreate(0, 0, 0);
  void* block = HeapAlloc(heap, 0, 8);
  EXPECT_EQ(HeapSize(other, 0, block), static_cast<SIZE_T>(-1));
  EXPECT_FALSE(HeapFree(other, 0, block));
  EXPECT_TRUE(HeapFree(heap, 0, block));
  EXPECT_FALSE(HeapFree(heap, 0, block));  // already freed
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
  // An event is no heap, even asked for right after a heap.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  for (HANDLE bad : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, HandleFromValue<HANDLE>(0x7fff0000), event}) {
    void* good = HeapAlloc(heap, 0, 8);
    EXPECT_NE(good, nullptr);
    SetLastError(0);
    EXPECT_EQ(HeapAlloc(bad, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(HeapSize(bad, 0, good), static_cast<SIZE_T>(-1));
    EXPECT_TRUE(HeapFree(heap, 0, good));
  }
  CloseHandle(event);
}

// Thousands of live blocks, freed in an order that takes entries out of the middle of the
// heap's runs of neighbours, each time with every block still live checked by its size and
// every block let go refused: a removal that loses or strands a later entry shows here. The
// freed memory is kept aside until the end, so no address of a freed block can come back.
TEST(Heap, ManyBlocksKeepTheirSizesThroughInterleavedFrees) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  HANDLE keep = HeapCreate(0, 0, 0);
  constexpr int kBlocks = 3000;
  std::vector<void*> blocks(kBlocks);
  std::vector<bool> live(kBlocks, true);
  for (int i = 0; i < kBlocks; ++i) {
    blocks[i] = HeapAlloc(heap, 0, static_cast<SIZE_T>(16 + (i * 37) % 700));
    ASSERT_NE(blocks[i], nullptr);
  }
  const auto check = [&](const char* when) {
    for (int i = 0; i < kBlocks; ++i) {
      const SIZE_T expected = live[i] ? static_cast<SIZE_T>(16 + (i * 37) % 700) : static_cast<SIZE_T>(-1);
      ASSERT_EQ(HeapSize(heap, 0, blocks[i]), expected) << when << " block " << i;
    }
  };
  for (int step : {7, 3, 2}) {
    for (int i = step - 1; i < kBlocks; i += step) {
      if (!live[i]) continue;
      ASSERT_TRUE(HeapFree(heap, 0, blocks[i])) << i;
      live[i] = false;
      // Holds the freed address: no later block of either heap is made there.
      void* hold = HeapAlloc(keep, 0, static_cast<SIZE_T>(16 + (i * 37) % 700));
      ASSERT_NE(hold, nullptr);
    }
    check(step == 7 ? "after every 7th" : step == 3 ? "after every 3rd" : "after every 2nd");
    for (int i = 0; i < kBlocks; ++i) {
      if (!live[i]) {
        EXPECT_FALSE(HeapFree(heap, 0, blocks[i])) << i;
      }
    }
  }
  for (int i = 0; i < kBlocks; ++i) {
    if (live[i]) {
      EXPECT_TRUE(HeapFree(heap, 0, blocks[i])) << i;
    }
  }
  EXPECT_EQ(HeapSize(heap, 0, blocks[0]), static_cast<SIZE_T>(-1));
}

TEST(Heap, HugeRequestsFailWithNull) {
  HANDLE heap = HeapCreate(0, 0, 0);
  EXPECT_EQ(HeapAlloc(heap, 0, SIZE_T{1} << 40), nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, SIZE_T{1} << 40), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST(Global, FixedBlocksAreTheirOwnHandles) {
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_EQ(GlobalSize(block), 10u);
  EXPECT_TRUE(AllZero(block, 10));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);  // freed: no longer known
  int local = 0;
  EXPECT_EQ(GlobalFree(&local), &local);
}

TEST(Global, ReAllocGrowsByOneElementWithZeroTail) {
  // The engine's growable arrays: one element more each time, the new tail zero.
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, 0);
  for (int n = 1; n <= 20; ++n) {
    HGLOBAL grown = GlobalReAlloc(block, n * sizeof(int), GMEM_ZEROINIT | GMEM_MOVEABLE);
    ASSERT_NE(grown, nullptr);
    block = grown;
    int* items = static_cast<int*>(block);
    EXPECT_EQ(items[n - 1], 0);
    for (int i = 0; i + 1 < n; ++i) EXPECT_EQ(items[i], i + 1);
    items[n - 1] = n;
    EXPECT_EQ(GlobalSize(block), n * sizeof(int));
  }
  // Without GMEM_MOVEABLE a fixed block cannot grow, only shrink in place.
  EXPECT_EQ(GlobalReAlloc(block, 1000, GMEM_ZEROINIT), nullptr);
  EXPECT_EQ(GlobalReAlloc(block, 8, 0), block);
  EXPECT_EQ(GlobalSize(block), 8u);
  GlobalFree(block);
}

TEST(Faults, InjectedFailuresGiveNullThenRecover) {
  HANDLE heap = HeapCreate(0, 0, 0);
  struct Case {
    const char* call;
    void* (*allocate)(HANDLE);
  } cases[] = {
      {"HeapAlloc", [](HANDLE h) { return HeapAlloc(h, HEAP_ZERO_MEMORY, 16); }},
      {"GlobalAlloc", [](HANDLE) -> void* { return GlobalAlloc(GMEM_ZEROINIT, 16); }},
  };
  for (const Case& c : cases) {
    HostFailNextCalls(c.call, 2, ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0);
    EXPECT_EQ(c.allocate(heap), nullptr) << c.call;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(c.allocate(heap), nullptr) << c.call;
    void* block = c.allocate(heap);
    EXPECT_NE(block, nullptr) << c.call;
    if (std::string(c.call) == "HeapAlloc") HeapFree(heap, 0, block);
    else GlobalFree(block);
  }
  HostClearFaults();
}

TEST(Handles, NeverRepeatAndAreSmall) {
  HANDLE a = HeapCreate(0, 0, 0);
  HANDLE b = HeapCreate(0, 0, 0);
  EXPECT_NE(a, b);
  EXPECT_LT(HandleValue(a), 0x100000u);
  EXPECT_EQ(HandleValue(a) % 4, 0u);
}

}  // namespace
