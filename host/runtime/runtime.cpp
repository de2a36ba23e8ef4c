// Text calls for code page 932 and the C runtime where the Windows one differs from glibc's.
#include <host/win32.h>

#include <atomic>
#include <cstring>

#include "kernel/calendar.h"

namespace {

// The generator's state is shared by every thread, as in the single-threaded runtime the
// program was built with.
std::atomic<uint32_t> g_rand_state{1};

// Copies bytes [begin, end) of text into out, cut to capacity - 1 and terminated.
void CopyPart(const char* begin, const char* end, char* out, size_t capacity) {
  if (!out) return;
  size_t n = static_cast<size_t>(end - begin);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(out, begin, n);
  out[n] = '\0';
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

BOOL WINAPI IsDBCSLeadByte(BYTE byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

int WINAPI lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

LPSTR WINAPI lstrcpynA(LPSTR target, LPCSTR source, int length) {
  if (!target || length <= 0) return target;
  int i = 0;
  if (source)
    for (; i < length - 1 && source[i]; ++i) target[i] = source[i];
  target[i] = '\0';
  return target;
}

void _splitpath(const char* path, char* drive, char* dir, char* name, char* ext) {
  if (!path) path = "";
  const char* p = path;
  const char* end = path + std::strlen(path);
  if (end - p >= 2 && p[1] == ':') {
    CopyPart(p, p + 2, drive, _MAX_DRIVE);
    p += 2;
  } else {
    CopyPart(p, p, drive, _MAX_DRIVE);
  }
  // The last separator and the last dot, stepping over both bytes of each two-byte character
  // so that a trail byte 0x5C ("\") or 0x2E never counts.
  const char* last_separator = nullptr;
  const char* last_dot = nullptr;
  for (const char* q = p; q < end; ++q) {
    unsigned char c = static_cast<unsigned char>(*q);
    if (IsDBCSLeadByte(c) && q + 1 < end) {
      ++q;
      continue;
    }
    if (c == '\\' || c == '/') {
      last_separator = q;
      last_dot = nullptr;
    } else if (c == '.') {
      last_dot = q;
    }
  }
  const char* name_start = last_separator ? last_separator + 1 : p;
  CopyPart(p, name_start, dir, _MAX_DIR);
  const char* name_end = last_dot ? last_dot : end;
  CopyPart(name_start, name_end, name, _MAX_FNAME);
  CopyPart(name_end, end, ext, _MAX_EXT);
}

int _stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(Fold(*a));
    unsigned char y = static_cast<unsigned char>(Fold(*b));
    if (x != y || x == 0) return static_cast<int>(x) - static_cast<int>(y);
  }
}

extern "C" int host_rand() {
  uint32_t state = g_rand_state.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = state * 214013u + 2531011u;
  } while (!g_rand_state.compare_exchange_weak(state, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFF);
}

extern "C" void host_srand(unsigned int seed) { g_rand_state.store(seed); }

extern "C" time_t host_time(time_t* out) {
  time_t now = static_cast<time_t>(HostCalendarMilliseconds() / 1000);
  if (out) *out = now;
  return now;
}
