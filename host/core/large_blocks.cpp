#include "core/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOrdinaryHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOrdinaryHeap = true;
#else
constexpr bool kOrdinaryHeap = false;
#endif
#else
constexpr bool kOrdinaryHeap = false;
#endif

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLarge = size_t{1} << 20;      // from here on a block is whole 2 MB pages
constexpr size_t kKeptBytes = size_t{96} << 20;  // blocks kept for reuse, at most
constexpr int kKeptBlocks = 32;

size_t WholePages(size_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// The part of a block of bytes that goes in huge pages: every 2 MB the request fills, and the
// last one only when the request fills at least an eighth of it. A huge page is cleared whole
// at its first touch, so a texture of 1024 x 1024 x 4 bytes with its spare row bytes (16 KB past
// 4 MB) would have 2 MB cleared for its last 16 KB; small pages clear only what is touched.
constexpr size_t kSmallTail = kHugePage / 8;
size_t HugePart(size_t bytes) {
  const size_t whole = bytes & ~(kHugePage - 1);
  return bytes - whole >= kSmallTail ? WholePages(bytes) : whole;
}

// The live blocks with their mapped sizes (a kept block may serve a smaller request), and the
// blocks let go. Never destroyed: surfaces that outlive the program's statics still give their
// blocks back at exit.
struct Blocks {
  std::mutex mutex;
  std::unordered_map<void*, size_t> live;
  void* kept[kKeptBlocks] = {};
  size_t kept_sizes[kKeptBlocks] = {};
  int kept_count = 0;
  size_t kept_bytes = 0;
};
Blocks& TheBlocks() {
  static Blocks* blocks = new Blocks;
  return *blocks;
}

void* MapBlock(size_t size, size_t bytes) {
  // Mapped one huge page longer and trimmed to an aligned start, so that every 2 MB of the
  // block is one page the kernel can back whole.
  void* raw =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const size_t after = kHugePage - (aligned - start);
  if (after > 0) munmap(reinterpret_cast<void*>(aligned + size), after);
  void* block = reinterpret_cast<void*>(aligned);
  // Advice only: without huge pages the block still works.
  const size_t huge = HugePart(bytes);
  if (huge > 0) madvise(block, huge, MADV_HUGEPAGE);
  return block;
}

}  // namespace

bool IsLargeBlock(size_t bytes) {
  return !kOrdinaryHeap && bytes >= kLarge;
}

void* TakeLargeBlock(size_t bytes, size_t* zero_from) {
  if (zero_from) *zero_from = bytes;
  if (!IsLargeBlock(bytes)) return std::malloc(bytes ? bytes : 1);
  const size_t size = WholePages(bytes);
  Blocks& b = TheBlocks();
  std::lock_guard<std::mutex> lock(b.mutex);
  // The smallest kept block that holds the request; a fresh one when none does.
  int best = -1;
  for (int i = 0; i < b.kept_count; ++i)
    if (b.kept_sizes[i] >= size && (best < 0 || b.kept_sizes[i] < b.kept_sizes[best])) best = i;
  void* block = nullptr;
  size_t mapped = size;
  if (best >= 0) {
    block = b.kept[best];
    mapped = b.kept_sizes[best];
    --b.kept_count;
    b.kept[best] = b.kept[b.kept_count];
    b.kept_sizes[best] = b.kept_sizes[b.kept_count];
    b.kept_bytes -= mapped;
    // The block's last owner may have left its tail in small pages that this request fills.
    const size_t huge = HugePart(bytes);
    if (huge > 0) madvise(block, huge, MADV_HUGEPAGE);
  } else {
    block = MapBlock(size, bytes);
    if (!block) return nullptr;
    // No kept block is large enough alone: the pages of kept blocks are moved into the new one,
    // whole 2 MB pieces at a time, so that only what they do not cover is fresh memory.
    size_t at = 0;
    while (at < size && b.kept_count > 0) {
      const int k = b.kept_count - 1;
      const size_t piece = b.kept_sizes[k] < size - at ? b.kept_sizes[k] : size - at;
      char* target = static_cast<char*>(block) + at;
      if (mremap(b.kept[k], piece, piece, MREMAP_MAYMOVE | MREMAP_FIXED, target) == MAP_FAILED)
        break;  // what is left of the new block stays fresh
      b.kept_bytes -= piece;
      if (piece == b.kept_sizes[k]) {
        --b.kept_count;
      } else {
        b.kept[k] = static_cast<char*>(b.kept[k]) + piece;
        b.kept_sizes[k] -= piece;
      }
      at += piece;
    }
    if (zero_from) *zero_from = at < bytes ? at : bytes;
  }
  try {
    b.live[block] = mapped;
  } catch (const std::bad_alloc&) {
    if (zero_from) *zero_from = bytes;
    munmap(block, mapped);
    return nullptr;
  }
  return block;
}

void GiveLargeBlock(void* block, size_t bytes) {
  if (!block) return;
  if (!IsLargeBlock(bytes)) return std::free(block);
  Blocks& b = TheBlocks();
  std::lock_guard<std::mutex> lock(b.mutex);
  auto it = b.live.find(block);
  if (it == b.live.end()) std::abort();  // not a block of ours: memory is already corrupt
  const size_t mapped = it->second;
  b.live.erase(it);
  // Only the huge pages are kept. The rest of the block (past its huge part) is small pages of
  // which its owner touched a few kilobytes at most: moved into a later block, that 2 MB would
  // have a page table already, so each of its other 4 KB pages would fault on its own.
  const size_t keep = HugePart(bytes) < mapped ? HugePart(bytes) : mapped;
  if (keep > 0 && b.kept_count < kKeptBlocks && b.kept_bytes + keep <= kKeptBytes) {
    if (keep < mapped) munmap(static_cast<char*>(block) + keep, mapped - keep);
    b.kept[b.kept_count] = block;
    b.kept_sizes[b.kept_count] = keep;
    ++b.kept_count;
    b.kept_bytes += keep;
    return;
  }
  munmap(block, mapped);
}
