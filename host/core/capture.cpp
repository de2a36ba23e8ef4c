#include "core/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/clock.h"
#include "core/settings.h"

namespace {

std::mutex g_mutex;
int g_log = -1;          // events.log, open while capture runs
off_t g_log_whole = 0;   // bytes of the log that are whole lines
bool g_failed = false;   // the log could not be opened or written: it ends there
std::atomic<bool> g_capture_failed{false};  // some capture file is incomplete

std::mutex g_failed_mutex;
std::set<std::string>* g_failed_files = nullptr;  // each named once on stderr

// Writes the whole line or nothing: a write that stops part way (a full disk, a file-size
// limit) is cut back to the end of the last whole line, so the log never ends mid-line.
bool AppendWholeLine(const char* line, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(g_log, line + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (done > 0) {
        const int cut = ftruncate(g_log, g_log_whole);
        (void)cut;  // should even the cut fail, there is nothing more to try
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  g_log_whole += static_cast<off_t>(length);
  return true;
}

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

  char line[1200];
  int length = std::snprintf(line, sizeof line, "frame=%llu ms=%u %s%s%s\n",
                             static_cast<unsigned long long>(frame), ms, event,
                             fields[0] ? " " : "", fields);
  if (length < 0) return;
  if (static_cast<size_t>(length) >= sizeof line) {  // cut short: still one whole line
    length = sizeof line - 1;
    line[length - 1] = '\n';
  }

  std::lock_guard<std::mutex> lock(g_mutex);
  const std::string path = HostCaptureDir() + "/events.log";
  if (g_log < 0 && !g_failed) {
    mkdir(HostCaptureDir().c_str(), 0755);
    g_log = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    g_log_whole = 0;
    if (g_log < 0) {
      g_failed = true;
      HostCaptureFailed(path);
    }
  }
  if (g_log < 0) return;
  if (!AppendWholeLine(line, static_cast<size_t>(length))) {
    // A full disk: the log ends here rather than going on with lines missing.
    close(g_log);
    g_log = -1;
    g_failed = true;
    HostCaptureFailed(path);
  }
}

void HostCaptureFailed(const std::string& path) {
  g_capture_failed = true;
  std::lock_guard<std::mutex> lock(g_failed_mutex);
  if (!g_failed_files) g_failed_files = new std::set<std::string>;
  if (g_failed_files->insert(path).second)
    std::fprintf(stderr, "host: capture: cannot write %s; the capture is incomplete\n",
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
  if (g_log >= 0) close(g_log);
  g_log = -1;
  g_failed = false;
}
