/*
 * Reads the host's settings from environment variables into one shared HostSettings, guarded by a
 * mutex. GetHostSettings loads them on first call, and ReloadHostSettings reads the environment
 * again. Numbers and sizes are parsed strictly, and a value that fails a parse or range check
 * leaves the field as HostSettings starts it.
 */
#include "core/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {

HostSettings g_settings;
bool g_loaded = false;
std::mutex g_mutex;

// An unset variable gives the fallback, but one set to an empty string gives "", not the fallback.
std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// A decimal number of at most 18 digits (so it cannot overflow), nothing else.
bool ParseCount(const std::string& text, uint64_t* out) {
  // 18 digits are at most 999,999,999,999,999,999, below 2^64, so value * 10 + digit cannot wrap.
  if (text.empty() || text.size() > 18) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = value;
  return true;
}

// "WxH" with each side 1 to 16384; false for anything else.
bool ParseSize(const std::string& text, int* width, int* height) {
  // "640x480" gives 640 and 480; "640x", "x480" or "0x480" fail and leave both outputs untouched.
  size_t x = text.find('x');
  uint64_t w = 0, h = 0;
  if (x == std::string::npos || !ParseCount(text.substr(0, x), &w) ||
      !ParseCount(text.substr(x + 1), &h) || w == 0 || h == 0 || w > 16384 || h > 16384)
    return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

std::string DefaultPrefix() {
  std::string data = Env("XDG_DATA_HOME");
  if (data.empty()) data = Env("HOME", "/tmp") + "/.local/share";
  return data + "/kova-mini";
}

void Load() {
  HostSettings s;
  s.prefix = Env("KOVA_PREFIX");
  if (s.prefix.empty()) s.prefix = DefaultPrefix();
  s.headless = Env("KOVA_HEADLESS") == "1";
  s.input_file = Env("KOVA_INPUT");
  s.dialog_answers = Env("KOVA_DIALOG");
  s.msgbox_answers = Env("KOVA_MSGBOX");
  s.capture_dir = Env("KOVA_CAPTURE");
  ParseFrameList(Env("KOVA_CAPTURE_FRAMES"), &s.capture_frames);
  uint64_t max_frames = 0;
  if (ParseCount(Env("KOVA_MAX_FRAMES"), &max_frames)) s.max_frames = static_cast<int64_t>(max_frames);
  s.winver = Env("KOVA_WINVER", "5.1.2600.nt");
  s.display_format = Env("KOVA_DISPLAY_FORMAT", "x8r8g8b8");
  s.epoch = Env("KOVA_EPOCH", "2000-01-01T00:00:00");
  uint64_t rate = 0;
  // 44100 passes (735 × 60); 22050 fails because 22050 / 60 is 367.5.
  if (ParseCount(Env("KOVA_AUDIO_RATE"), &rate) && rate >= 600 && rate <= 48000 && rate % 60 == 0)
    s.audio_rate = static_cast<uint32_t>(rate);
  uint64_t threads = 0;
  if (ParseCount(Env("KOVA_RASTER_THREADS"), &threads) && threads >= 1 && threads <= 64)
    s.raster_threads = static_cast<int>(threads);
  // A malformed or out-of-range size leaves desktop_width and desktop_height unchanged.
  ParseSize(Env("KOVA_DESKTOP"), &s.desktop_width, &s.desktop_height);
  g_settings = std::move(s);
  g_loaded = true;
}

}  // namespace

bool FrameList::Contains(uint64_t frame) const {
  // A zero `every` means "no period", so only the listed frames match.
  if (every != 0 && frame % every == 0) return true;
  return std::binary_search(frames.begin(), frames.end(), frame);
}

bool ParseFrameList(const std::string& text, FrameList* out) {
  *out = FrameList{};
  if (text.empty()) return false;
  FrameList list;
  // rfind at position 0 matches only a prefix, so "every:" must start the text.
  if (text.rfind("every:", 0) == 0) {
    if (!ParseCount(text.substr(6), &list.every) || list.every == 0) return false;
    *out = list;
    return true;
  }
  size_t start = 0;
  // `<=` parses the piece after the last comma, so a trailing comma gives an empty piece and fails
  // the whole list.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    uint64_t frame = 0;
    if (!ParseCount(text.substr(start, comma - start), &frame)) return false;
    list.frames.push_back(frame);
    start = comma + 1;
  }
  // Contains uses binary_search, which needs the frames sorted; duplicates are dropped.
  std::sort(list.frames.begin(), list.frames.end());
  list.frames.erase(std::unique(list.frames.begin(), list.frames.end()), list.frames.end());
  *out = std::move(list);
  return true;
}

const HostSettings& GetHostSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_loaded) Load();
  return g_settings;
}

void ReloadHostSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Load();
}
