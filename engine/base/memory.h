// Engine memory: the private heaps, their running totals and the error-trace hook.
//
// Three levels reach one heap, EngineHeap: the front end (MemAlloc, MemReAlloc, MemFree), the
// system layer (SysMem*) and the heap layer (PrivateHeap*). Every block is zero-filled (but one
// of PrivateHeapAllocUnfilled, which its caller fills whole); blocks carry no header of the
// engine's own, their size is always the heap's HeapSize. A block of EngineHeap may be freed
// through any of the three levels. A second heap, UtilityHeap, serves
// the setup dialog's mode table, the inline-pack reader and the script player; its blocks are
// freed only with UtilityHeapFree. Allocation failure is a null result, never an abort.
#pragma once

#include <host/win32.h>

#include <atomic>

// ---- State -------------------------------------------------------------------------------------

// Both heaps are made by their first allocation and live until the process ends. EngineHeap is
// also reached from the sound stream's thread (the sound memory hooks), so it and its total are
// atomics.
extern std::atomic<HANDLE> EngineHeap;
extern std::atomic<DWORD> EngineHeapTotal;  // sum of HeapSize over its live blocks (diagnostic)
extern HANDLE UtilityHeap;
extern DWORD UtilityHeapTotal;  // the same for UtilityHeap, plus GrowGlobalBlock's additions
extern char TraceText[32];      // the front end's last trace message

// ---- Front end ---------------------------------------------------------------------------------

// The size is passed on and not used; always 1. Nothing is created or destroyed.
int32_t MemInit(int32_t size);
int32_t MemTerm();  // 1
void* MemAlloc(int32_t bytes);
// A new zero-filled block holding the first min(old, bytes) bytes of block, which is freed. When
// the new block cannot be had: null, and block stays valid and untouched.
void* MemReAlloc(void* block, int32_t bytes);
// 1 when freed; 0 for null (after tracing "MemFree Ptr=NULL").
int32_t MemFree(void* block);

// ---- System layer ------------------------------------------------------------------------------

int32_t SysMemInit(int32_t size);  // 1
int32_t SysMemTerm();              // 1
void* SysMemAlloc(int32_t bytes);
void* SysMemReAlloc(void* block, int32_t bytes);  // as MemReAlloc
int32_t SysMemFree(void* block);                  // 1

// ---- Heap layer --------------------------------------------------------------------------------

void PrivateHeapInit();  // nothing to do: the heap is made by the first allocation
void PrivateHeapTerm();  // nothing to do: the heap lives until the process ends
void* PrivateHeapAlloc(int32_t bytes);
// A block of EngineHeap without the zero fill, for a caller that writes every byte of it before
// anything reads it (a file read into it whole, or given back). Freed like any other block.
void* PrivateHeapAllocUnfilled(int32_t bytes);
// Never resizes in place: *block is replaced by a new block (tail zero-filled) and the old one
// freed. When the new block cannot be had, *block is left as it was.
void PrivateHeapRealloc(void** block, uint32_t bytes);
void PrivateHeapFree(void* block);

// ---- Utility heap and global blocks -------------------------------------------------------------

// Null for 0 bytes (the heap is made first all the same).
void* UtilityHeapAlloc(int32_t bytes);
void UtilityHeapFree(void* block);
// Grows a movable global block by bytes (the new tail zero-filled); returns the block's new
// handle, or null with the old block kept when it cannot grow.
HGLOBAL GrowGlobalBlock(HGLOBAL block, int32_t bytes);

// ---- Trace --------------------------------------------------------------------------------------

// The engine's error-trace hook: modules pass it the failing result of a platform call or of a
// load. Its body is empty.
void TraceError(HRESULT code);
