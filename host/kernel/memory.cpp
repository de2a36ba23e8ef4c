// Heaps and global blocks over malloc. Each block is its own allocation and its requested size
// is kept beside it (never in a header before it), so a memory checker sees any access past the
// size the caller asked for, and HeapSize/GlobalSize give that size exactly. Blocks of a
// megabyte and more (file images, decoded pictures) are large blocks, kept for reuse and in
// huge pages (core/large_blocks.h): a fresh one faults in every 4 KB.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/faults.h"
#include "core/large_blocks.h"
#include "kernel/objects.h"

namespace {

// Larger requests fail cleanly instead of reaching an allocator that may abort on them; no block
// of the original 32-bit program could be this large either.
constexpr SIZE_T kMaxBlock = 0x7FFFFFFF;

// A live block: the size asked for, and the size it was made with (a shrink in place keeps the
// block, and a large block must go back as one).
struct BlockSize {
  SIZE_T asked;
  SIZE_T made;
};

void ReleaseBlock(void* block, SIZE_T made) {
  if (IsLargeBlock(made))
    GiveLargeBlock(block, made);
  else
    std::free(block);
}

// The live blocks' sizes by address: open addressing with linear probing in a table of a power
// of two slots, at most half full, so that a block costs no allocation of its own beside it (a
// node per block was an allocation and a free more per block). A removal moves the later
// entries of its run back, so a look-up stops at the first empty slot and no slot is ever a
// tombstone.
class BlockTable {
 public:
  // The entry of block, or null.
  BlockSize* Find(const void* block) {
    if (used_ == 0) return nullptr;
    for (size_t at = Home(block);; at = (at + 1) & mask_) {
      if (slots_[at].block == block) return &slots_[at].size;
      if (!slots_[at].block) return nullptr;
    }
  }
  // Records a block that is not in the table; false when the table cannot grow.
  bool Insert(void* block, BlockSize size) {
    if (2 * (used_ + 1) > slots_.size() && !Grow()) return false;
    size_t at = Home(block);
    while (slots_[at].block) at = (at + 1) & mask_;
    slots_[at] = {block, size};
    ++used_;
    return true;
  }
  // Takes block's entry out; false when it has none.
  bool Remove(void* block, BlockSize* size) {
    if (used_ == 0) return false;
    size_t at = Home(block);
    while (slots_[at].block != block) {
      if (!slots_[at].block) return false;
      at = (at + 1) & mask_;
    }
    *size = slots_[at].size;
    // Each later entry of the run whose home is not between the hole and itself moves into the
    // hole, so that every entry stays reachable from its home without crossing an empty slot.
    size_t hole = at;
    for (size_t next = (hole + 1) & mask_; slots_[next].block; next = (next + 1) & mask_) {
      const size_t home = Home(slots_[next].block);
      if (((next - home) & mask_) >= ((next - hole) & mask_)) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole] = {};
    --used_;
    return true;
  }
  template <typename Visit>
  void ForEach(const Visit& visit) const {
    for (const Slot& slot : slots_)
      if (slot.block) visit(slot.block, slot.size);
  }

 private:
  struct Slot {
    void* block;
    BlockSize size;
  };
  // Blocks are at least 16-byte aligned: the low bits carry nothing.
  size_t Home(const void* block) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15ull >>
                               shift_) & mask_;
  }
  bool Grow() {
    const size_t count = slots_.empty() ? 64 : 2 * slots_.size();
    std::vector<Slot> old;
    try {
      old.swap(slots_);
      slots_.assign(count, Slot{});
    } catch (const std::bad_alloc&) {
      slots_.swap(old);
      return false;
    }
    mask_ = count - 1;
    shift_ = 64;
    for (size_t n = count; n > 1; n >>= 1) --shift_;
    for (const Slot& slot : old) {
      if (!slot.block) continue;
      size_t at = Home(slot.block);
      while (slots_[at].block) at = (at + 1) & mask_;
      slots_[at] = slot;
    }
    return true;
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
  size_t mask_ = 0;
  int shift_ = 64;
};

// One set of live blocks with their requested sizes.
struct BlockSet {
  std::mutex mutex;
  BlockTable sizes;

  void* Allocate(SIZE_T bytes, bool zero) {
    if (bytes > kMaxBlock) return nullptr;
    void* block = nullptr;
    if (IsLargeBlock(bytes)) {
      size_t zero_from = bytes;  // fresh memory is zero already
      block = TakeLargeBlock(bytes, &zero_from);
      if (block && zero) std::memset(block, 0, zero_from);
    } else {
      // malloc(0) may give null; a 0-byte block must still be distinct and non-null.
      block = zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    }
    if (!block) return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (!sizes.Insert(block, {bytes, bytes})) {
      ReleaseBlock(block, bytes);
      return nullptr;
    }
    return block;
  }

  bool Size(const void* block, SIZE_T* size) {
    std::lock_guard<std::mutex> lock(mutex);
    const BlockSize* entry = sizes.Find(block);
    if (!entry) return false;
    *size = entry->asked;
    return true;
  }

  bool Free(void* block) {
    BlockSize size;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!sizes.Remove(block, &size)) return false;
    }
    ReleaseBlock(block, size.made);
    return true;
  }

  // Moves the block when allowed (always a fresh allocation, so a stale pointer to the old block
  // is caught by a memory checker); without moving, only a shrink succeeds.
  void* Resize(void* block, SIZE_T bytes, bool zero, bool may_move) {
    SIZE_T old_size = 0;
    if (!Size(block, &old_size)) return nullptr;
    if (bytes > kMaxBlock) return nullptr;
    if (!may_move) {
      if (bytes > old_size) return nullptr;
      std::lock_guard<std::mutex> lock(mutex);
      if (BlockSize* entry = sizes.Find(block)) entry->asked = bytes;
      return block;
    }
    void* moved = Allocate(bytes, false);
    if (!moved) return nullptr;
    std::memcpy(moved, block, old_size < bytes ? old_size : bytes);
    if (zero && bytes > old_size) std::memset(static_cast<char*>(moved) + old_size, 0, bytes - old_size);
    Free(block);
    return moved;
  }
};

struct Heap : KernelObject {
  BlockSet blocks;
  bool ClosedByCloseHandle() const override { return false; }
  ~Heap() override {
    blocks.sizes.ForEach([](void* block, BlockSize size) { ReleaseBlock(block, size.made); });
  }
};

BlockSet& GlobalBlocks() {
  static BlockSet* blocks = new BlockSet;  // outlives every static destructor that may free
  return *blocks;
}

// An injected failure of call: true with the last error set to the injected code.
bool Injected(const char* call) {
  int64_t result = 0;
  if (!HostShouldFail(call, &result)) return false;
  SetLastError(static_cast<DWORD>(result));
  return true;
}

// The heap a handle names. A heap is never closed (CloseHandle refuses it, nothing else takes it
// out of the table, which outlives every thread) and handle values are never reused, so once
// found a handle names that heap for the rest of the process: each thread keeps the last heap it
// found and goes to the table only for another handle. Null, with ERROR_INVALID_HANDLE, for a
// handle that names no heap.
Heap* FindHeap(HANDLE handle) {
  thread_local HANDLE last_handle = nullptr;
  thread_local Heap* last_heap = nullptr;
  if (handle && handle == last_handle) return last_heap;
  const std::shared_ptr<Heap> heap = KernelGet<Heap>(handle);
  if (!heap) return nullptr;
  last_handle = handle;
  last_heap = heap.get();
  return last_heap;
}

}  // namespace

HANDLE WINAPI HeapCreate(DWORD, SIZE_T, SIZE_T) {
  if (Injected("HeapCreate")) return nullptr;
  return KernelInsert(std::make_shared<Heap>());
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (Injected("HeapAlloc")) return nullptr;
  Heap* h = FindHeap(heap);
  if (!h) return nullptr;
  void* block = h->blocks.Allocate(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
  if (Injected("HeapReAlloc")) return nullptr;
  Heap* h = FindHeap(heap);
  if (!h) return nullptr;
  SIZE_T size = 0;
  if (!h->blocks.Size(block, &size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* moved = h->blocks.Resize(block, bytes, (flags & HEAP_ZERO_MEMORY) != 0, true);
  if (!moved) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return moved;
}

SIZE_T WINAPI HeapSize(HANDLE heap, DWORD, LPCVOID block) {
  Heap* h = FindHeap(heap);
  SIZE_T size = 0;
  if (!h) return static_cast<SIZE_T>(-1);
  if (!h->blocks.Size(block, &size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<SIZE_T>(-1);
  }
  return size;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID block) {
  Heap* h = FindHeap(heap);
  if (!h) return FALSE;
  if (!block) return TRUE;
  if (!h->blocks.Free(block)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (Injected("GlobalAlloc")) return nullptr;
  void* block = GlobalBlocks().Allocate(bytes, (flags & GMEM_ZEROINIT) != 0);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
  if (Injected("GlobalReAlloc")) return nullptr;
  SIZE_T size = 0;
  if (!GlobalBlocks().Size(block, &size)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* moved = GlobalBlocks().Resize(block, bytes, (flags & GMEM_ZEROINIT) != 0,
                                      (flags & GMEM_MOVEABLE) != 0);
  if (!moved) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return moved;
}

SIZE_T WINAPI GlobalSize(HGLOBAL block) {
  SIZE_T size = 0;
  if (!GlobalBlocks().Size(block, &size)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return size;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL block) {
  if (!block) return nullptr;
  if (!GlobalBlocks().Free(block)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;
  }
  return nullptr;
}

LPVOID WINAPI GlobalLock(HGLOBAL block) {
  SIZE_T size = 0;
  if (!GlobalBlocks().Size(block, &size)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return block;
}

// A fixed block has no lock count: unlocking it always reports "no longer locked".
BOOL WINAPI GlobalUnlock(HGLOBAL block) {
  SIZE_T size = 0;
  if (!GlobalBlocks().Size(block, &size)) SetLastError(ERROR_INVALID_HANDLE);
  else SetLastError(ERROR_SUCCESS);
  return FALSE;
}
