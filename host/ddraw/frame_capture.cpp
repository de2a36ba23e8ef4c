#include "ddraw/frame_capture.h"

#include <png.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/capture.h"
#include "core/settings.h"

namespace {

// libpng reports errors by longjmp; the frame rows are plain vectors, so nothing leaks when it
// jumps back out of png_write_*.
bool WriteRows(FILE* file, const PixelBuffer& frame, std::vector<uint8_t>* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint32_t> argb(static_cast<size_t>(frame.width));
  for (int y = 0; y < frame.height; ++y) {
    ConvertRowToArgb(frame.format, frame.Row(y), argb.data(), frame.width);
    for (int x = 0; x < frame.width; ++x) {
      (*rgb)[3 * x] = static_cast<uint8_t>(argb[x] >> 16);
      (*rgb)[3 * x + 1] = static_cast<uint8_t>(argb[x] >> 8);
      (*rgb)[3 * x + 2] = static_cast<uint8_t>(argb[x]);
    }
    png_write_row(png, rgb->data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Read while the program's statics are made, before its entry runs: the start the present
// times count from.
const std::chrono::steady_clock::time_point g_process_start = std::chrono::steady_clock::now();

// DIR/presents.log: one line a present, "frame=F real-us=U", U the real microseconds since the
// program started. events.log keeps the virtual time (and stays the same from run to run);
// this says what each frame really took. The file is opened for each line, so that a capture
// folder made anew (tests) gets it again; the program's first present starts it afresh.
void LogPresentTime(const std::string& dir, uint64_t frame_number) {
  static std::mutex mutex;
  static bool started = false;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - g_process_start)
                      .count();
  std::lock_guard<std::mutex> lock(mutex);
  const std::string path = dir + "/presents.log";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  FILE* log = std::fopen(path.c_str(), started ? "a" : "w");
  started = true;
  bool ok = log && std::fprintf(log, "frame=%llu real-us=%lld\n",
                                static_cast<unsigned long long>(frame_number),
                                static_cast<long long>(us)) > 0;
  if (log && std::fclose(log) != 0) ok = false;
  if (!ok) HostCaptureFailed(path);
}

}  // namespace

bool WritePng(const std::string& path, const PixelBuffer& frame) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(frame.width) * 3);
  bool ok = WriteRows(file, frame, &rgb);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}

void CaptureFrame(uint64_t frame_number, const PixelBuffer& frame) {
  const HostSettings& settings = GetHostSettings();
  if (settings.capture_dir.empty()) return;
  LogPresentTime(settings.capture_dir, frame_number);
  if (!settings.capture_frames.Contains(frame_number)) return;
  char name[40];
  std::snprintf(name, sizeof(name), "/frame-%06llu.png",
                static_cast<unsigned long long>(frame_number));
  std::error_code error;
  std::filesystem::create_directories(settings.capture_dir, error);
  std::string path = settings.capture_dir + name;
  bool ok = WritePng(path, frame);
  if (!ok) HostCaptureFailed(path);
  HostCaptureEvent("frame-capture", "frame-file=%s ok=%d", name + 1, ok ? 1 : 0);
}
