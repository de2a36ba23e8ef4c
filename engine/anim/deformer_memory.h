// The owned arrays of the deformers: zero-filled engine memory sized by an element count, with
// the byte count checked against what MemAlloc can take, and freed back to null.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/base/memory.h"

// count zero-filled elements; null for a count of 0, for a size MemAlloc cannot take, or when
// memory is short (so a caller tells failure apart by count != 0).
template <typename T>
T* AllocArray(uint64_t count) {
  if (count == 0 || count > INT32_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(MemAlloc(static_cast<int32_t>(count * sizeof(T))));
}

// count elements copied from bytes (any alignment) into a block that skips the zero fill the
// copy would write over; null as for AllocArray.
template <typename T>
T* CopyArray(const void* bytes, uint64_t count) {
  if (count == 0 || count > INT32_MAX / sizeof(T)) return nullptr;
  void* block = PrivateHeapAllocUnfilled(static_cast<int32_t>(count * sizeof(T)));
  if (block) std::memcpy(block, bytes, count * sizeof(T));
  return static_cast<T*>(block);
}

// Frees an array (null is left alone, which MemFree would trace) and clears the pointer.
template <typename T>
void FreeArray(T*& array) {
  if (array) MemFree(const_cast<void*>(static_cast<const void*>(array)));
  array = nullptr;
}
