// Kernel objects behind HANDLE values: files, searches, threads, heaps. A handle is a small
// integer from one counter that never repeats while the process lives, so a stale or forged
// handle never reaches a newer object; null, INVALID_HANDLE_VALUE and closed handles are simply
// not in the table.
#pragma once

#include <host/win32.h>

#include <memory>

struct KernelObject {
  virtual ~KernelObject() = default;
  // False for the objects that have their own closing call (heaps, searches).
  virtual bool ClosedByCloseHandle() const { return true; }
};

// A fresh handle value: a multiple of 4 from 4 up, never 0 and never -1, never handed out twice.
// Other host modules take their window, device-context and font handles from it too.
uintptr_t HostNewHandleValue();

// Enters object under a new handle.
HANDLE KernelInsert(std::shared_ptr<KernelObject> object);

// The object behind handle when it is a T; otherwise null with ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> KernelLookup(HANDLE handle);
template <typename T>
std::shared_ptr<T> KernelGet(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(KernelLookup(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Takes a T's handle out of the table (the object lives on while others hold it); false with
// ERROR_INVALID_HANDLE when handle is no T.
template <typename T>
bool KernelRemove(HANDLE handle);
bool KernelRemoveIf(HANDLE handle, bool (*accept)(const KernelObject&));
template <typename T>
bool KernelRemove(HANDLE handle) {
  return KernelRemoveIf(handle,
                        [](const KernelObject& object) { return dynamic_cast<const T*>(&object) != nullptr; });
}
