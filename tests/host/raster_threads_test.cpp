// The rasteriser on several threads draws what one thread draws, byte for byte: the story's
// frame (both depths), the lit torus, and batches of overlapping random triangles under depth,
// blending and every band boundary, with the same counts.
// kova-test: timeout=300
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lit_peer.h"
#include "raster/raster.h"
#include "story_scene.h"

namespace {

std::vector<uint8_t> Bytes(const PixelBuffer& p) {
  std::vector<uint8_t> out;
  const size_t row = static_cast<size_t>(p.width) * BytesPerPixel(p.format);
  for (int y = 0; y < p.height; ++y) out.insert(out.end(), p.Row(y), p.Row(y) + row);
  return out;
}

struct Drawn {
  std::vector<uint8_t> pixels;
  RasterCounters counts;
};

template <typename Draw>
Drawn DrawWithThreads(int threads, const PixelBuffer& target, Draw&& draw) {
  RasterSetThreads(threads);
  GetRasterCounters() = {};
  draw();
  Drawn d{Bytes(target), GetRasterCounters()};
  RasterSetThreads(1);
  return d;
}

void ExpectSame(const Drawn& one, const Drawn& four, const char* what) {
  EXPECT_GT(one.counts.pixels, 0u) << what;
  EXPECT_TRUE(one.pixels == four.pixels) << what << ": the pictures differ";
  EXPECT_EQ(one.counts.triangles, four.counts.triangles) << what;
  EXPECT_EQ(one.counts.pixels, four.counts.pixels) << what;
  EXPECT_EQ(one.counts.sprite_spans, four.counts.sprite_spans) << what;
}

TEST(RasterThreads, TheStoryFrameIsTheOneThreadFrame) {
  for (bool bits16 : {false, true}) {
    StoryScene scene;
    ASSERT_TRUE(CreateStoryScene(1024, 768, bits16, 1024, &scene));
    const PixelBuffer& back = *SurfacePixels(scene.back);
    const Drawn one = DrawWithThreads(1, back, [&] { DrawStoryFrame(&scene); });
    const Drawn four = DrawWithThreads(4, back, [&] { DrawStoryFrame(&scene); });
    ExpectSame(one, four, bits16 ? "story frame, 16 bits" : "story frame, 32 bits");
    ReleaseStoryScene(&scene);
  }
}

TEST(RasterThreads, TheLitSceneIsTheOneThreadScene) {
  LitSpec spec = LitTorusScene();
  LitOurs ours;
  ASSERT_TRUE(ours.Open(spec));
  const PixelBuffer& back = *SurfacePixels(ours.lc.back);
  const Drawn one = DrawWithThreads(1, back, [&] { ours.Draw(spec); });
  const Drawn four = DrawWithThreads(4, back, [&] { ours.Draw(spec); });
  ExpectSame(one, four, "lit scene");
}

// Overlapping triangles of every size, some thin across many bands, drawn over one another with
// depth tests and writes and with blending, so that any pixel drawn out of order shows.
TEST(RasterThreads, OverlappingRandomTrianglesKeepTheirOrder) {
  std::mt19937 random(36);
  auto coordinate = [&](float extent) {
    return std::uniform_real_distribution<float>(-20.0f, extent + 20.0f)(random);
  };
  std::vector<RasterVertex> vertices;
  std::vector<uint32_t> indices;
  for (int t = 0; t < 600; ++t) {
    for (int k = 0; k < 3; ++k) {
      RasterVertex v = {};
      v.x = coordinate(301), v.y = coordinate(203);
      if (t % 5 == 0 && k > 0) v.x = vertices.back().x + 1.5f;  // tall and thin
      v.z = std::uniform_real_distribution<float>(0, 1)(random);
      v.rhw = 1;
      for (float& c : v.diffuse) c = static_cast<float>(random() % 256);
      vertices.push_back(v);
      indices.push_back(static_cast<uint32_t>(vertices.size() - 1));
    }
  }
  for (PixelFormat format : {PixelFormat::kX8R8G8B8, PixelFormat::kR5G6B5}) {
    for (bool blend : {false, true}) {
      PixelBuffer target, depth;
      AllocatePixels(&target, format, 301, 203);
      AllocatePixels(&depth, PixelFormat::kD16, 301, 203);
      RasterState s;
      s.target = &target;
      s.depth = &depth;
      s.clip_x1 = 301, s.clip_y1 = 203;
      s.z_enable = !blend, s.z_write = !blend;
      s.blend = blend, s.src_blend = 5, s.dest_blend = 6;
      s.cull = 1;
      s.stages[0].color_op = 3, s.stages[0].color_arg2 = 0;  // the diffuse colour
      s.stages[0].alpha_op = 3, s.stages[0].alpha_arg2 = 0;
      auto draw = [&] {
        ClearPixels(&target, 0xFF102030u, 0, 0, 301, 203);
        ClearDepth(&depth, 1, 0, 0, 301, 203);
        RasterTriangles(s, vertices.data(), indices.data(), indices.size() / 3);
      };
      const Drawn one = DrawWithThreads(1, target, draw);
      for (int threads : {2, 3, 4, 7}) {
        const Drawn many = DrawWithThreads(threads, target, draw);
        ExpectSame(one, many, blend ? "random triangles, blended" : "random triangles, depth");
      }
    }
  }
}

}  // namespace
