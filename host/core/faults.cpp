#include "core/faults.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Fault {
  int skip = 0;  // calls that go through before the failures start
  int remaining = 0;
  int64_t result = 0;
};

std::mutex g_mutex;
std::map<std::string, Fault>* g_faults = nullptr;  // null until a test arms one
// Set (under the mutex) once a fault is armed: until then a call checks it without the lock.
std::atomic<bool> g_armed{false};

// The write limit of HostFailWritesAfterBytes: bytes left before the disk is full, -1 unarmed.
int64_t g_write_room = -1;
int64_t g_write_result = 0;

}  // namespace

void HostFailNextCalls(const char* name, int count, int64_t result) {
  HostFailCallsAfter(name, 0, count, result);
}

void HostFailCallsAfter(const char* name, int skip, int count, int64_t result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_faults) g_faults = new std::map<std::string, Fault>;
  (*g_faults)[name] = Fault{skip, count, result};
  g_armed.store(true);
}

bool HostShouldFail(const char* name, int64_t* result) {
  if (!g_armed.load()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_faults) return false;
  auto it = g_faults->find(name);
  if (it == g_faults->end() || it->second.remaining <= 0) return false;
  if (it->second.skip > 0) {
    --it->second.skip;
    return false;
  }
  --it->second.remaining;
  *result = it->second.result;
  return true;
}

void HostFailWritesAfterBytes(int64_t bytes, int64_t result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_write_room = bytes < 0 ? 0 : bytes;
  g_write_result = result;
}

bool HostWriteLimit(uint64_t requested, uint64_t* allowed, int64_t* result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *allowed = requested;
  if (g_write_room < 0 || requested <= static_cast<uint64_t>(g_write_room)) {
    if (g_write_room >= 0) g_write_room -= static_cast<int64_t>(requested);
    return true;
  }
  *allowed = static_cast<uint64_t>(g_write_room);
  g_write_room = 0;
  *result = g_write_result;
  return false;
}

void HostClearFaults() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_faults) g_faults->clear();
  g_write_room = -1;
}
