#include "engine/base/memory.h"

#include <cstdio>
#include <cstring>
#include <mutex>

std::atomic<HANDLE> EngineHeap{nullptr};
std::atomic<DWORD> EngineHeapTotal{0};
HANDLE UtilityHeap = nullptr;
DWORD UtilityHeapTotal = 0;
char TraceText[32];

// ---- Heap layer --------------------------------------------------------------------------------

namespace {

// EngineHeap, made by the first call of any thread; null while it cannot be made.
HANDLE TheEngineHeap() {
  if (HANDLE heap = EngineHeap.load()) return heap;
  static std::mutex making;
  std::lock_guard<std::mutex> lock(making);
  if (!EngineHeap.load()) EngineHeap.store(HeapCreate(0, 1024, 0));
  return EngineHeap.load();
}

}  // namespace

void PrivateHeapInit() {}
void PrivateHeapTerm() {}

namespace {

// A block of EngineHeap, zero-filled when asked; the running total counts it.
void* EngineHeapBlock(int32_t bytes, DWORD flags) {
  HANDLE heap = TheEngineHeap();
  if (!heap) return nullptr;
  // A negative count would become a huge size; no block of the engine is that large.
  if (bytes < 0) return nullptr;
  void* block = HeapAlloc(heap, flags, static_cast<size_t>(bytes));
  if (!block) {
    (void)GetLastError();
    return nullptr;
  }
  // The heap's HeapSize of a fresh block is the size asked for: counted without asking.
  EngineHeapTotal += static_cast<DWORD>(bytes);
  return block;
}

}  // namespace

void* PrivateHeapAlloc(int32_t bytes) {
  return EngineHeapBlock(bytes, HEAP_ZERO_MEMORY);
}

void* PrivateHeapAllocUnfilled(int32_t bytes) {
  return EngineHeapBlock(bytes, 0);
}

void PrivateHeapRealloc(void** block, uint32_t bytes) {
  if (bytes > INT32_MAX) return;
  if (!*block) {  // nothing to carry over
    if (void* fresh = PrivateHeapAlloc(static_cast<int32_t>(bytes))) *block = fresh;
    return;
  }
  // The kept bytes are copied over and only the rest is zero-filled: the same block as a
  // zero-filled one with the old bytes copied in, without writing the kept part twice.
  void* fresh = PrivateHeapAllocUnfilled(static_cast<int32_t>(bytes));
  if (!fresh) return;  // the old block stays the caller's
  const size_t old_size = HeapSize(EngineHeap.load(), 0, *block);
  const size_t kept = old_size < bytes ? old_size : bytes;
  std::memcpy(fresh, *block, kept);
  std::memset(static_cast<char*>(fresh) + kept, 0, bytes - kept);
  PrivateHeapFree(*block);
  *block = fresh;
}

void PrivateHeapFree(void* block) {
  HANDLE heap = EngineHeap.load();
  EngineHeapTotal -= static_cast<DWORD>(HeapSize(heap, 0, block));
  HeapFree(heap, 0, block);
}

// ---- System layer ------------------------------------------------------------------------------

int32_t SysMemInit(int32_t size) {
  (void)size;
  PrivateHeapInit();
  return 1;
}

int32_t SysMemTerm() {
  PrivateHeapTerm();
  return 1;
}

void* SysMemAlloc(int32_t bytes) {
  return PrivateHeapAlloc(bytes);
}

void* SysMemReAlloc(void* block, int32_t bytes) {
  if (bytes < 0) return nullptr;
  void* moved = block;
  PrivateHeapRealloc(&moved, static_cast<uint32_t>(bytes));
  return moved == block ? nullptr : moved;
}

int32_t SysMemFree(void* block) {
  PrivateHeapFree(block);
  return 1;
}

// ---- Front end ---------------------------------------------------------------------------------

int32_t MemInit(int32_t size) {
  SysMemInit(size);
  return 1;
}

int32_t MemTerm() {
  return SysMemTerm();
}

void* MemAlloc(int32_t bytes) {
  return SysMemAlloc(bytes);
}

void* MemReAlloc(void* block, int32_t bytes) {
  return SysMemReAlloc(block, bytes);
}

int32_t MemFree(void* block) {
  if (!block) {
    std::snprintf(TraceText, sizeof(TraceText), "MemFree Ptr=NULL");
    TraceError(E_FAIL);
    return 0;
  }
  return SysMemFree(block);
}

// ---- Utility heap and global blocks -------------------------------------------------------------

void* UtilityHeapAlloc(int32_t bytes) {
  if (!UtilityHeap) {
    UtilityHeap = HeapCreate(0, 0, 0);
    if (!UtilityHeap) return nullptr;
  }
  if (bytes <= 0) return nullptr;
  void* block = HeapAlloc(UtilityHeap, HEAP_ZERO_MEMORY, static_cast<size_t>(bytes));
  if (!block) return nullptr;
  UtilityHeapTotal += static_cast<DWORD>(HeapSize(UtilityHeap, 0, block));
  return block;
}

void UtilityHeapFree(void* block) {
  UtilityHeapTotal -= static_cast<DWORD>(HeapSize(UtilityHeap, 0, block));
  HeapFree(UtilityHeap, 0, block);
}

// No routine of the system grows a global block this way; the block may move, and its new
// bytes are zero as the other global-block growth of the engine expects.
HGLOBAL GrowGlobalBlock(HGLOBAL block, int32_t bytes) {
  UtilityHeapTotal += static_cast<DWORD>(bytes);
  return GlobalReAlloc(block, GlobalSize(block) + static_cast<size_t>(bytes),
                       GMEM_MOVEABLE | GMEM_ZEROINIT);
}

// ---- Trace --------------------------------------------------------------------------------------

void TraceError(HRESULT code) {
  (void)code;
}
