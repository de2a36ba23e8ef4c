// A triangle's rows as the walk steps them: the pixels it covers are those the fill rule gives
// from the snapped positions, drawn at once, band by band through the queue (which sets a
// triangle up once and keeps the set-up for its later bands) and on several threads, for edges
// through pixel centres and band boundaries, tall thin and wide flat triangles, horizontal edges,
// triangles out to the guard band and triangles at random, over the whole target and inside a
// clip; and the queue's kept set-ups draw what a fresh set-up draws under every state the plan
// carries.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "raster/raster.h"
#include "raster/raster_queue.h"

namespace {

constexpr int kW = 300, kH = 260;

RasterVertex At(float x, float y) {
  RasterVertex v{};
  v.x = x, v.y = y, v.rhw = 1;
  v.specular[3] = 255;
  return v;
}

// The picture the triangles paint, each in its own colour over the ones before, as the fill
// rule defines it: a pixel centre (px, py) is inside when, with the positions rounded to 1/16
// pixel and the triangle taken clockwise, dx (16 py - y0) - dy (16 px - x0) is positive for
// every edge, or 0 on a top edge (going right) or a left edge (going up).
std::vector<uint32_t> FillRulePicture(const std::vector<RasterVertex>& v,
                                      const std::vector<uint32_t>& colours) {
  std::vector<uint32_t> out(static_cast<size_t>(kW) * kH, 0);
  for (size_t t = 0; t < colours.size(); ++t) {
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
      x[i] = std::llround(static_cast<double>(v[3 * t + i].x) * 16);
      y[i] = std::llround(static_cast<double>(v[3 * t + i].y) * 16);
    }
    const int64_t cross = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (cross == 0) continue;
    if (cross < 0) std::swap(x[1], x[2]), std::swap(y[1], y[2]);
    for (int py = 0; py < kH; ++py)
      for (int px = 0; px < kW; ++px) {
        bool inside = true;
        for (int i = 0; i < 3 && inside; ++i) {
          const int j = (i + 1) % 3;
          const int64_t dx = x[j] - x[i], dy = y[j] - y[i];
          const int64_t e = dx * (16 * py - y[i]) - dy * (16 * px - x[i]);
          inside = e > 0 || (e == 0 && (dy < 0 || (dy == 0 && dx > 0)));
        }
        if (inside) out[static_cast<size_t>(py) * kW + px] = colours[t];
      }
  }
  return out;
}

enum class Route { kAtOnce, kQueue, kThreads, kQueueThreads };

// The columns x0 .. x1 - 1 and rows y0 .. y1 - 1 drawn into.
struct Clip {
  int x0, y0, x1, y1;
};

// The triangles drawn in their colours by one route, read back as A8R8G8B8.
std::vector<uint32_t> Drawn(Route route, const Clip& clip, const std::vector<RasterVertex>& vertices,
                            uint64_t* triangles) {
  PixelBuffer target;
  AllocatePixels(&target, PixelFormat::kA8R8G8B8, kW, kH);
  RasterState s;
  s.target = &target;
  s.clip_x0 = clip.x0, s.clip_y0 = clip.y0, s.clip_x1 = clip.x1, s.clip_y1 = clip.y1;
  s.cull = 1;
  s.gouraud = false;
  s.stages[0].color_op = 2, s.stages[0].color_arg1 = 0;  // the diffuse colour
  s.stages[0].alpha_op = 2, s.stages[0].alpha_arg1 = 0;
  std::vector<uint32_t> indices(vertices.size());
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i);
  const size_t count = vertices.size() / 3;
  RasterSetThreads(route == Route::kThreads || route == Route::kQueueThreads ? 4 : 1);
  GetRasterCounters() = {};
  if (route == Route::kQueue || route == Route::kQueueThreads) {
    RasterQueue queue;
    // One call per triangle, so that a state copy per call cannot hide a mix-up of set-ups.
    for (size_t t = 0; t < count; ++t) queue.AddTriangles(s, vertices.data(), indices.data() + 3 * t, 1);
    queue.Draw();
  } else if (route == Route::kThreads) {
    RasterTriangles(s, vertices.data(), indices.data(), count);
  } else {
    for (size_t t = 0; t < count; ++t)
      RasterTriangle(s, vertices[3 * t], vertices[3 * t + 1], vertices[3 * t + 2]);
  }
  *triangles = GetRasterCounters().triangles;
  RasterSetThreads(1);
  std::vector<uint32_t> out;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) out.push_back(PixelToArgb(target.format, target.Row(y) + 4 * x));
  return out;
}

// Triangles of each family, coloured by their number.
struct Family {
  const char* name;
  std::vector<RasterVertex> vertices;
};

std::vector<Family> Families() {
  std::mt19937 rng(41);
  auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto grid = [&](float lo, float hi, float step) { return std::round(real(lo, hi) / step) * step; };
  std::vector<Family> out;
  auto add = [&](const char* name, int count, auto&& corner) {
    // Under a quad over the whole target, so that the batch is worth the threads.
    Family f{name, {At(-1, -1), At(kW + 1, -1), At(kW + 1, kH + 1), At(-1, -1), At(kW + 1, kH + 1), At(-1, kH + 1)}};
    for (int t = 0; t < count; ++t)
      for (int k = 0; k < 3; ++k) f.vertices.push_back(corner(t, k));
    out.push_back(std::move(f));
  };
  // Corners on pixel centres: edges through rows of centres, horizontal and vertical ones.
  add("corners on pixel centres", 60, [&](int, int) { return At(grid(-5, kW + 5, 1), grid(-5, kH + 5, 1)); });
  // Side by side, one to a cell of 20 x 20 pixels so that none covers another's edges, corners on
  // pixel centres: the edges pass exactly through the centres of the rows between their ends.
  add("apart, corners on pixel centres", 180, [&](int t, int) {
    const float cx = static_cast<float>(t % 15 * 20), cy = static_cast<float>(t / 15 * 20);
    return At(cx + grid(0, 19, 1), cy + grid(0, 19, 1));
  });
  // Corners on band boundaries (rows 16 n) and one sixteenth either side of them.
  add("corners at band boundaries", 60, [&](int, int k) {
    const float band = 16.0f * static_cast<float>(rng() % 17);
    const float off = k == 1 ? 0 : static_cast<float>(static_cast<int>(rng() % 3) - 1) / 16;
    return At(grid(-5, kW + 5, 0.0625f), band + off);
  });
  // Tall and thin: under a pixel wide, down the whole target across every band.
  add("tall and thin", 40, [&](int t, int k) {
    const float x = 3.0f + 7.3f * static_cast<float>(t);
    return k == 0 ? At(x, -3) : k == 1 ? At(x + real(0.05f, 0.9f), real(kH - 20, kH + 4)) : At(x + real(-0.4f, 0.4f), real(10, kH));
  });
  // Wide and flat: under a pixel or two high, across the whole target.
  add("wide and flat", 40, [&](int t, int k) {
    const float y = 2.0f + 6.4f * static_cast<float>(t);
    return k == 0 ? At(-4, y) : k == 1 ? At(real(kW - 20, kW + 4), y + real(0.05f, 1.9f)) : At(real(10, kW), y + real(-0.6f, 0.6f));
  });
  // Flat tops and bottoms at, just above and just below rows of centres.
  add("horizontal edges", 60, [&](int t, int k) {
    const float y = grid(0, kH, 1) + static_cast<float>(t % 3 - 1) / 16;
    const float x = real(-10, kW);
    return k == 0 ? At(x, y) : k == 1 ? At(x + real(1, 80), y) : At(x + real(-40, 120), y + (t % 2 ? 1 : -1) * real(0.5f, 90));
  });
  // Out to the guard band: huge triangles of which the target is a small part.
  add("out to the guard band", 12, [&](int, int) {
    return At(real(-kRasterGuardBand, kRasterGuardBand), real(-kRasterGuardBand, kRasterGuardBand));
  });
  add("long slivers to the guard band", 20, [&](int t, int k) {
    const float y = real(0, kH);
    return k == 0 ? At(-kRasterGuardBand, y) : k == 1 ? At(kRasterGuardBand, y + real(-2, 2)) : At(real(0, kW), y + (t % 2 ? 1 : -1) * real(0.1f, 3));
  });
  // Anywhere, of any size and either winding.
  add("at random", 150, [&](int, int) { return At(real(-30, kW + 30), real(-30, kH + 30)); });
  for (Family& f : out)
    for (size_t i = 0; i < f.vertices.size(); ++i) {
      const uint32_t c = 0xFF000000u | static_cast<uint32_t>((i / 3 + 1) * 2654435761u >> 8);
      RasterVertex& v = f.vertices[i];
      v.diffuse[0] = static_cast<float>((c >> 16) & 255), v.diffuse[1] = static_cast<float>((c >> 8) & 255);
      v.diffuse[2] = static_cast<float>(c & 255), v.diffuse[3] = 255;
    }
  return out;
}

TEST(RasterWalk, EveryRouteCoversWhatTheFillRuleCovers) {
  for (const Family& f : Families()) {
    SCOPED_TRACE(f.name);
    const size_t count = f.vertices.size() / 3;
    std::vector<uint32_t> colours;
    for (size_t t = 0; t < count; ++t) {
      const float* d = f.vertices[3 * t].diffuse;
      colours.push_back(0xFF000000u | static_cast<uint32_t>(d[0]) << 16 |
                        static_cast<uint32_t>(d[1]) << 8 | static_cast<uint32_t>(d[2]));
    }
    const std::vector<uint32_t> whole = FillRulePicture(f.vertices, colours);
    // The family's own pixels, over the quad's.
    uint64_t covered = 0;
    for (uint32_t c : whole) covered += c != colours[0];
    EXPECT_GT(covered, 500u);
    // The whole target, and a clip whose sides cut the triangles at odd columns and rows.
    for (const Clip& clip : {Clip{0, 0, kW, kH}, Clip{7, 5, kW - 12, kH - 9}}) {
      SCOPED_TRACE(clip.x0);
      std::vector<uint32_t> expected = whole;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          if (x < clip.x0 || x >= clip.x1 || y < clip.y0 || y >= clip.y1) expected[y * kW + x] = 0;
      uint64_t first_count = 0;
      for (Route route : {Route::kAtOnce, Route::kQueue, Route::kThreads, Route::kQueueThreads}) {
        SCOPED_TRACE(static_cast<int>(route));
        uint64_t triangles = 0;
        const std::vector<uint32_t> got = Drawn(route, clip, f.vertices, &triangles);
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < got.size(); ++i)
          if (got[i] != expected[i] && wrong++ == 0) first = i;
        EXPECT_EQ(wrong, 0u) << "first at (" << first % kW << ", " << first / kW << ")";
        if (route == Route::kAtOnce) first_count = triangles;
        EXPECT_EQ(triangles, first_count);
      }
    }
  }
}

// The queue keeps a set-up for a triangle's later bands: drawn band by band it must give what
// each triangle set up afresh gives, under perspective, Gouraud colours, specular and fog and
// one to four stages of textures (the plan's every part), over depth.
TEST(RasterWalk, KeptSetUpsDrawWhatFreshOnesDraw) {
  RasterSetThreads(1);
  std::mt19937 rng(17);
  auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  PixelBuffer textures[4];
  for (int k = 0; k < 4; ++k) {
    AllocatePixels(&textures[k], k % 2 ? PixelFormat::kR5G6B5 : PixelFormat::kA8R8G8B8, 16 << k, 32);
    for (uint8_t& b : textures[k].storage) b = static_cast<uint8_t>(rng());
  }
  for (int stages = 1; stages <= 4; ++stages) {
    SCOPED_TRACE(stages);
    std::vector<RasterVertex> vertices;
    for (int t = 0; t < 150; ++t)
      for (int k = 0; k < 3; ++k) {
        RasterVertex v{};
        v.x = real(-20, kW + 20), v.y = real(-20, kH + 20), v.z = real(0, 1);
        v.rhw = t % 3 ? real(0.2f, 2) : 1;
        for (float& c : v.diffuse) c = real(0, 255);
        for (float& c : v.specular) c = real(0, 255);
        for (auto& set : v.tex) set[0] = real(-2, 2), set[1] = real(-2, 2);
        vertices.push_back(v);
      }
    std::vector<uint32_t> indices(vertices.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i);
    std::vector<uint8_t> pictures[2];
    uint64_t counts[2] = {};
    for (int queued = 0; queued < 2; ++queued) {
      PixelBuffer target, depth;
      AllocatePixels(&target, PixelFormat::kX8R8G8B8, kW, kH);
      AllocatePixels(&depth, PixelFormat::kD24X8, kW, kH);
      ClearDepth(&depth, 1, 0, 0, kW, kH);
      RasterState s;
      s.target = &target, s.depth = &depth;
      s.clip_x0 = 3, s.clip_y0 = 5, s.clip_x1 = kW - 2, s.clip_y1 = kH - 7;
      s.z_enable = s.z_write = true;
      s.cull = 1;
      s.specular = true;
      s.fog = true, s.fog_color = 0x00406080u;
      for (int k = 0; k < stages; ++k) {
        RasterStage& st = s.stages[k];
        st.color_op = 4, st.color_arg1 = 2, st.color_arg2 = k == 0 ? 0 : 1;  // modulate
        st.alpha_op = 4, st.alpha_arg1 = 2, st.alpha_arg2 = k == 0 ? 0 : 1;
        st.tex_set = (k + 1) % kRasterTexSets;
        st.mag_linear = k % 2 == 0, st.min_linear = k != 2;
        st.texture = &textures[k];
      }
      GetRasterCounters() = {};
      if (queued) {
        RasterQueue queue;
        queue.AddTriangles(s, vertices.data(), indices.data(), indices.size() / 3);
        queue.Draw();
      } else {
        RasterTriangles(s, vertices.data(), indices.data(), indices.size() / 3);
      }
      counts[queued] = GetRasterCounters().pixels;
      pictures[queued].assign(target.storage.begin(), target.storage.end());
      pictures[queued].insert(pictures[queued].end(), depth.storage.begin(), depth.storage.end());
    }
    EXPECT_GT(counts[0], 10000u);
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the queued picture differs";
  }
}

}  // namespace
