// Captured frames of a story run against the demo data set's own pictures: frames read back,
// the frame a stack of placed pictures makes, and how far a frame lies from it.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "d3dx/image_file.h"
#include "e2e/story_run.h"
#include "engine/io/pack_archive.h"

// A captured frame as RGBA rows; false when it cannot be read.
inline bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) return false;
  *w = static_cast<int>(image.width), *h = static_cast<int>(image.height);
  return true;
}

// Lit pixels (any channel above 64) inside a rectangle of a frame.
inline int LitPixels(const std::vector<uint8_t>& rgba, int w, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      if (p[0] > 64 || p[1] > 64 || p[2] > 64) ++n;
    }
  return n;
}

// A picture of one of the data set's indexed picture packs, decoded; empty when missing.
inline ImageArgb PackPicture(const std::string& pack_path, const std::string& name) {
  ImageArgb image;
  PackArchive* pack = OpenPackArchive(pack_path.c_str());
  if (pack == nullptr) return image;
  uint32_t size = GetPackArchiveEntrySize(pack, name.c_str());
  std::vector<uint8_t> bytes(size);
  if (size > 0 && ReadPackArchiveEntry(pack, name.c_str(), bytes.data(), size))
    DecodeImageFile(bytes.data(), size, &image);
  ClosePackArchive(pack);
  return image;
}

// A picture placed on the frame: its whole extent stretched over (x, y, w, h) frame pixels.
struct Placed {
  const ImageArgb* image;
  float x, y, w, h;
};

// The frame the pictures make over black, back to front, each alpha-blended with its own alpha,
// sampled at pixel centres: RGB floats, row by row.
inline std::vector<float> Compose(const std::vector<Placed>& layers) {
  std::vector<float> rgb(static_cast<size_t>(kW) * kH * 3, 0.0f);
  for (const Placed& p : layers)
    for (int y = 0; y < kH; ++y) {
      int v = static_cast<int>(std::floor((y + 0.5f - p.y) * p.image->height / p.h));
      if (v < 0 || v >= p.image->height) continue;
      for (int x = 0; x < kW; ++x) {
        int u = static_cast<int>(std::floor((x + 0.5f - p.x) * p.image->width / p.w));
        if (u < 0 || u >= p.image->width) continue;
        uint32_t c = p.image->pixels[static_cast<size_t>(v) * p.image->width + u];
        float a = (c >> 24) / 255.0f;
        float* d = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
        for (int k = 0; k < 3; ++k) d[k] += (((c >> (16 - 8 * k)) & 0xFF) - d[k]) * a;
      }
    }
  return rgb;
}

struct Rect {
  int x0, y0, x1, y1;
};

// How far a frame lies from the expected one: the mean, over 8 x 8 blocks inside the rectangles,
// of the blocks' mean colour difference (0..255 a channel). Blocks average away the filtering
// and the edges of shapes; a wrong or missing picture moves whole blocks.
inline double FrameError(const std::vector<uint8_t>& rgba, const std::vector<float>& expected,
                  const std::vector<Rect>& rects) {
  double total = 0;
  int blocks = 0;
  for (const Rect& r : rects)
    for (int by = r.y0; by + 8 <= r.y1; by += 8)
      for (int bx = r.x0; bx + 8 <= r.x1; bx += 8) {
        double got[3] = {}, want[3] = {};
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x)
            for (int k = 0; k < 3; ++k) {
              got[k] += rgba[(static_cast<size_t>(y) * kW + x) * 4 + k];
              want[k] += expected[(static_cast<size_t>(y) * kW + x) * 3 + k];
            }
        double d = 0;
        for (int k = 0; k < 3; ++k) d += std::fabs(got[k] - want[k]) / 64 / 3;
        total += d;
        ++blocks;
      }
  return blocks > 0 ? total / blocks : 1e9;
}

// A frame whose picture matches: close to the expected frame, and far closer to it than a black
// screen is (so that a mostly dark picture cannot pass on an empty frame).
inline void ExpectShows(const std::string& what, const std::vector<uint8_t>& rgba,
                 const std::vector<float>& expected, const std::vector<Rect>& rects) {
  const std::vector<uint8_t> black(rgba.size(), 0);
  const double error = FrameError(rgba, expected, rects);
  const double black_error = FrameError(black, expected, rects);
  EXPECT_LT(error, 4.0) << what;
  EXPECT_LT(error, black_error / 4) << what << ": a black screen is off by " << black_error;
}

// The frames the run saved, from its log: frame number, virtual ms, file.
struct Captured {
  long frame, ms;
  std::string file;
};

inline std::vector<Captured> CapturedFrames(const StoryRun& r) {
  std::vector<Captured> out;
  for (const CaptureEvent& e : r.events)
    if (e.name == "frame-capture" && e.fields.count("ok") && e.fields.at("ok") == "1")
      out.push_back({e.frame, e.ms, r.capture + "/" + e.fields.at("frame-file")});
  return out;
}

// The sound-play event of a sound's first play, and the event that stopped that buffer; a
// default event (frame 0, no name) when there is none.
inline CaptureEvent FirstPlayEvent(const StoryRun& r, const std::string& name) {
  size_t at = FirstPlay(r, name), seen = 0;
  for (const CaptureEvent& e : r.events)
    if (e.name == "sound-play" && seen++ == at) return e;
  return {};
}

inline CaptureEvent StopEvent(const StoryRun& r, const CaptureEvent& play) {
  bool after = false;
  for (const CaptureEvent& e : r.events) {
    if (e.line == play.line) after = true;
    if (after && e.name == "sound-stop" && e.fields.count("id") && play.fields.count("id") &&
        e.fields.at("id") == play.fields.at("id"))
      return e;
  }
  return {};
}

// Rows y0..y1 of a frame against a full-width picture shown shown_height pixels high, by the
// rows' mean colours: ErrorAt(top) is their mean difference (0..255) with the picture's top
// edge at frame row top (0: at the top of the screen).
struct RowMatch {
  std::vector<double> frame_rows, picture_rows;  // mean R, G, B of each row
  int y0, y1;
  float shown_height;
  double ErrorAt(float top) const {
    double total = 0;
    for (int y = y0; y < y1; ++y) {
      int v =
          static_cast<int>(std::floor((y + 0.5f - top) * (picture_rows.size() / 3) / shown_height));
      if (v < 0 || static_cast<size_t>(v) >= picture_rows.size() / 3) return 1e9;
      for (int k = 0; k < 3; ++k)
        total += std::fabs(frame_rows[(y - y0) * 3 + k] - picture_rows[v * 3 + k]) / 3;
    }
    return total / (y1 - y0);
  }
};

inline RowMatch MatchRows(const std::vector<uint8_t>& rgba, const ImageArgb& picture, float shown_height,
                   int y0, int y1) {
  RowMatch m;
  m.y0 = y0, m.y1 = y1, m.shown_height = shown_height;
  for (int y = y0; y < y1; ++y)
    for (int k = 0; k < 3; ++k) {
      double sum = 0;
      for (int x = 0; x < kW; ++x) sum += rgba[(static_cast<size_t>(y) * kW + x) * 4 + k];
      m.frame_rows.push_back(sum / kW);
    }
  for (int v = 0; v < picture.height; ++v)
    for (int k = 0; k < 3; ++k) {
      double sum = 0;
      for (int u = 0; u < picture.width; ++u)
        sum += (picture.pixels[static_cast<size_t>(v) * picture.width + u] >> (16 - 8 * k)) & 0xFF;
      m.picture_rows.push_back(sum / picture.width);
    }
  return m;
}

inline bool ReadFrame(const Captured& c, std::vector<uint8_t>* rgba) {
  int w = 0, h = 0;
  return ReadPng(c.file, &w, &h, rgba) && w == kW && h == kH;
}
