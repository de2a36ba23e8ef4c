#include "core/capture.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/clock.h"
#include "core/settings.h"

namespace {

std::mutex g_mutex;
FILE* g_log = nullptr;
bool g_failed = false;  // the log could not be opened or written: say so once, then stay quiet
std::atomic<bool> g_capture_failed{false};  // some capture file is incomplete

}  // namespace

bool HostCaptureEnabled() { return !GetHostSettings().capture_dir.empty(); }

const std::string& HostCaptureDir() { return GetHostSettings().capture_dir; }

void HostCaptureEvent(const char* event, const char* fields_format, ...) {
  if (!HostCaptureEnabled()) return;
  // Read the clock before taking the lock: the clock has its own. A look that never moves it:
  // a logged event must not change the time the program reads next.
  uint64_t frame = HostFrameCount();
  uint32_t ms = static_cast<uint32_t>(HostClockPeek());
  char fields[1024];
  va_list args;
  va_start(args, fields_format);
  std::vsnprintf(fields, sizeof fields, fields_format, args);
  va_end(args);

  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_log && !g_failed) {
    mkdir(HostCaptureDir().c_str(), 0755);
    std::string path = HostCaptureDir() + "/events.log";
    g_log = std::fopen(path.c_str(), "w");
    if (!g_log) {
      g_failed = true;
      HostCaptureFailed(path);
    }
  }
  if (!g_log) return;
  if (std::fprintf(g_log, "frame=%llu ms=%u %s%s%s\n", static_cast<unsigned long long>(frame), ms,
                   event, fields[0] ? " " : "", fields) < 0 ||
      std::fflush(g_log) != 0) {
    // A full disk: the log ends here rather than going on with lines missing.
    std::fclose(g_log);
    g_log = nullptr;
    g_failed = true;
    HostCaptureFailed(HostCaptureDir() + "/events.log");
  }
}

void HostCaptureFailed(const std::string& path) {
  bool first = !g_capture_failed.exchange(true);
  if (first) std::fprintf(stderr, "host: capture: cannot write %s; the capture is incomplete\n",
                          path.c_str());
}

bool HostCaptureHasFailed() { return g_capture_failed; }

uint64_t HostFnv1a64(const void* data, size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < bytes; ++i) {
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

void HostCaptureClose() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_log) std::fclose(g_log);
  g_log = nullptr;
  g_failed = false;
}
