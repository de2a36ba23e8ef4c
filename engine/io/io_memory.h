// Blocks for the file readers of this folder. Sizes come from files, so they are carried in
// 64 bits and refused above the heaps' 32-bit signed request before they reach them; freeing
// null does nothing (the heaps would take its size).
#pragma once

#include <cstdint>

#include "engine/base/memory.h"

// Engine heap, zero-filled; null on failure or for a size outside 0..INT32_MAX.
inline void* IoAlloc(int64_t bytes) {
  if (bytes < 0 || bytes > INT32_MAX) return nullptr;
  return SysMemAlloc(static_cast<int32_t>(bytes));
}
inline void IoFree(void* block) {
  if (block != nullptr) SysMemFree(block);
}
// Utility heap (blocks handed to callers who free them with UtilityHeapFree); null for 0 bytes.
inline void* IoUtilityAlloc(int64_t bytes) {
  if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
  return UtilityHeapAlloc(static_cast<int32_t>(bytes));
}
inline void IoUtilityFree(void* block) {
  if (block != nullptr) UtilityHeapFree(block);
}
