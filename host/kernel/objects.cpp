/*
 * Keeps every kernel object in one table keyed by handle value, guarded by a mutex, and keeps each
 * thread's last error. KernelInsert draws a value from the shared counter and stores the object
 * under it. KernelLookup returns a shared reference, so the object stays alive after the lock is
 * released. KernelRemoveIf erases an entry only when the caller's test accepts it.
 */
#include "kernel/objects.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

std::atomic<uintptr_t> g_next_handle{4};

struct ObjectTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
};

// Never destroyed: threads may still close handles while the process exits.
ObjectTable& Table() {
  static ObjectTable* table = new ObjectTable;
  return *table;
}

// Per thread, so one thread's failure never overwrites the error another thread reads.
thread_local DWORD t_last_error = 0;

}  // namespace

uintptr_t HostNewHandleValue() { return g_next_handle.fetch_add(4); }

HANDLE KernelInsert(std::shared_ptr<KernelObject> object) {
  uintptr_t value = HostNewHandleValue();
  ObjectTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.objects.emplace(value, std::move(object));
  return HandleFromValue<HANDLE>(value);
}

std::shared_ptr<KernelObject> KernelLookup(HANDLE handle) {
  ObjectTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.objects.find(HandleValue(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

bool KernelRemoveIf(HANDLE handle, bool (*accept)(const KernelObject&)) {
  std::shared_ptr<KernelObject> removed;  // released outside the lock: a destructor may close files
  {
    ObjectTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(HandleValue(handle));
    if (it != table.objects.end() && accept(*it->second)) {
      removed = std::move(it->second);
      table.objects.erase(it);
    }
  }
  // Set both when the handle is absent and when accept refuses the object.
  if (!removed) SetLastError(ERROR_INVALID_HANDLE);
  return removed != nullptr;
}

DWORD WINAPI GetLastError() { return t_last_error; }

void WINAPI SetLastError(DWORD error) { t_last_error = error; }
