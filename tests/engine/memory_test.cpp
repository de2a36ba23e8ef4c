// Engine memory: zero-filled blocks, the running byte totals, reallocation by copy and the
// failure paths (through the host's injected heap failures).
#include "engine/base/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/faults.h"

namespace {

// Returns true for zero bytes, so the empty tail in ReAllocCopiesIntoANewBlock passes.
bool AllZero(const void* block, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i]) return false;
  return true;
}

class EngineMemory : public ::testing::Test {
 protected:
  // Clears injected heap failures so that a test that stops early cannot make a later test fail.
  void TearDown() override { HostClearFaults(); }
};

}  // namespace

TEST_F(EngineMemory, TotalsFollowASequenceOfAllocationsAndFrees) {
  ASSERT_EQ(1, MemInit(16000000));
  const DWORD start = EngineHeapTotal;
  void* a = MemAlloc(100);
  void* b = SysMemAlloc(28);
  void* empty = MemAlloc(0);  // a valid block of no bytes
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  ASSERT_NE(nullptr, empty);
  EXPECT_NE(a, empty);
  EXPECT_TRUE(AllZero(a, 100));
  // 100 + 28 + 0: the empty block adds nothing to the total.
  EXPECT_EQ(start + 128, EngineHeapTotal);
  // Any level frees a block of any other.
  EXPECT_EQ(1, SysMemFree(a));
  // Freeing the MemAlloc block through SysMemFree takes off its 100 bytes.
  EXPECT_EQ(start + 28, EngineHeapTotal);
  PrivateHeapFree(b);
  EXPECT_EQ(1, MemFree(empty));
  EXPECT_EQ(start, EngineHeapTotal);
  EXPECT_EQ(1, MemTerm());
}

TEST_F(EngineMemory, ReAllocCopiesIntoANewBlock) {
  struct Case {
    int32_t to;
    size_t kept;  // bytes of the pattern that survive
  } cases[] = {{40, 40}, {400, 100}, {100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    auto* old_block = static_cast<unsigned char*>(MemAlloc(100));
    ASSERT_NE(nullptr, old_block);
    for (int i = 0; i < 100; ++i) old_block[i] = static_cast<unsigned char>(i + 1);
    const DWORD before = EngineHeapTotal;
    auto* grown = static_cast<unsigned char*>(MemReAlloc(old_block, c.to));
    ASSERT_NE(nullptr, grown);
    EXPECT_NE(old_block, grown);  // never in place
    for (size_t i = 0; i < c.kept; ++i) ASSERT_EQ(i + 1, grown[i]);
    EXPECT_TRUE(AllZero(grown + c.kept, c.to - c.kept));
    // The total changes by the size difference. For example, 400 adds 300 and 40 takes off 60.
    EXPECT_EQ(before - 100 + c.to, EngineHeapTotal);
    MemFree(grown);
  }
}

TEST_F(EngineMemory, ReAllocFailureKeepsTheOldBlock) {
  auto* block = static_cast<unsigned char*>(MemAlloc(16));
  ASSERT_NE(nullptr, block);
  std::memset(block, 0x5A, 16);
  const DWORD before = EngineHeapTotal;
  // Fails only the next HeapAlloc call, with error 8, so the second MemReAlloc below succeeds.
  HostFailNextCalls("HeapAlloc", 1, 8 /* not enough memory */);
  EXPECT_EQ(nullptr, MemReAlloc(block, 4096));
  EXPECT_EQ(before, EngineHeapTotal);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(0x5A, block[i]);
  // The block is still live: it can grow once memory is back, and be freed.
  auto* grown = static_cast<unsigned char*>(MemReAlloc(block, 32));
  ASSERT_NE(nullptr, grown);
  EXPECT_EQ(0x5A, grown[15]);
  // Byte 16 lies past the old 16-byte block, so it comes from the zero fill.
  EXPECT_EQ(0, grown[16]);
  EXPECT_EQ(1, MemFree(grown));
}

TEST_F(EngineMemory, AllocationFailuresGiveNull) {
  const DWORD engine_before = EngineHeapTotal;
  HostFailNextCalls("HeapAlloc", 1, 8);
  EXPECT_EQ(nullptr, MemAlloc(64));
  EXPECT_EQ(engine_before, EngineHeapTotal);
  EXPECT_EQ(nullptr, MemAlloc(-1));  // a negative count never becomes a huge request
  HostFailNextCalls("HeapAlloc", 1, 8);
  // The utility heap also allocates through HeapAlloc, so the same injection fails it.
  EXPECT_EQ(nullptr, UtilityHeapAlloc(64));
}

TEST_F(EngineMemory, FreeOfNullIsTracedAndChangesNothing) {
  const DWORD before = EngineHeapTotal;
  // Clearing the buffer lets the comparison see only the message that MemFree writes.
  std::memset(TraceText, 0, sizeof(TraceText));
  // MemFree returns 0 for null, where freeing a live block returns 1.
  EXPECT_EQ(0, MemFree(nullptr));
  EXPECT_EQ(std::string("MemFree Ptr=NULL"), TraceText);
  EXPECT_EQ(before, EngineHeapTotal);
}

TEST_F(EngineMemory, UtilityHeapKeepsItsOwnTotal) {
  // Unlike MemAlloc(0), a zero-byte utility request gives null.
  EXPECT_EQ(nullptr, UtilityHeapAlloc(0));
  EXPECT_NE(nullptr, UtilityHeap);  // made by the first call all the same
  const DWORD engine_before = EngineHeapTotal, utility_before = UtilityHeapTotal;
  void* block = UtilityHeapAlloc(300);
  ASSERT_NE(nullptr, block);
  EXPECT_TRUE(AllZero(block, 300));
  EXPECT_EQ(utility_before + 300, UtilityHeapTotal);
  // The engine total stays unchanged: utility blocks are counted only in UtilityHeapTotal.
  EXPECT_EQ(engine_before, EngineHeapTotal);
  UtilityHeapFree(block);
  EXPECT_EQ(utility_before, UtilityHeapTotal);
}

TEST_F(EngineMemory, GrowGlobalBlockAddsZeroBytes) {
  auto* block = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, 8));
  ASSERT_NE(nullptr, block);
  std::memset(block, 0x11, 8);
  const DWORD before = UtilityHeapTotal;
  auto* grown = static_cast<unsigned char*>(GrowGlobalBlock(block, 24));
  ASSERT_NE(nullptr, grown);
  // GrowGlobalBlock adds its count to the block's size, so 8 + 24 gives 32.
  EXPECT_EQ(32u, GlobalSize(grown));
  EXPECT_EQ(0x11, grown[7]);
  EXPECT_TRUE(AllZero(grown + 8, 24));
  // The utility total rises by the 24 bytes added, not by the block's new size.
  EXPECT_EQ(before + 24, UtilityHeapTotal);
  GlobalFree(grown);
}
